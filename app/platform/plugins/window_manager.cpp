/*
 * Maps each window operation to one method call on the channel. Small helpers build the argument
 * maps and read numbers from the replies, and the public functions put them around an awaited
 * invoke. Nothing is stored between calls and nothing is caught, so a plugin's failure comes out
 * of the co_await in the caller. The registry is passed by reference and must stay alive until the
 * returned task ends.
 */
#include "platform/plugins/window_manager.h"

#include "platform/plugins/method_channel.h"
#include "platform/plugins/plugin_registry.h"

using namespace Qt::StringLiterals;

namespace WindowManager {
namespace {
// Returned by value; in the functions below the temporary lives until the co_await expression that
// uses it is complete.
MethodChannel channel(const PluginRegistry &plugins) { return MethodChannel(plugins, QString::fromLatin1(kChannel)); }

double number(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    bool ok = false;
    const double result = value.toDouble(&ok);
    // Bounds have no sensible default, so a missing or non-numeric field is an error that names
    // its key; 0 and negative coordinates pass.
    if (!ok || !value.isValid())
        throw PlatformException(u"invalid_reply"_s, u"window bounds without "_s + key);
    return result;
}

QVariantMap rectArguments(const QRectF &rect)
{
    QVariantMap arguments;
    arguments.insert(u"x"_s, rect.x());
    arguments.insert(u"y"_s, rect.y());
    arguments.insert(u"width"_s, rect.width());
    arguments.insert(u"height"_s, rect.height());
    return arguments;
}

// `name` becomes the argument key, so it must be the one the called method expects.
QVariantMap flag(const QString &name, bool value)
{
    QVariantMap arguments;
    arguments.insert(name, value);
    return arguments;
}
} // namespace

// Arguments are built before each co_await: GCC 12 miscompiles initializer lists inside it.

QCoro::Task<void> ensureReady(const PluginRegistry &plugins) { co_await channel(plugins).invoke(u"ensureReady"_s); }

QCoro::Task<void> maximize(const PluginRegistry &plugins) { co_await channel(plugins).invoke(u"maximize"_s); }

QCoro::Task<bool> isFullScreen(const PluginRegistry &plugins)
{
    // A reply that holds no value converts to false, which reads as a window not in full screen.
    const QVariant reply = co_await channel(plugins).invoke(u"isFullScreen"_s);
    co_return reply.toBool();
}

QCoro::Task<void> setFullScreen(const PluginRegistry &plugins, bool fullScreen)
{
    const QVariantMap arguments = flag(u"fullScreen"_s, fullScreen);
    co_await channel(plugins).invoke(u"setFullScreen"_s, arguments);
}

QCoro::Task<void> focus(const PluginRegistry &plugins) { co_await channel(plugins).invoke(u"focus"_s); }

QCoro::Task<QRectF> bounds(const PluginRegistry &plugins)
{
    // A reply that is not a map becomes an empty one, so the field lookups below throw instead of
    // giving a zero rectangle.
    const QVariantMap reply = (co_await channel(plugins).invoke(u"getBounds"_s)).toMap();
    co_return QRectF(
        number(reply, u"x"_s), number(reply, u"y"_s), number(reply, u"width"_s), number(reply, u"height"_s));
}

QCoro::Task<void> setBounds(const PluginRegistry &plugins, QRectF bounds)
{
    const QVariantMap arguments = rectArguments(bounds);
    co_await channel(plugins).invoke(u"setBounds"_s, arguments);
}

QCoro::Task<void> setMinimumSize(const PluginRegistry &plugins, QSizeF size)
{
    // DesktopWindowService::exitFloating sends 0 x 0 through here to lift the floating window's
    // minimum.
    QVariantMap arguments;
    arguments.insert(u"width"_s, size.width());
    arguments.insert(u"height"_s, size.height());
    co_await channel(plugins).invoke(u"setMinimumSize"_s, arguments);
}

QCoro::Task<void> setAspectRatio(const PluginRegistry &plugins, double ratio)
{
    QVariantMap arguments;
    arguments.insert(u"ratio"_s, ratio);
    co_await channel(plugins).invoke(u"setAspectRatio"_s, arguments);
}

QCoro::Task<void> setAlwaysOnTop(const PluginRegistry &plugins, bool onTop)
{
    const QVariantMap arguments = flag(u"onTop"_s, onTop);
    co_await channel(plugins).invoke(u"setAlwaysOnTop"_s, arguments);
}

QCoro::Task<void> setTitleBarHidden(const PluginRegistry &plugins, bool hidden)
{
    const QVariantMap arguments = flag(u"hidden"_s, hidden);
    co_await channel(plugins).invoke(u"setTitleBarHidden"_s, arguments);
}

QCoro::Task<void> setVisibleOnAllWorkspaces(const PluginRegistry &plugins, bool visible, bool visibleOnFullScreen)
{
    // The map made by flag() takes the second switch as well, so both travel in one call.
    QVariantMap arguments = flag(u"visible"_s, visible);
    arguments.insert(u"visibleOnFullScreen"_s, visibleOnFullScreen);
    co_await channel(plugins).invoke(u"setVisibleOnAllWorkspaces"_s, arguments);
}

QCoro::Task<void> startDragging(const PluginRegistry &plugins)
{
    co_await channel(plugins).invoke(u"startDragging"_s, {});
}

} // namespace WindowManager
