#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

class DesktopWindowService;
class PlayerWindowModes;

// The player page's hold on the desktop window: full screen and the floating window, over
// the window service of the engine's context. Without a context (a bare scene) it is not
// available and the page keeps the values it was given.
class PlayerWindowController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY changed FINAL)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed FINAL)
    Q_PROPERTY(bool floating READ floating NOTIFY changed FINAL)

public:
    explicit PlayerWindowController(QObject *parent = nullptr);
    explicit PlayerWindowController(DesktopWindowService &windows, QObject *parent = nullptr);
    ~PlayerWindowController() override;

    void classBegin() override {}
    void componentComplete() override;

    bool available() const { return m_modes != nullptr; }
    bool fullScreen() const;
    bool floating() const;

    Q_INVOKABLE void toggleFullScreen();
    // The video's size in pixels; 0 when not known yet (the window then takes 16:9).
    Q_INVOKABLE void enterFloating(int videoWidth, int videoHeight);
    Q_INVOKABLE void exitFloating();
    Q_INVOKABLE void closeFromFloating();
    // The pointer went down and moved on a drag area of the floating window.
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void closing();

signals:
    void changed();
    void focusRootRequested();
    void hideTimerRestartRequested();
    void controlsHideRequested();
    void exitRequested();

private:
    void attach(DesktopWindowService &windows);

    PlayerWindowModes *m_modes = nullptr;
};
