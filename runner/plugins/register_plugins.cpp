#include "plugins/register_plugins.h"

#include "platform/plugins/plugin_registry.h"
#include "plugins/app_dirs_plugin.h"
#include "plugins/connectivity_plugin.h"
#include "plugins/deep_links_plugin.h"
#include "plugins/launch_screen_plugin.h"
#include "plugins/notifications_plugin.h"
#include "plugins/screen_info_plugin.h"
#include "plugins/secret_service_plugin.h"
#include "plugins/secure_storage_plugin.h"
#include "plugins/window_manager_plugin.h"

#include <QStandardPaths>

void registerPlugins(PluginRegistry &registry, QWindow *window, std::shared_ptr<DeepLinksPlugin> deepLinks,
                     std::shared_ptr<LaunchScreenPlugin> launchScreen)
{
    registry.registerPlugin(QStringLiteral("tivalo/deep_links"), std::move(deepLinks));
    registry.registerPlugin(QStringLiteral("tivalo/connectivity"), std::make_shared<ConnectivityPlugin>());
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    registry.registerPlugin(QStringLiteral("tivalo/secure_storage"),
                            std::make_shared<SecureStoragePlugin>(dataDir, std::make_shared<SecretServicePlugin>()));
    registry.registerPlugin(QStringLiteral("tivalo/app_dirs"), std::make_shared<AppDirsPlugin>());
    registry.registerPlugin(QStringLiteral("tivalo/screen_info"), std::make_shared<ScreenInfoPlugin>());
    registry.registerPlugin(QStringLiteral("tivalo/window_manager"), std::make_shared<WindowManagerPlugin>(window));
    registry.registerPlugin(QStringLiteral("tivalo/launch_screen"), std::move(launchScreen));
    registry.registerPlugin(QStringLiteral("tivalo/notifications"), std::make_shared<NotificationsPlugin>());
}
