/*
 * Reads the primary display from a loosely typed reply map and turns it into a Display. The size
 * is required and its absence raises an error, while the visible area is optional and left unset,
 * so that a caller can choose its own fallback.
 */
#include "platform/plugins/screen_info.h"

#include "platform/plugins/method_channel.h"
#include "platform/plugins/plugin_registry.h"

using namespace Qt::StringLiterals;

namespace ScreenInfo {
namespace {
std::optional<double> number(const QVariantMap &map, const QString &key)
{
    // A missing key gives an invalid QVariant, and text such as "abc" fails the conversion; both
    // come back as none rather than 0.
    const QVariant value = map.value(key);
    bool ok = false;
    const double result = value.toDouble(&ok);
    if (!value.isValid() || value.isNull() || !ok)
        return std::nullopt;
    return result;
}
} // namespace

QCoro::Task<Display> primaryDisplay(const PluginRegistry &plugins)
{
    const MethodChannel channel(plugins, QString::fromLatin1(kChannel));
    const QVariantMap reply = (co_await channel.invoke(u"primaryDisplay"_s)).toMap();
    const auto width = number(reply, u"width"_s);
    const auto height = number(reply, u"height"_s);
    if (!width || !height)
        throw PlatformException(u"invalid_reply"_s, u"primary display without a size"_s);
    Display display;
    display.size = QSizeF(*width, *height);
    const auto visibleWidth = number(reply, u"visibleWidth"_s);
    const auto visibleHeight = number(reply, u"visibleHeight"_s);
    // Taken only as a pair: a width without a height leaves `visibleSize` unset.
    if (visibleWidth && visibleHeight)
        display.visibleSize = QSizeF(*visibleWidth, *visibleHeight);
    const auto visibleX = number(reply, u"visibleX"_s);
    const auto visibleY = number(reply, u"visibleY"_s);
    if (visibleX && visibleY)
        display.visiblePosition = QPointF(*visibleX, *visibleY);
    co_return display;
}
} // namespace ScreenInfo
