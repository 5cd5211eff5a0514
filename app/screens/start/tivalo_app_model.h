#pragma once

#include "ui/lifecycle_handler.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QWindow>
#include <memory>
#include <QtQml/qqmlregistration.h>

class AppContext;
class AppLifecycle;

// The root view's state for the life of the process: it follows the application's life
// cycle on the main window (pushing local changes to the cloud on the way to the
// background, refreshing from the cloud on the way back) and keeps the frame's locale on
// the interface language.
class TivaloAppModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The frame's locale: the interface language in force.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeNameChanged)

public:
    // With the services of the context of the engine that creates it, once it is complete.
    explicit TivaloAppModel(QObject *parent = nullptr);
    explicit TivaloAppModel(LifecycleServices services, QObject *parent = nullptr);
    ~TivaloAppModel() override;

    // The real calls of each life-cycle step: device guard, cloud sync, activity ping and
    // remotely sent playlists.
    static LifecycleServices applicationServices(AppContext &context);

    void classBegin() override {}
    void componentComplete() override;

    QWindow *window() const { return m_window; }
    // Starts following the window's life cycle (once).
    void setWindow(QWindow *window);
    AppLifecycle &lifecycle() const { return *m_lifecycle; }

    QString localeName() const;

signals:
    void windowChanged();
    void localeNameChanged();

private:
    void applyLocale();

    bool m_fromContext = false;
    LifecycleHandler m_handler;
    AppLifecycle *m_lifecycle;
    QPointer<QWindow> m_window;
};
