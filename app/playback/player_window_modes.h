#pragma once

#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

class DesktopWindowService;

// The player screen's two desktop window modes over the window service: full screen, and
// the small floating always-on-top window that returns to the former place and size. Keeps
// the screen's flags for them: entering the floating mode switches the layout first and
// the window follows; toggling full screen and leaving the floating mode set their flags
// after the window changed, and only while the screen is still shown.
class PlayerWindowModes : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed FINAL)
    Q_PROPERTY(bool floating READ floating NOTIFY changed FINAL)

public:
    explicit PlayerWindowModes(DesktopWindowService &windows, QObject *parent = nullptr);
    ~PlayerWindowModes() override;

    bool fullScreen() const { return m_fullScreen; }
    bool floating() const { return m_floating; }

    // The video's width over its height when both are known and above 0.
    static std::optional<double> videoAspectRatio(std::optional<int> width, std::optional<int> height);

    // The window's real state when the screen starts.
    QCoro::Task<void> start();
    QCoro::Task<void> toggleFullScreen();
    QCoro::Task<void> enterFloating(std::optional<double> aspectRatio);
    QCoro::Task<void> exitFloating();
    // The floating window's close button: back to the former window, then leave the player.
    QCoro::Task<void> closeFromFloating();
    // A drag on the floating window's title or picture moves the window; nothing while
    // not floating.
    QCoro::Task<void> startDragging();
    // The screen is going: the flags stop following the window, and a window left floating
    // or in full screen goes back to normal without the screen waiting for it.
    void closing();

signals:
    void changed();
    void focusRootRequested();     // the window changed under the page: the page takes the keys
    void hideTimerRestartRequested();
    void controlsHideRequested();  // the floating layout starts with its controls hidden
    void exitRequested();

private:
    void setFlags(bool fullScreen, bool floating);

    DesktopWindowService &m_windows;
    bool m_fullScreen = false;
    bool m_floating = false;
    bool m_shown = true;
};
