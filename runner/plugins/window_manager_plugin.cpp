#include "plugins/window_manager_plugin.h"

#include "plugins/x11_window_hints.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
double number(const QVariantMap &arguments, const QString &key)
{
    bool ok = false;
    const double value = arguments.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw PlatformException(u"invalid_argument"_s, key + u" is not a number"_s);
    return value;
}

int pixels(const QVariantMap &arguments, const QString &key)
{
    return static_cast<int>(std::lround(number(arguments, key)));
}
} // namespace

void PointerWindowMove::start(QWindow &window)
{
    stop();
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        return;
    m_window = &window;
    m_pointerStart = QCursor::pos(window.screen());
    m_windowStart = window.position();
    window.installEventFilter(this);
}

void PointerWindowMove::stop()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
}

bool PointerWindowMove::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A release the window never saw (outside it, or before the move started) ends it.
        if (mouse->buttons() == Qt::NoButton) {
            stop();
            break;
        }
        m_window->setPosition(m_windowStart + (mouse->globalPosition().toPoint() - m_pointerStart));
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Hide:
    case QEvent::FocusOut:
        stop();
        break;
    default:
        break;
    }
    // The content still sees the pointer (its drag handler ends with the release).
    return false;
}

WindowManagerPlugin::WindowManagerPlugin(QWindow *window) : m_window(window) { }

void WindowManagerPlugin::bringToFront(QWindow &window)
{
    if (!window.isVisible())
        return;
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.raise();
    window.requestActivate();
}

QWindow &WindowManagerPlugin::window()
{
    if (!m_window)
        throw PlatformException(u"no_window"_s, u"the window is gone"_s);
    return *m_window;
}

void WindowManagerPlugin::setState(Qt::WindowState state, bool on)
{
    QWindow &w = window();
    Qt::WindowStates states = w.windowStates() & ~Qt::WindowMinimized;
    states.setFlag(state, on);
    w.setWindowStates(states);
}

// Qt writes the size hints anew when it changes geometry, size limits or flags, which
// would drop the aspect lock; this puts it back.
void WindowManagerPlugin::keepAspectRatio()
{
    if (m_aspectRatio > 0)
        X11WindowHints::setAspectRatio(m_window, m_aspectRatio);
}

QCoro::Task<QVariant> WindowManagerPlugin::handle(QString method, QVariantMap arguments)
{
    QWindow &w = window();
    if (method == u"ensureReady")
        co_return QVariant();
    if (method == u"maximize") {
        setState(Qt::WindowMaximized, true);
        keepAspectRatio();
        co_return QVariant();
    }
    if (method == u"isFullScreen")
        co_return bool(w.windowStates() & Qt::WindowFullScreen);
    if (method == u"setFullScreen") {
        setState(Qt::WindowFullScreen, arguments.value(u"fullScreen"_s).toBool());
        keepAspectRatio();
        co_return QVariant();
    }
    if (method == u"focus") {
        w.raise();
        w.requestActivate();
        co_return QVariant();
    }
    if (method == u"getBounds") {
        const QRect geometry = w.geometry();
        QVariantMap bounds;
        bounds.insert(u"x"_s, double(geometry.x()));
        bounds.insert(u"y"_s, double(geometry.y()));
        bounds.insert(u"width"_s, double(geometry.width()));
        bounds.insert(u"height"_s, double(geometry.height()));
        co_return bounds;
    }
    if (method == u"setBounds") {
        const QRect geometry(pixels(arguments, u"x"_s), pixels(arguments, u"y"_s), pixels(arguments, u"width"_s),
            pixels(arguments, u"height"_s));
        // A maximised or full-screen window would keep its state's size; bounds make it an
        // ordinary window at exactly these bounds.
        w.setWindowStates(Qt::WindowNoState);
        w.setGeometry(geometry);
        keepAspectRatio();
        co_return QVariant();
    }
    if (method == u"setMinimumSize") {
        w.setMinimumSize(QSize(pixels(arguments, u"width"_s), pixels(arguments, u"height"_s)));
        keepAspectRatio();
        co_return QVariant();
    }
    if (method == u"setAspectRatio") {
        const double ratio = number(arguments, u"ratio"_s);
        m_aspectRatio = ratio > 0 ? ratio : 0;
        X11WindowHints::setAspectRatio(&w, m_aspectRatio);
        co_return QVariant();
    }
    if (method == u"setAlwaysOnTop") {
        w.setFlag(Qt::WindowStaysOnTopHint, arguments.value(u"onTop"_s).toBool());
        keepAspectRatio();
        co_return QVariant();
    }
    if (method == u"setTitleBarHidden") {
        w.setFlag(Qt::FramelessWindowHint, arguments.value(u"hidden"_s).toBool());
        keepAspectRatio();
        co_return QVariant();
    }
    if (method == u"setVisibleOnAllWorkspaces") {
        // Over full-screen windows comes with staying on top on X11; nothing more to ask.
        X11WindowHints::setOnAllWorkspaces(&w, arguments.value(u"visible"_s).toBool());
        co_return QVariant();
    }
    if (method == u"startDragging") {
        // The window manager moves the window when it can (it also keeps the move on the
        // screen's edges); a bare X server, the smoke walks' among them, cannot.
        if (!w.startSystemMove())
            m_pointerMove.start(w);
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}
