/*
 * Tests a guard that lets one job run at a time and drops, rather than queues, calls made
 * meanwhile. run() yields true for a job that ran and false for a dropped one, and a job's
 * exception passes through it. A gate keeps jobs suspended for as long as the test needs.
 */
#include "platform/async/drop_while_busy.h"

#include "platform/async/one_shot.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {
QCoro::Task<void> countAndWait(int &count, const OneShot &gate, bool fail)
{
    // Counted before the wait, so the number shows jobs started, not finished.
    ++count;
    co_await gate.wait();
    if (fail)
        throw std::runtime_error("job failed");
}
} // namespace

TEST(DropWhileBusy, DropsCallsWhileARunIsInProgress)
{
    DropWhileBusy busy;
    OneShot gate;
    int runs = 0;
    auto first = busy.run([&] { return countAndWait(runs, gate, false); });
    EXPECT_TRUE(busy.isBusy());
    auto dropped = busy.run([&] { return countAndWait(runs, gate, false); });
    EXPECT_FALSE(syncWait(std::move(dropped)));
    // The dropped call must not even invoke its lambda, as the coroutine would begin counting at
    // once.
    EXPECT_EQ(runs, 1);

    gate.complete();
    EXPECT_TRUE(syncWait(std::move(first)));
    EXPECT_FALSE(busy.isBusy());

    OneShot again;
    auto next = busy.run([&] { return countAndWait(runs, again, false); });
    again.complete();
    EXPECT_TRUE(syncWait(std::move(next)));
    EXPECT_EQ(runs, 2);
}

TEST(DropWhileBusy, FailureReachesTheCallerAndClearsTheBusyMark)
{
    DropWhileBusy busy;
    OneShot gate;
    int runs = 0;
    auto failing = busy.run([&] { return countAndWait(runs, gate, true); });
    gate.complete();
    // The error surfaces when the task is awaited, not when the gate opens.
    EXPECT_THROW(syncWait(std::move(failing)), std::runtime_error);
    EXPECT_FALSE(busy.isBusy());

    // A job that throws before its first suspension is no different.
    auto throwsAtOnce = busy.run([]() -> QCoro::Task<void> { throw std::runtime_error("at once"); });
    EXPECT_THROW(syncWait(std::move(throwsAtOnce)), std::runtime_error);
    EXPECT_FALSE(busy.isBusy());
}
