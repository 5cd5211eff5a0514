#include "plugins/launch_screen_plugin.h"
#include "support/sync_wait.h"

#include <QWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The plugin over a real (offscreen) window, with its longest-hold timer in the test's hand.
struct Keeper {
    QWindow window;
    std::function<void()> timeout;
    int timeoutMs = 0;
    LaunchScreenPlugin plugin{&window, [this](int ms, std::function<void()> callback) {
                                  timeoutMs = ms;
                                  timeout = std::move(callback);
                              }};

    void call(const QString &method) { syncWait(plugin.handle(method, {})); }
};
} // namespace

TEST(LaunchScreenPlugin, KeepsTheWindowHiddenUntilTheRelease)
{
    Keeper keeper;
    keeper.call(u"hold"_s);
    keeper.plugin.windowReady();
    EXPECT_FALSE(keeper.window.isVisible());
    keeper.call(u"release"_s);
    EXPECT_TRUE(keeper.window.isVisible());
    // A late longest-hold timer changes nothing.
    ASSERT_TRUE(keeper.timeout);
    keeper.timeout();
    EXPECT_TRUE(keeper.window.isVisible());
}

TEST(LaunchScreenPlugin, NeverStaysHiddenForGood)
{
    Keeper keeper;
    keeper.call(u"hold"_s);
    keeper.plugin.windowReady();
    EXPECT_FALSE(keeper.window.isVisible());
    EXPECT_EQ(keeper.timeoutMs, LaunchScreenPlugin::kMaxHoldMs);
    ASSERT_TRUE(keeper.timeout);
    keeper.timeout(); // no release came
    EXPECT_TRUE(keeper.window.isVisible());
}

TEST(LaunchScreenPlugin, ShowsAtOnceWithoutAHoldOrAfterAnEarlyRelease)
{
    {
        Keeper keeper;
        keeper.plugin.windowReady();
        EXPECT_TRUE(keeper.window.isVisible());
    }
    Keeper keeper;
    keeper.call(u"hold"_s);
    keeper.call(u"release"_s); // released before the program was ready to show
    EXPECT_FALSE(keeper.window.isVisible());
    keeper.plugin.windowReady();
    EXPECT_TRUE(keeper.window.isVisible());
    // Once shown, a new hold does not hide the window.
    keeper.call(u"hold"_s);
    EXPECT_TRUE(keeper.window.isVisible());
}
