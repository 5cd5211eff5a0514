/*
 * Checks that runWithin reports one TimeLimitOutcome, from the task or from the limit, whichever
 * ends first. Each case starts a task held by a OneShot, then moves manual time and either
 * completes the shot or lets the limit pass. Time moves only through advance(), so the 12-second
 * limit costs no real waiting.
 */
#include "platform/async/time_limit.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<void> waitFor(OneShot &release, bool fail)
{
    co_await release.wait();
    if (fail)
        throw std::runtime_error("pull refused");
}

QCoro::Task<void> collect(QCoro::Task<TimeLimitOutcome> task, std::optional<TimeLimitOutcome> &out)
{
    out = co_await std::move(task);
}
} // namespace

TEST(TimeLimit, EndsAtTheLimitOrWithTheTaskWhicheverComesFirst)
{
    struct Case {
        const char *what;
        qint64 releaseAtMs; // -1: never
        bool fail;
        TimeLimitOutcome::Kind kind;
        QString error;
    };
    const Case cases[] = {
        {"finishes in time", 11'999, false, TimeLimitOutcome::Kind::finished, {}},
        {"fails in time", 500, true, TimeLimitOutcome::Kind::failed, u"pull refused"_s},
        {"still running at the limit", -1, false, TimeLimitOutcome::Kind::timedOut, u"timed out after 12000ms"_s},
    };
    for (const Case &c : cases) {
        ManualClock clock;
        ManualScheduler scheduler(clock);
        OneShot release;
        std::optional<TimeLimitOutcome> outcome;
        auto running = collect(runWithin(scheduler, 12'000, waitFor(release, c.fail)), outcome);
        if (c.releaseAtMs >= 0) {
            scheduler.advance(c.releaseAtMs);
            EXPECT_FALSE(outcome) << c.what;
            release.complete();
        } else {
            // At 11999 ms the limit has not been reached; the next millisecond reaches it exactly.
            scheduler.advance(11'999);
            EXPECT_FALSE(outcome) << c.what;
            scheduler.advance(1);
        }
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(outcome->kind, c.kind) << c.what;
        EXPECT_EQ(outcome->error, c.error) << c.what;
        // Holds for tasks that end early too: after the failure at 500 ms, the limit's timer with
        // 11500 ms to go must be gone.
        EXPECT_EQ(scheduler.pendingCount(), 0) << c.what;
        release.complete(); // a task that outlived its limit ends quietly
    }
}
