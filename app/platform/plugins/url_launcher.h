#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

class PluginRegistry;

// Client of the "tivalo/url_launcher" channel: opens an address in the user's browser.
// Only web addresses are ever handed over: a link the program builds from outside input
// must not start a local file or another program's scheme.
namespace UrlLauncher {
inline constexpr auto kChannel = "tivalo/url_launcher";

// True for an absolute http or https address with a host.
bool isLaunchable(const QUrl &url);

// Opens `url` in the browser; false when the address is refused, no launcher is registered
// or the desktop could not open it. Never throws.
QCoro::Task<bool> launch(const PluginRegistry &plugins, QUrl url);
} // namespace UrlLauncher
