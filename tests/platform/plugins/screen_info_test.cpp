/*
 * Checks how the typed clients for the screen and the window turn a plugin's loose map into Qt
 * geometry. Each test first reads a complete reply from the in-memory plugin, then changes the
 * reply and asks again: missing optional parts come back empty, missing required parts raise
 * PlatformException.
 */
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/screen_info.h"
#include "platform/plugins/window_manager.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ScreenInfoClient, VisibleAreaIsOptional)
{
    TestPlugins plugins;
    ScreenInfo::Display display = syncWait(ScreenInfo::primaryDisplay(plugins.registry));
    EXPECT_EQ(display.size, QSizeF(1920, 1080));
    EXPECT_EQ(display.visibleSize, QSizeF(1920, 1040));
    EXPECT_EQ(display.visiblePosition, QPointF(0, 0));

    // The visible height and position are left out, so 1280 x 800 is still read as the size.
    plugins.screenInfo->display = {{u"width"_s, 1280}, {u"height"_s, 800}, {u"visibleWidth"_s, 1280}};
    display = syncWait(ScreenInfo::primaryDisplay(plugins.registry));
    EXPECT_EQ(display.size, QSizeF(1280, 800));
    EXPECT_FALSE(display.visibleSize.has_value()); // half a size is no size
    EXPECT_FALSE(display.visiblePosition.has_value());

    // The size itself is not optional, so a display without a width has nothing to fall back on.
    plugins.screenInfo->display = {{u"height"_s, 800}};
    EXPECT_THROW(syncWait(ScreenInfo::primaryDisplay(plugins.registry)), PlatformException);
}

TEST(WindowManagerClient, BoundsReplyMustBeComplete)
{
    TestPlugins plugins;
    plugins.windowManager->bounds = QRectF(5, 6, 700, 400);
    EXPECT_EQ(syncWait(WindowManager::bounds(plugins.registry)), QRectF(5, 6, 700, 400));

    // A plugin answering something else than bounds is an error, not a 0 x 0 window.
    class Broken : public MethodChannelHandler {
    public:
        QCoro::Task<QVariant> handle(QString, QVariantMap) override
        {
            QVariantMap partial;
            partial.insert(u"x"_s, 1);
            co_return partial;
        }
    };
    // Takes over the channel name of the in-memory window manager, so the same client call now
    // gets a map holding x alone.
    plugins.registry.registerPlugin(QString::fromLatin1(WindowManager::kChannel), std::make_shared<Broken>());
    EXPECT_THROW(syncWait(WindowManager::bounds(plugins.registry)), PlatformException);
}
