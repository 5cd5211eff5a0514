#pragma once

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/screen_info" channel: the displays and the parts of them that task
// bars leave free, in the same logical pixels as the window bounds.
class PluginRegistry;

namespace ScreenInfo {
inline constexpr auto kChannel = "tivalo/screen_info";

struct Display {
    QSizeF size;
    std::optional<QSizeF> visibleSize;      // the area not covered by task bars, when known
    std::optional<QPointF> visiblePosition; // that area's top-left, when known
};

// Raises PlatformException when no display can be read.
QCoro::Task<Display> primaryDisplay(const PluginRegistry &plugins);
} // namespace ScreenInfo
