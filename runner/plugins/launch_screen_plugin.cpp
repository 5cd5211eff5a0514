#include "plugins/launch_screen_plugin.h"

#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

LaunchScreenPlugin::LaunchScreenPlugin(QWindow *window, Timer timer) : m_window(window), m_timer(std::move(timer))
{
    if (!m_timer)
        m_timer = [](int ms, std::function<void()> callback) { QTimer::singleShot(ms, std::move(callback)); };
}

QCoro::Task<QVariant> LaunchScreenPlugin::handle(QString method, QVariantMap)
{
    if (method == u"hold") {
        if (!m_shown) // a window on screen is not hidden again
            m_held = true;
        co_return QVariant();
    }
    if (method == u"release") {
        m_held = false;
        if (m_ready)
            show();
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}

void LaunchScreenPlugin::windowReady()
{
    if (m_ready)
        return;
    m_ready = true;
    if (!m_held) {
        show();
        return;
    }
    m_timer(kMaxHoldMs, [this] { show(); });
}

void LaunchScreenPlugin::show()
{
    if (m_shown || !m_window)
        return;
    m_shown = true;
    // show() makes a window normal; one asked to fill the screen before (started as a TV)
    // is shown filling it.
    if (m_window->windowStates() & Qt::WindowFullScreen)
        m_window->showFullScreen();
    else
        m_window->show();
}
