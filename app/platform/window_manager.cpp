/*
 * Wraps each window operation in one named call on the platform channel and waits for it, so calls
 * awaited one after another run in order. Settings travel as maps of named values. Replies are
 * read strictly for the bounds and leniently for the full-screen state, and no window state is
 * cached here.
 */
#include "platform/window_manager.h"

#include "platform/method_channel.h"
#include "platform/plugin_registry.h"

using namespace Qt::StringLiterals;

namespace WindowManager {
namespace {
MethodChannel channel() { return MethodChannel(QString::fromLatin1(kChannel)); }

double number(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    bool ok = false;
    const double result = value.toDouble(&ok);
    // A missing or non-numeric entry raises an exception, because a silent 0 would pass for a real
    // coordinate.
    if (!ok || !value.isValid())
        throw PlatformException(u"invalid_reply"_s, u"window bounds without "_s + key);
    return result;
}

// Uses the same four keys that bounds() reads, so a rectangle read earlier can be sent back; a
// renamed key must change in both places.
QVariantMap rectArguments(const QRectF &rect)
{
    QVariantMap arguments;
    arguments.insert(u"x"_s, rect.x());
    arguments.insert(u"y"_s, rect.y());
    arguments.insert(u"width"_s, rect.width());
    arguments.insert(u"height"_s, rect.height());
    return arguments;
}

QVariantMap flag(const QString &name, bool value)
{
    QVariantMap arguments;
    arguments.insert(name, value);
    return arguments;
}
} // namespace

// Arguments are built before each co_await: GCC 12 miscompiles initializer lists inside it.

QCoro::Task<void> ensureReady() { co_await channel().invoke(u"ensureReady"_s); }

QCoro::Task<void> maximize() { co_await channel().invoke(u"maximize"_s); }

QCoro::Task<bool> isFullScreen()
{
    // An empty or unconvertible reply counts as false, unlike in bounds(), where it is an error.
    const QVariant reply = co_await channel().invoke(u"isFullScreen"_s);
    co_return reply.toBool();
}

QCoro::Task<void> setFullScreen(bool fullScreen)
{
    const QVariantMap arguments = flag(u"fullScreen"_s, fullScreen);
    co_await channel().invoke(u"setFullScreen"_s, arguments);
}

QCoro::Task<void> focus() { co_await channel().invoke(u"focus"_s); }

QCoro::Task<QRectF> bounds()
{
    // A reply that is not a map turns into an empty one, so number() then throws instead of an
    // empty rectangle being returned.
    const QVariantMap reply = (co_await channel().invoke(u"getBounds"_s)).toMap();
    co_return QRectF(
        number(reply, u"x"_s), number(reply, u"y"_s), number(reply, u"width"_s), number(reply, u"height"_s));
}

QCoro::Task<void> setBounds(QRectF bounds)
{
    const QVariantMap arguments = rectArguments(bounds);
    co_await channel().invoke(u"setBounds"_s, arguments);
}

QCoro::Task<void> setMinimumSize(QSizeF size)
{
    QVariantMap arguments;
    arguments.insert(u"width"_s, size.width());
    arguments.insert(u"height"_s, size.height());
    co_await channel().invoke(u"setMinimumSize"_s, arguments);
}

QCoro::Task<void> setAspectRatio(double ratio)
{
    QVariantMap arguments;
    arguments.insert(u"ratio"_s, ratio);
    co_await channel().invoke(u"setAspectRatio"_s, arguments);
}

QCoro::Task<void> setAlwaysOnTop(bool onTop)
{
    const QVariantMap arguments = flag(u"onTop"_s, onTop);
    co_await channel().invoke(u"setAlwaysOnTop"_s, arguments);
}

QCoro::Task<void> setTitleBarHidden(bool hidden)
{
    const QVariantMap arguments = flag(u"hidden"_s, hidden);
    co_await channel().invoke(u"setTitleBarHidden"_s, arguments);
}

QCoro::Task<void> setVisibleOnAllWorkspaces(bool visible, bool visibleOnFullScreen)
{
    // flag() supplies the first entry and the second is added to the same map, so both values
    // travel in one call.
    QVariantMap arguments = flag(u"visible"_s, visible);
    arguments.insert(u"visibleOnFullScreen"_s, visibleOnFullScreen);
    co_await channel().invoke(u"setVisibleOnAllWorkspaces"_s, arguments);
}

} // namespace WindowManager
