/*
 * Tests the debouncer on a manual clock and scheduler, so time moves only through advance() and
 * the limits can be checked to the millisecond. Covered are restarting the period, dropping a
 * pending action, and re-arming from within an action.
 */
#include "platform/async/debouncer.h"

#include "platform/clock.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

TEST(Debouncer, FiresTheLastActionAfterAQuietPeriod)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    Debouncer debouncer(scheduler, 300);
    QStringList fired;
    debouncer.call([&] { fired << u"a"_s; });
    scheduler.advance(200);
    debouncer.call([&] { fired << u"b"_s; }); // restarts the period
    // The second call came at 200, so the action is due at 500; this stops at 499.
    scheduler.advance(299);
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_TRUE(debouncer.isPending());
    scheduler.advance(1);
    EXPECT_EQ(fired, QStringList{u"b"_s});
    EXPECT_FALSE(debouncer.isPending());
    scheduler.advance(1000);
    EXPECT_EQ(fired.size(), 1);
}

TEST(Debouncer, CancelAndDestructionDropThePendingAction)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    int fired = 0;
    Debouncer debouncer(scheduler, 100);
    debouncer.call([&] { ++fired; });
    debouncer.cancel();
    EXPECT_FALSE(debouncer.isPending());

    auto doomed = std::make_unique<Debouncer>(scheduler, 100);
    doomed->call([&] { ++fired; });
    doomed.reset();
    scheduler.advance(500);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(Debouncer, ActionMayCallAgain)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    Debouncer debouncer(scheduler, 100);
    QList<qint64> fired;
    // A named std::function lets the lambda pass itself to the debouncer again; the size check
    // ends the chain after three runs.
    std::function<void()> action = [&] {
        fired << clock.monotonicMs();
        if (fired.size() < 3)
            debouncer.call(action);
    };
    debouncer.call(action);
    // One advance must also run timers armed on the way, with the clock showing each due time:
    // 100, 200, 300.
    scheduler.advance(1000);
    EXPECT_EQ(fired, (QList<qint64>{100, 200, 300}));
}
