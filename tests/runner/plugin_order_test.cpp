/*
 * Registers the program's plugins into a registry and compares the outcome with the table that
 * pluginOrder() returns: the same channels in the same order, with a handler behind each. The deep
 * links and launch screen plugins are made by the caller and handed in. A second test calls the
 * brightness channel and expects its error code.
 */
#include "platform/plugins/plugin_registry.h"
#include "plugins/deep_links_plugin.h"
#include "plugins/launch_screen_plugin.h"
#include "plugins/register_plugins.h"
#include "support/sync_wait.h"

#include <QWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PluginOrder, TheProgramRegistersTheChannelsOfTheTableInItsOrder)
{
    QTemporaryDir folder;
    QWindow window;
    auto deepLinks = std::make_shared<DeepLinksPlugin>(QStringList{}, folder.filePath(u"links"_s));
    auto launchScreen = std::make_shared<LaunchScreenPlugin>(&window);
    PluginRegistry registry;
    registerPlugins(registry, &window, deepLinks, launchScreen, false);

    QStringList expected;
    // A place without a channel adds nothing to the expected list. The lists are compared whole,
    // so an extra, missing or moved channel fails.
    for (const PluginPlace &place : pluginOrder()) {
        if (place.channel.isEmpty())
            EXPECT_FALSE(place.instead.isEmpty()) << place.role.toStdString() << ": a place without a channel says why";
        else
            expected.append(place.channel);
    }
    EXPECT_EQ(registry.channels(), expected);
    for (const QString &channel : registry.channels())
        EXPECT_NE(registry.handler(channel), nullptr) << channel.toStdString();
    // Compares pointers: the registry must hold the very object passed in, not another of the same
    // class.
    EXPECT_EQ(registry.handler(u"tivalo/deep_links"_s), deepLinks);
    EXPECT_EQ(registry.handler(u"tivalo/launch_screen"_s), launchScreen);
}

TEST(PluginOrder, BrightnessAnswersUnsupported)
{
    QWindow window;
    PluginRegistry registry;
    QTemporaryDir folder;
    registerPlugins(registry, &window, std::make_shared<DeepLinksPlugin>(QStringList{}, folder.filePath(u"links"_s)),
                    std::make_shared<LaunchScreenPlugin>(&window), false);
    for (const QString &method : {u"getBrightness"_s, u"setBrightness"_s}) {
        try {
            syncWait(registry.handler(u"tivalo/brightness"_s)->handle(method, {{u"value"_s, 0.5}}));
            // Reached only when the call did not throw.
            ADD_FAILURE() << "no error for " << method.toStdString();
        } catch (const PlatformException &error) {
            EXPECT_EQ(error.code(), u"unsupported"_s);
        }
    }
}
