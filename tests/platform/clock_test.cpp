/*
 * Checks the timer rules of ManualScheduler, the two times kept by ManualClock, and cancelling on
 * the system scheduler. Callbacks record their name or the clock's time, and the tests compare the
 * records after advance(). That call moves the shared clock to each due time in turn, runs the
 * timer there, and ends at the requested time. Because the clock is shared, moving it by hand
 * makes timers overdue as well.
 */
#include "platform/clock.h"

#include "support/sync_wait.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The scheduler and the flag are used across the sleep by reference, so both must outlive the
// task.
QCoro::Task<void> sleepThenMark(Scheduler &scheduler, qint64 ms, bool &woke)
{
    co_await scheduler.sleep(ms);
    woke = true;
}

struct Fired {
    QString name;
    qint64 monotonicMs;
    qint64 epochMs;
    // Lets one comparison of two lists check the names, their order and both times.
    bool operator==(const Fired &) const = default;
};
} // namespace

TEST(ManualScheduler, RunsDueTimersInOrderWithTheClockAtEachDueTime)
{
    // Wall time starts at 1000000 and monotonic time at 0, so a timer due at 10 must see 10 and
    // 1000010.
    ManualClock clock(1'000'000);
    ManualScheduler scheduler(clock);
    QList<Fired> fired;
    auto record = [&](const QString &name) {
        return [&fired, &clock, name] { fired.append({name, clock.monotonicMs(), clock.epochMs()}); };
    };
    scheduler.singleShot(30, nullptr, record(u"c"_s));
    scheduler.singleShot(10, nullptr, record(u"a"_s));
    scheduler.singleShot(20, nullptr, record(u"b1"_s));
    scheduler.singleShot(20, nullptr, record(u"b2"_s)); // same time: in the order scheduled
    scheduler.singleShot(50, nullptr, record(u"late"_s));

    // Goes on to 35 after the last due timer at 30; the timer at 50 stays pending.
    scheduler.advance(35);
    const QList<Fired> expected{{u"a"_s, 10, 1'000'010}, {u"b1"_s, 20, 1'000'020}, {u"b2"_s, 20, 1'000'020},
                                {u"c"_s, 30, 1'000'030}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.monotonicMs(), 35);
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST(ManualScheduler, TimersStartedByCallbacksRunWithinTheSameAdvance)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QStringList fired;
    // Delays set here count from this callback's due time, 10, not from the end of the advance.
    // The new timers are due at 10, 25 and 110, so the first two still run before 30 and the last
    // stays pending.
    scheduler.singleShot(10, nullptr, [&] {
        fired << u"first"_s;
        scheduler.singleShot(0, nullptr, [&] { fired << u"now"_s; });
        scheduler.singleShot(15, nullptr, [&] { fired << u"at 25"_s; });
        scheduler.singleShot(100, nullptr, [&] { fired << u"later"_s; });
    });
    scheduler.advance(30);
    EXPECT_EQ(fired, (QStringList{u"first"_s, u"now"_s, u"at 25"_s}));
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST(ManualScheduler, PeriodicRunsEveryIntervalUntilCancelled)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QList<qint64> ticks;
    const auto id = scheduler.periodic(10, nullptr, [&] { ticks << clock.monotonicMs(); });
    // The runs at 10, 20 and 30 fit into 35; the next one, at 40, is still ahead when the timer is
    // cancelled.
    scheduler.advance(35);
    EXPECT_EQ(ticks, (QList<qint64>{10, 20, 30}));
    EXPECT_TRUE(scheduler.isActive(id));
    scheduler.cancel(id);
    EXPECT_FALSE(scheduler.isActive(id));
    scheduler.advance(100);
    EXPECT_EQ(ticks.size(), 3);
}

TEST(ManualScheduler, PeriodicTiesWithALaterTimerInTheOrderScheduled)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QStringList fired;
    // The periodic timer was created first, but its run at 20 is scheduled at 10, after "once".
    scheduler.periodic(10, nullptr, [&] { fired << u"tick"_s; });
    scheduler.singleShot(20, nullptr, [&] { fired << u"once"_s; });
    scheduler.advance(20);
    EXPECT_EQ(fired, (QStringList{u"tick"_s, u"once"_s, u"tick"_s}));
}

TEST(ManualScheduler, CancelledTimersNeverRunEvenWhenDueInTheSameAdvance)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QStringList fired;
    // Declared ahead of the first callback, which captures it by reference and reads the id only
    // when it runs, after the assignment below.
    Scheduler::TimerId second = 0;
    scheduler.singleShot(10, nullptr, [&] {
        fired << u"first"_s;
        scheduler.cancel(second);
    });
    second = scheduler.singleShot(10, nullptr, [&] { fired << u"second"_s; });
    const auto third = scheduler.singleShot(5, nullptr, [&] { fired << u"third"_s; });
    scheduler.cancel(third);
    scheduler.cancel(9999); // unknown ids are ignored
    // Both remaining timers are due at 10. The first cancels the second while this advance is
    // under way, so a cancelled timer has to be skipped even if it was already due.
    scheduler.advance(20);
    EXPECT_EQ(fired, QStringList{u"first"_s});
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(ManualScheduler, DestroyedContextNeverRuns)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    int single = 0;
    int periodic = 0;
    int kept = 0;
    auto context = std::make_unique<QObject>();
    // Its timer shows that only timers bound to the destroyed context are dropped, not those of
    // other contexts.
    QObject survivor;
    const auto singleId = scheduler.singleShot(10, context.get(), [&] { ++single; });
    const auto periodicId = scheduler.periodic(10, context.get(), [&] { ++periodic; });
    scheduler.singleShot(10, &survivor, [&] { ++kept; });
    // Takes effect without an advance: both timers of this context turn inactive at once, which
    // leaves one pending.
    context.reset();
    EXPECT_FALSE(scheduler.isActive(singleId));
    EXPECT_FALSE(scheduler.isActive(periodicId));
    EXPECT_EQ(scheduler.pendingCount(), 1);
    scheduler.advance(50);
    EXPECT_EQ(single, 0);
    EXPECT_EQ(periodic, 0);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(ManualScheduler, ClockNeverGoesBack)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QList<qint64> seen;
    scheduler.singleShot(10, nullptr, [&] { seen << clock.monotonicMs(); });
    clock.advance(100); // time moved by hand past the timer
    // The timer was due at 10 but the clock already shows 100. It runs late and sees 100, because
    // the clock is not set back to the due time; a step of 0 is enough to run overdue timers.
    scheduler.advance(0);
    EXPECT_EQ(seen, QList<qint64>{100});
    EXPECT_EQ(clock.monotonicMs(), 100);
    // A negative step leaves the clock where it is.
    scheduler.advance(-50);
    EXPECT_EQ(clock.monotonicMs(), 100);
}

TEST(ManualClock, WallClockJumpLeavesMonotonicTime)
{
    ManualClock clock(5'000);
    clock.advance(250);
    // Before this line the wall time is 5250. Only that time is replaced, so the 250 ms of
    // monotonic time remain.
    clock.setEpochMs(1'000);
    EXPECT_EQ(clock.epochMs(), 1'000);
    EXPECT_EQ(clock.monotonicMs(), 250);
    EXPECT_EQ(clock.nowUtc(), QDateTime::fromMSecsSinceEpoch(1'000, Qt::UTC));
}

TEST(ManualScheduler, SleepCompletesWhenTimeReachesIt)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    bool woke = false;
    // The task runs up to its sleep at once, so the delay counts from time 0 and ends at exactly
    // 1000.
    auto sleeper = sleepThenMark(scheduler, 1'000, woke);
    scheduler.advance(999);
    EXPECT_FALSE(woke);
    scheduler.advance(1);
    EXPECT_TRUE(woke);
    syncWait(std::move(sleeper));
}

TEST(SystemScheduler, TimerCancelledByAnotherDueTimerNeverFires)
{
    Scheduler &scheduler = Scheduler::system();
    bool cancelledRan = false;
    Scheduler::TimerId second = 0;
    scheduler.singleShot(0, nullptr, [&] { scheduler.cancel(second); });
    // The id is stored before control returns to the event loop, so the first timer's callback
    // cancels this timer and not id 0.
    second = scheduler.singleShot(0, nullptr, [&] { cancelledRan = true; });
    const auto periodic = scheduler.periodic(0, nullptr, [&] { cancelledRan = true; });
    scheduler.cancel(periodic);
    EXPECT_FALSE(scheduler.isActive(periodic));
    // Zero-delay timers started after them: once this one has fired, the others had their chance.
    syncWait(scheduler.sleep(0));
    syncWait(scheduler.sleep(0));
    EXPECT_FALSE(cancelledRan);
}
