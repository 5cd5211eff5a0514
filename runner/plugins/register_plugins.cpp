/*
 * Builds the program's native plugins and registers each under its channel name. The table in
 * pluginOrder() drives the work: registerPlugins walks its rows, skips those without a channel and
 * has a local factory make the handler for the others. Two handlers come ready-made from the
 * caller, and the rest are created here.
 */
#include "plugins/register_plugins.h"

#include "platform/plugins/plugin_registry.h"
#include "plugins/app_dirs_plugin.h"
#include "plugins/brightness_plugin.h"
#include "plugins/connectivity_plugin.h"
#include "plugins/deep_links_plugin.h"
#include "plugins/launch_screen_plugin.h"
#include "plugins/notifications_plugin.h"
#include "plugins/screen_info_plugin.h"
#include "plugins/secret_service_plugin.h"
#include "plugins/secure_storage_plugin.h"
#include "plugins/tv_detection_plugin.h"
#include "plugins/url_launcher_plugin.h"
#include "plugins/window_manager_plugin.h"

#include <QStandardPaths>

#include <stdexcept>

using namespace Qt::StringLiterals;

// The row order is the registration order. A new row with a channel also needs a branch in the
// factory of registerPlugins, or start-up ends in an exception.
QList<PluginPlace> pluginOrder()
{
    return {
        {u"deep links"_s, u"tivalo/deep_links"_s, {}},
        {u"connectivity"_s, u"tivalo/connectivity"_s, {}},
        {u"cloud services core"_s, {}, u"none in this build: the hosted backend is reached over HTTP"_s},
        {u"secure storage"_s, u"tivalo/secure_storage"_s, {}},
        {u"time zone"_s, {}, u"QTimeZone in the core"_s},
        {u"media libraries"_s, {}, u"the application loads libmpv itself"_s},
        {u"video output"_s, {}, u"the UI library's video item"_s},
        {u"passkeys"_s, {}, u"none in this build"_s},
        {u"brightness"_s, u"tivalo/brightness"_s, {}},
        {u"screen info"_s, u"tivalo/screen_info"_s, {}},
        {u"share"_s, {}, u"backup export's save-file dialog, a QML dialog of the settings screens"_s},
        {u"URL launcher"_s, u"tivalo/url_launcher"_s, {}},
        {u"window manager"_s, u"tivalo/window_manager"_s, {}},
        // This build's own, after the thirteen.
        {u"app dirs"_s, u"tivalo/app_dirs"_s, {}},
        {u"launch screen"_s, u"tivalo/launch_screen"_s, {}},
        {u"notifications"_s, u"tivalo/notifications"_s, {}},
        {u"TV detection"_s, u"tivalo/tv_detection"_s, {}},
    };
}

void registerPlugins(PluginRegistry &registry, QWindow *window, std::shared_ptr<DeepLinksPlugin> deepLinks,
                     std::shared_ptr<LaunchScreenPlugin> launchScreen, bool tv)
{
    // Qt derives this folder from the organisation and application names, so both must be set
    // before this call.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Turns a channel name into its handler. It captures by reference, which is fine because it is
    // used only while registerPlugins runs.
    auto make = [&](const QString &channel) -> std::shared_ptr<MethodChannelHandler> {
        // Moving hands over this function's own reference, so a channel may appear in the table
        // only once: a second row for it would get a null handler. The launch screen branch works
        // the same way.
        if (channel == u"tivalo/deep_links")
            return std::move(deepLinks);
        if (channel == u"tivalo/connectivity")
            return std::make_shared<ConnectivityPlugin>();
        // The Secret Service handler gets no channel of its own; it is reached only through the
        // secure storage plugin, which adds the file fallback.
        if (channel == u"tivalo/secure_storage")
            return std::make_shared<SecureStoragePlugin>(dataDir, std::make_shared<SecretServicePlugin>());
        if (channel == u"tivalo/brightness")
            return std::make_shared<BrightnessPlugin>();
        if (channel == u"tivalo/screen_info")
            return std::make_shared<ScreenInfoPlugin>();
        if (channel == u"tivalo/url_launcher")
            return std::make_shared<UrlLauncherPlugin>();
        if (channel == u"tivalo/window_manager")
            return std::make_shared<WindowManagerPlugin>(window);
        if (channel == u"tivalo/app_dirs")
            return std::make_shared<AppDirsPlugin>();
        if (channel == u"tivalo/launch_screen")
            return std::move(launchScreen);
        if (channel == u"tivalo/notifications")
            return std::make_shared<NotificationsPlugin>();
        if (channel == u"tivalo/tv_detection")
            return std::make_shared<TvDetectionPlugin>(tv);
        // Reached when a row names a channel without a branch above. The rows before it are
        // registered by then.
        throw std::logic_error("a channel of the plugin order has no plugin: " + channel.toStdString());
    };
    // Of the seventeen rows, the eleven with a channel are registered; the six others only
    // document where their role lives.
    for (const PluginPlace &place : pluginOrder()) {
        if (!place.channel.isEmpty())
            registry.registerPlugin(place.channel, make(place.channel));
    }
}
