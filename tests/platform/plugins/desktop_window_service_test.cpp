/*
 * Runs DesktopWindowService against in-memory plugins and checks both the window's final state and
 * the order of the calls that led there. The service reaches the fakes through the registry; the
 * tests read the same window manager through wm(), whose calls list records the steps and whose
 * failing list names the steps that throw. syncWait runs each asynchronous call to its end and
 * passes its exception on. Entering floating mode saves the bounds and leaving puts them back, so
 * the two calls work as a pair and the tests check what happens when one is repeated, left out or
 * fails.
 */
#include "platform/plugins/desktop_window_service.h"
#include "platform/plugins/plugin_registry.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
class DesktopWindowServiceTest : public testing::Test {
protected:
    InMemoryWindowManager &wm() { return *plugins.windowManager; }

    TestPlugins plugins;
    // Built from the registry inside plugins, so plugins has to be declared above it.
    DesktopWindowService service{plugins.registry};
};
} // namespace

TEST_F(DesktopWindowServiceTest, InitWaitsForReadinessAndMaximises)
{
    syncWait(service.init());
    EXPECT_EQ(wm().calls, (QStringList{u"ensureReady"_s, u"maximize"_s}));
    EXPECT_TRUE(wm().maximized);
}

TEST_F(DesktopWindowServiceTest, InitIgnoresAFailedMaximiseButNotReadiness)
{
    // Maximising is a convenience and its failure is swallowed; a window that never becomes ready
    // is an error the caller must see.
    wm().failing = {u"maximize"_s};
    EXPECT_NO_THROW(syncWait(service.init()));

    wm().failing = {u"ensureReady"_s};
    EXPECT_THROW(syncWait(service.init()), PlatformException);
}

TEST_F(DesktopWindowServiceTest, ToggleFullScreenReturnsTheNewState)
{
    EXPECT_TRUE(syncWait(service.toggleFullScreen()));
    EXPECT_TRUE(wm().fullScreen);
    EXPECT_TRUE(syncWait(service.isFullScreen()));
    EXPECT_FALSE(syncWait(service.toggleFullScreen()));
    EXPECT_FALSE(wm().fullScreen);
    // One focus per toggle, on the way in and on the way out.
    EXPECT_EQ(wm().focusCount, 2);

    // Only the focus step may fail quietly.
    wm().failing = {u"focus"_s};
    EXPECT_TRUE(syncWait(service.toggleFullScreen()));
    wm().failing = {u"setFullScreen"_s};
    EXPECT_THROW(syncWait(service.toggleFullScreen()), PlatformException);
    // Without the current state there is nothing to invert, so a failed query is passed on too.
    wm().failing = {u"isFullScreen"_s};
    EXPECT_THROW(syncWait(service.toggleFullScreen()), PlatformException);
}

TEST_F(DesktopWindowServiceTest, ExitFullScreenOnlyWhenInItAndNeverFails)
{
    syncWait(service.exitFullScreen());
    // Out of full screen only the question is asked; the window is neither changed nor focused.
    EXPECT_EQ(wm().calls, QStringList{u"isFullScreen"_s});

    wm().fullScreen = true;
    wm().calls.clear();
    syncWait(service.exitFullScreen());
    EXPECT_EQ(wm().calls, (QStringList{u"isFullScreen"_s, u"setFullScreen"_s, u"focus"_s}));
    EXPECT_FALSE(wm().fullScreen);

    // Unlike toggleFullScreen, leaving swallows even a failed query.
    wm().failing = {u"isFullScreen"_s};
    EXPECT_NO_THROW(syncWait(service.exitFullScreen()));
}

TEST_F(DesktopWindowServiceTest, FloatingGeometryFollowsTheAspectRatio)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The width is fixed at 480 and the height is 480 / ratio, rounded; the window sits 20 from
    // the right and bottom edges. For 2.4: 480 / 2.4 = 200, x = 1920 - 480 - 20 = 1420, y = 1040 -
    // 200 - 20 = 820. The minimum is 320 wide by the same rule, 320 / 2.4 = 133. The locked ratio
    // is the unrounded one. A ratio that is missing, not finite, or not above 0.2 counts as 16:9.
    struct Case {
        const char *what;
        std::optional<double> ratio;
        QRectF bounds;
        QSizeF minimum;
        double lockedRatio;
    };
    // The display's visible area is 1920 x 1040 at (0, 0).
    const Case cases[] = {
        {"none", std::nullopt, {1420, 750, 480, 270}, {320, 180}, 16.0 / 9.0},
        {"zero", 0.0, {1420, 750, 480, 270}, {320, 180}, 16.0 / 9.0},
        {"negative", -1.0, {1420, 750, 480, 270}, {320, 180}, 16.0 / 9.0},
        {"0.2 is too thin", 0.2, {1420, 750, 480, 270}, {320, 180}, 16.0 / 9.0},
        {"infinite", inf, {1420, 750, 480, 270}, {320, 180}, 16.0 / 9.0},
        {"not a number", nan, {1420, 750, 480, 270}, {320, 180}, 16.0 / 9.0},
        {"2.4", 2.4, {1420, 820, 480, 200}, {320, 133}, 2.4},
        {"portrait 9:16", 0.5625, {1420, 167, 480, 853}, {320, 569}, 0.5625},
        {"just above 0.2", 0.25, {1420, -900, 480, 1920}, {320, 1280}, 0.25},
        {"4:3", 4.0 / 3.0, {1420, 660, 480, 360}, {320, 240}, 4.0 / 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wm().calls.clear();
        // Set anew each turn, so that the bounds restored at the end can be told from the floating
        // ones.
        wm().bounds = QRectF(10, 10, 1280, 720);
        syncWait(service.enterFloating(c.ratio));
        EXPECT_EQ(wm().bounds, c.bounds);
        EXPECT_EQ(wm().minimumSize, c.minimum);
        EXPECT_DOUBLE_EQ(wm().aspectRatio, c.lockedRatio);
        EXPECT_TRUE(wm().alwaysOnTop);
        EXPECT_TRUE(wm().titleBarHidden);
        EXPECT_TRUE(wm().onAllWorkspaces);
        EXPECT_TRUE(wm().visibleOnFullScreen);
        // Needed before the next row: while the window floats, enterFloating does nothing.
        syncWait(service.exitFloating());
        EXPECT_EQ(wm().bounds, QRectF(10, 10, 1280, 720));
    }
}

TEST_F(DesktopWindowServiceTest, FloatingWindowSitsInTheVisibleArea)
{
    struct Case {
        const char *what;
        QVariantMap display;
        bool failing;
        QPointF expected;
    };
    // A 16:9 window is 480 x 270, so its corner is the area's far corner less 500 and 290. Second
    // display: x = 1920 + 2560 - 500 = 3980, y = 1400 - 290 = 1110. A visible size without a
    // position counts from (0, 0). When no usable size is known, or the query fails, the corner is
    // (80, 80).
    const Case cases[] = {
        {"task bar on top",
            {{u"width"_s, 1920}, {u"height"_s, 1080}, {u"visibleWidth"_s, 1920}, {u"visibleHeight"_s, 1040},
                {u"visibleX"_s, 0}, {u"visibleY"_s, 40}},
            false, {1420, 790}},
        {"second display on the right",
            {{u"width"_s, 2560}, {u"height"_s, 1440}, {u"visibleWidth"_s, 2560}, {u"visibleHeight"_s, 1400},
                {u"visibleX"_s, 1920}, {u"visibleY"_s, 0}},
            false, {3980, 1110}},
        {"no visible area: the full size at (0, 0)", {{u"width"_s, 1280}, {u"height"_s, 800}}, false, {780, 510}},
        {"visible size without its position",
            {{u"width"_s, 1280}, {u"height"_s, 800}, {u"visibleWidth"_s, 1200}, {u"visibleHeight"_s, 760}}, false,
            {700, 470}},
        {"display without a size", {{u"visibleWidth"_s, 1200}}, false, {80, 80}},
        {"screen information fails", {}, true, {80, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The display is read on entering, so the fake has to be set up before that call.
        plugins.screenInfo->display = c.display;
        plugins.screenInfo->failing = c.failing;
        syncWait(service.enterFloating(16.0 / 9.0));
        EXPECT_EQ(wm().bounds.topLeft(), c.expected);
        syncWait(service.exitFloating());
    }
}

TEST_F(DesktopWindowServiceTest, EnterFloatingRunsItsStepsInOrder)
{
    wm().fullScreen = true;
    syncWait(service.enterFloating(std::nullopt));
    // The bounds are read before anything is changed, and full screen is left before the size
    // limits and the new bounds are set. A window that is not in full screen skips setFullScreen.
    EXPECT_EQ(wm().calls,
        (QStringList{u"getBounds"_s, u"isFullScreen"_s, u"setFullScreen"_s, u"setMinimumSize"_s, u"setAspectRatio"_s,
            u"setAlwaysOnTop"_s, u"setTitleBarHidden"_s, u"setBounds"_s, u"setVisibleOnAllWorkspaces"_s}));
    EXPECT_FALSE(wm().fullScreen);

    wm().calls.clear();
    syncWait(service.exitFloating());
    // The minimum size and the ratio lock are lifted before the old bounds go back, so setBounds
    // comes last.
    EXPECT_EQ(wm().calls,
        (QStringList{u"setVisibleOnAllWorkspaces"_s, u"setAlwaysOnTop"_s, u"setTitleBarHidden"_s, u"setMinimumSize"_s,
            u"setAspectRatio"_s, u"setBounds"_s}));
    EXPECT_FALSE(wm().alwaysOnTop);
    EXPECT_FALSE(wm().titleBarHidden);
    EXPECT_FALSE(wm().onAllWorkspaces);
    EXPECT_EQ(wm().minimumSize, QSizeF(0, 0));
    EXPECT_EQ(wm().aspectRatio, 0);
    // Full screen is not entered again: the window gets its old bounds as an ordinary window.
    EXPECT_FALSE(wm().fullScreen);
}

TEST_F(DesktopWindowServiceTest, EnteringTwiceKeepsTheFirstSavedBounds)
{
    wm().bounds = QRectF(100, 50, 1000, 600);
    syncWait(service.enterFloating(std::nullopt));
    wm().calls.clear();
    // Ignored as a whole, the new ratio included: the height stays 270 and does not become 240. A
    // second save would store the floating bounds and lose the real ones.
    syncWait(service.enterFloating(2.0));
    EXPECT_TRUE(wm().calls.isEmpty());
    EXPECT_EQ(wm().bounds, QRectF(1420, 750, 480, 270));

    syncWait(service.exitFloating());
    EXPECT_EQ(wm().bounds, QRectF(100, 50, 1000, 600));
}

TEST_F(DesktopWindowServiceTest, ExitRestoresTheSavedBoundsOnce)
{
    // Leaving without having entered touches nothing, as there are no saved bounds to put back.
    syncWait(service.exitFloating());
    EXPECT_TRUE(wm().calls.isEmpty());

    wm().bounds = QRectF(100, 50, 1000, 600);
    syncWait(service.enterFloating(std::nullopt));
    syncWait(service.exitFloating());
    EXPECT_EQ(wm().bounds, QRectF(100, 50, 1000, 600));

    wm().calls.clear();
    syncWait(service.exitFloating());
    EXPECT_TRUE(wm().calls.isEmpty());
}

TEST_F(DesktopWindowServiceTest, OptionalStepsMayFailWithoutStoppingTheMode)
{
    // These three only refine the mode. Size, position and staying on top must still be in place
    // afterwards.
    wm().failing = {u"setAspectRatio"_s, u"setTitleBarHidden"_s, u"setVisibleOnAllWorkspaces"_s};
    syncWait(service.enterFloating(std::nullopt));
    EXPECT_EQ(wm().bounds, QRectF(1420, 750, 480, 270));
    EXPECT_TRUE(wm().alwaysOnTop);

    // setMinimumSize may fail here, though it is required on entering: leaving must still reach
    // the last step and restore the bounds.
    wm().failing = {u"setVisibleOnAllWorkspaces"_s, u"setTitleBarHidden"_s, u"setMinimumSize"_s, u"setAspectRatio"_s};
    syncWait(service.exitFloating());
    EXPECT_FALSE(wm().alwaysOnTop);
    EXPECT_EQ(wm().bounds, QRectF(10, 10, 1280, 720));
}

TEST_F(DesktopWindowServiceTest, AFailedRequiredStepLeavesTheWindowNormal)
{
    // The steps whose failure ends the attempt. setFullScreen is absent because the window is not
    // in full screen here, so that step is not called.
    for (const QString &step :
        {u"getBounds"_s, u"isFullScreen"_s, u"setMinimumSize"_s, u"setAlwaysOnTop"_s, u"setBounds"_s}) {
        SCOPED_TRACE(step.toStdString());
        wm().failing = {step};
        EXPECT_THROW(syncWait(service.enterFloating(std::nullopt)), PlatformException);
        // Still normal: leaving does nothing, and a new attempt starts from the first step.
        wm().failing.clear();
        wm().calls.clear();
        syncWait(service.exitFloating());
        EXPECT_TRUE(wm().calls.isEmpty());
        syncWait(service.enterFloating(std::nullopt));
        // value(0) gives an empty string for an empty list, so a missing call fails the comparison
        // instead of reading out of range.
        EXPECT_EQ(wm().calls.value(0), u"getBounds"_s);
        // Back to normal before the next step is tried, or the next enterFloating would return at
        // once and not throw.
        syncWait(service.exitFloating());
    }
}

TEST_F(DesktopWindowServiceTest, ExitPassesOnAFailedRequiredStepButIsNormalAfterwards)
{
    wm().bounds = QRectF(100, 50, 1000, 600);
    syncWait(service.enterFloating(std::nullopt));
    // Of the steps on leaving, this one is required: its failure reaches the caller, while those
    // in the test of the optional steps do not.
    wm().failing = {u"setAlwaysOnTop"_s};
    EXPECT_THROW(syncWait(service.exitFloating()), PlatformException);
    // The marker was cleared first: a second exit does nothing.
    wm().failing.clear();
    wm().calls.clear();
    syncWait(service.exitFloating());
    EXPECT_TRUE(wm().calls.isEmpty());
}
