#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWindow;

// Moves a window with the pointer where the window manager does not move it for us (no
// window manager at all, or one without moves started by the program): from where the
// pointer is when the drag starts until its button comes up.
class PointerWindowMove : public QObject {
public:
    // Nothing when no mouse button is held any more (the press is already over).
    void start(QWindow &window);
    bool active() const { return !m_window.isNull(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stop();

    QPointer<QWindow> m_window;
    QPoint m_pointerStart;
    QPoint m_windowStart;
};

// The program's top-level window behind the "tivalo/window_manager" channel. Geometry is
// the window's client area in logical pixels. Aspect lock and all-workspaces reach the
// window manager on X11 and are accepted without effect on other platforms.
class WindowManagerPlugin : public MethodChannelHandler {
public:
    explicit WindowManagerPlugin(QWindow *window);
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    // Brings a shown window to the user: out of the task bar when minimised, raised above
    // the others and asked for the keyboard focus (the window manager may decline that).
    // A window not shown yet is left to the launch screen.
    static void bringToFront(QWindow &window);

private:
    QWindow &window();
    void setState(Qt::WindowState state, bool on);
    void keepAspectRatio();

    QPointer<QWindow> m_window;
    double m_aspectRatio = 0; // 0: no lock
    PointerWindowMove m_pointerMove;
};
