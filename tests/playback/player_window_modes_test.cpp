/*
 * Drives full screen, floating, dragging and closing against an in-memory window manager, and
 * compares the flags of PlayerWindowModes with the state of that window. A call passes from the
 * modes through the window service and the plugin registry to the window manager, and syncWait
 * lets it finish before the checks. Signal spies count the requests made to the screen. Each
 * fixture test starts with fresh objects.
 */
#include "playback/player_window_modes.h"

#include "platform/plugins/desktop_window_service.h"
#include "platform/plugins/plugin_registry.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
class PlayerWindowModesTest : public testing::Test {
protected:
    InMemoryWindowManager &wm() { return *plugins.windowManager; }

    // Order matters: the service is built from the registry and the modes from the service, and
    // destruction runs the other way.
    TestPlugins plugins;
    DesktopWindowService windows{plugins.registry};
    PlayerWindowModes modes{windows};
};
} // namespace

TEST(PlayerWindowModesAspect, VideoAspectRatio)
{
    EXPECT_DOUBLE_EQ(*PlayerWindowModes::videoAspectRatio(1920, 1080), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(*PlayerWindowModes::videoAspectRatio(640, 480), 4.0 / 3.0);
    // A missing, zero or negative dimension gives no ratio, so callers must check before
    // dereferencing.
    EXPECT_FALSE(PlayerWindowModes::videoAspectRatio(std::nullopt, 1080));
    EXPECT_FALSE(PlayerWindowModes::videoAspectRatio(1920, 0));
    EXPECT_FALSE(PlayerWindowModes::videoAspectRatio(-1, 1080));
}

TEST_F(PlayerWindowModesTest, FloatingFollowsTheVideoAndComesBackToTheFormerBounds)
{
    struct Case {
        const char *what;
        std::optional<int> width, height;
        QSizeF size;
    };
    // The width stays 480 and the height follows the ratio: 480 x 9 / 16 = 270 and 480 x 3 / 4 =
    // 360. With no known size the result is the same as for 16:9.
    const Case cases[] = {
        {"1920x1080", 1920, 1080, {480, 270}},
        {"4:3", 640, 480, {480, 360}},
        {"size not known yet", std::nullopt, std::nullopt, {480, 270}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One modes object serves all cases, so this also shows that floating can be entered again
        // after it was left.
        wm().bounds = QRectF(10, 10, 1280, 720);
        QSignalSpy hide(&modes, &PlayerWindowModes::controlsHideRequested);
        syncWait(modes.enterFloating(PlayerWindowModes::videoAspectRatio(c.width, c.height)));
        EXPECT_TRUE(modes.floating());
        EXPECT_EQ(hide.size(), 1);
        EXPECT_EQ(wm().bounds.size(), c.size);
        // The bottom-right corner 20 px from the visible area's (1920 x 1040 at 0, 0).
        EXPECT_EQ(wm().bounds.bottomRight(), QPointF(1900, 1020));
        syncWait(modes.exitFloating());
        EXPECT_FALSE(modes.floating());
        EXPECT_EQ(wm().bounds, QRectF(10, 10, 1280, 720));
        // If this stayed set, the restored window would keep covering other windows.
        EXPECT_FALSE(wm().alwaysOnTop);
    }
}

TEST_F(PlayerWindowModesTest, FullScreenFlagFollowsTheWindow)
{
    QSignalSpy focus(&modes, &PlayerWindowModes::focusRootRequested);
    syncWait(modes.toggleFullScreen());
    EXPECT_TRUE(modes.fullScreen());
    EXPECT_TRUE(wm().fullScreen);
    EXPECT_EQ(focus.size(), 1);
    // Entering the floating mode leaves full screen first; restoring gives a normal window.
    syncWait(modes.enterFloating(16.0 / 9.0));
    EXPECT_FALSE(modes.fullScreen());
    EXPECT_FALSE(wm().fullScreen);
    syncWait(modes.exitFloating());
    EXPECT_FALSE(wm().fullScreen);
    EXPECT_FALSE(modes.fullScreen());
}

TEST_F(PlayerWindowModesTest, CloseFromFloatingRestoresThenLeaves)
{
    wm().bounds = QRectF(10, 10, 1280, 720);
    syncWait(modes.enterFloating(std::nullopt));
    // Created after entering the floating mode, so it counts only what closing emits.
    QSignalSpy exit(&modes, &PlayerWindowModes::exitRequested);
    syncWait(modes.closeFromFloating());
    EXPECT_EQ(exit.size(), 1);
    EXPECT_EQ(wm().bounds, QRectF(10, 10, 1280, 720));
}

TEST_F(PlayerWindowModesTest, ClosingTheScreenLeavesTheModes)
{
    syncWait(modes.toggleFullScreen());
    // Nothing is waited for here, so the window leaves full screen while events are processed. The
    // loop below gives it a few more turns and stops as soon as it has.
    modes.closing();
    QCoreApplication::processEvents();
    for (int i = 0; i < 10 && wm().fullScreen; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(wm().fullScreen);
    // Later window changes no longer move the screen's flags.
    syncWait(modes.toggleFullScreen());
    EXPECT_TRUE(modes.fullScreen()); // still the value it had when the screen closed
}

TEST_F(PlayerWindowModesTest, OnlyTheFloatingWindowIsDraggedByItsContent)
{
    // The count is cumulative: it stays 0 in the full layout, becomes 1 while floating, and must
    // still be 1 after leaving.
    syncWait(modes.startDragging());
    EXPECT_EQ(wm().dragCount, 0) << "the full layout has no drag areas";
    syncWait(modes.enterFloating(16.0 / 9.0));
    syncWait(modes.startDragging());
    EXPECT_EQ(wm().dragCount, 1);
    syncWait(modes.exitFloating());
    syncWait(modes.startDragging());
    EXPECT_EQ(wm().dragCount, 1);
}
