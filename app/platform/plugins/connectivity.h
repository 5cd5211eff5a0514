#pragma once

#include <QStringList>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/connectivity" channel: the kinds of network connection the
// device has now ("ethernet", "wifi", "mobile", "bluetooth", "other"), or just "none".
class PluginRegistry;

namespace Connectivity {
inline constexpr auto kChannel = "tivalo/connectivity";

// Raises PlatformException when the platform cannot tell.
QCoro::Task<QStringList> check(const PluginRegistry &plugins);
} // namespace Connectivity
