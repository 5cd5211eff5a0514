#include "platform/async/throttle.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Throttle, RunsAtMostOncePerIntervalAndDropsCallsInsideTheWindow)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    Throttle throttle(clock, 500);
    QList<qint64> runs;
    auto attempt = [&] { throttle.run([&] { runs << clock.monotonicMs(); }); };

    attempt();          // t=0 runs and opens a window
    clock.advance(300);
    attempt();          // t=300 dropped
    clock.advance(199);
    attempt();          // t=499 dropped
    // No trailing run when the window closes.
    scheduler.advance(10'000);
    EXPECT_EQ(runs, QList<qint64>{0});
    EXPECT_EQ(scheduler.pendingCount(), 0);
    attempt(); // t=10499 runs at once
    EXPECT_EQ(runs, (QList<qint64>{0, 10'499}));
}

TEST(Throttle, WindowIsMeasuredFromTheLastRun)
{
    ManualClock clock;
    Throttle throttle(clock, 500);
    EXPECT_TRUE(throttle.tryAcquire());
    clock.advance(500);
    EXPECT_TRUE(throttle.tryAcquire()); // exactly one interval later
    clock.advance(250);
    EXPECT_FALSE(throttle.tryAcquire());
    throttle.reset();
    EXPECT_TRUE(throttle.tryAcquire());
}

TEST(Throttle, WallClockJumpsDoNotOpenTheWindow)
{
    ManualClock clock;
    Throttle throttle(clock, 60'000);
    EXPECT_TRUE(throttle.tryAcquire());
    clock.setEpochMs(clock.epochMs() + 3'600'000);
    EXPECT_FALSE(throttle.tryAcquire());
}
