#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QPointer>

class QWindow;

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
};
