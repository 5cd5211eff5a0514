/*
 * Imitates a window and a display by keeping their state in plain members. Setters store what they
 * are given and getters answer from it, so a test can prepare the state, run code against it and
 * look at the result. An unknown method name raises "not_implemented".
 */
#include "support/in_memory_window_plugins.h"

using namespace Qt::StringLiterals;

namespace {
// A missing or non-numeric argument gives 0.
double number(const QVariantMap &arguments, const QString &key) { return arguments.value(key).toDouble(); }
} // namespace

QCoro::Task<QVariant> InMemoryWindowManager::handle(QString method, QVariantMap arguments)
{
    // Recorded first, so calls that then fail or are unknown are in the list too. A method named
    // in `failing` raises before it changes any other state.
    calls.append(method);
    if (failing.contains(method))
        throw PlatformException(u"failed"_s, method + u" failed"_s);
    if (method == u"ensureReady") {
        ready = true;
        co_return QVariant();
    }
    if (method == u"maximize") {
        // The bounds stay as they were, so getBounds still reports the size from before.
        maximized = true;
        co_return QVariant();
    }
    if (method == u"isFullScreen")
        co_return fullScreen;
    if (method == u"setFullScreen") {
        fullScreen = arguments.value(u"fullScreen"_s).toBool();
        co_return QVariant();
    }
    if (method == u"focus") {
        ++focusCount;
        co_return QVariant();
    }
    if (method == u"getBounds") {
        // These are the keys that setBounds reads, so this reply can be handed back to restore the
        // window.
        QVariantMap reply;
        reply.insert(u"x"_s, bounds.x());
        reply.insert(u"y"_s, bounds.y());
        reply.insert(u"width"_s, bounds.width());
        reply.insert(u"height"_s, bounds.height());
        co_return reply;
    }
    if (method == u"setBounds") {
        bounds = QRectF(number(arguments, u"x"_s), number(arguments, u"y"_s), number(arguments, u"width"_s),
            number(arguments, u"height"_s));
        // Placing the window ends the maximized state, so restoring both needs setBounds first and
        // maximize after it.
        maximized = false;
        co_return QVariant();
    }
    if (method == u"setMinimumSize") {
        minimumSize = QSizeF(number(arguments, u"width"_s), number(arguments, u"height"_s));
        co_return QVariant();
    }
    if (method == u"setAspectRatio") {
        aspectRatio = number(arguments, u"ratio"_s);
        co_return QVariant();
    }
    if (method == u"setAlwaysOnTop") {
        alwaysOnTop = arguments.value(u"onTop"_s).toBool();
        co_return QVariant();
    }
    if (method == u"startDragging") {
        ++dragCount;
        co_return QVariant();
    }
    if (method == u"setTitleBarHidden") {
        titleBarHidden = arguments.value(u"hidden"_s).toBool();
        co_return QVariant();
    }
    if (method == u"setVisibleOnAllWorkspaces") {
        onAllWorkspaces = arguments.value(u"visible"_s).toBool();
        visibleOnFullScreen = arguments.value(u"visibleOnFullScreen"_s).toBool();
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}

QCoro::Task<QVariant> InMemoryScreenInfo::handle(QString method, QVariantMap)
{
    // Checked before the name, so with `failing` set an unknown method also raises "no_display".
    if (failing)
        throw PlatformException(u"no_display"_s, u"no display"_s);
    if (method == u"primaryDisplay")
        co_return display;
    throw PlatformException(u"not_implemented"_s, method);
}
