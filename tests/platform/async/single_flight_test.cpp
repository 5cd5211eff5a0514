/*
 * Checks how SingleFlight shares one run of a job among its callers. Plain callers join the run
 * under way, while forced callers wait for a follow-up run that starts when the current one ends.
 * GatedJob numbers its runs and holds each one at a gate, so a test decides when a run ends by
 * calling finish() with its number. The run number is also the result, which shows which run
 * served a caller.
 */
#include "platform/async/single_flight.h"

#include "support/sync_wait.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// A job whose runs are counted and finish only when the test opens their gate.
struct GatedJob {
    int started = 0;
    // Held by pointer so that a OneShot stays at its address when the vector grows while a run is
    // waiting on it.
    std::vector<std::unique_ptr<OneShot>> gates;
    bool failNext = false;

    std::function<QCoro::Task<int>()> work()
    {
        return [this] { return runOnce(this); };
    }
    // Takes the job as a parameter, which is copied into the coroutine frame and so stays valid
    // after the std::function that started the run is gone. The job itself must outlive its runs.
    static QCoro::Task<int> runOnce(GatedJob *job)
    {
        const int run = ++job->started;
        job->gates.push_back(std::make_unique<OneShot>());
        // Read and cleared before the wait, so failNext affects exactly one run and the next one
        // succeeds.
        const bool fail = std::exchange(job->failNext, false);
        co_await job->gates.back()->wait();
        if (fail)
            throw std::runtime_error("run failed");
        co_return run;
    }
    // Runs count from 1 and gates from 0, so finish(2) opens gates[1]; at() throws for a run that
    // has not started.
    void finish(int run) { gates.at(run - 1)->complete(); }
};

QCoro::Task<void> countAndWait(int &count, const OneShot &gate)
{
    ++count;
    co_await gate.wait();
}

// Resumes as soon as its task is done, so the results fill up inside finish() and can be checked
// before syncWait.
QCoro::Task<void> collect(QCoro::Task<int> task, QList<int> &results)
{
    results << co_await std::move(task);
}
} // namespace

TEST(SingleFlight, SecondCallerJoinsTheRunningTask)
{
    GatedJob job;
    SingleFlight<int> flight(job.work());
    auto a = flight.run();
    auto b = flight.run();
    EXPECT_EQ(job.started, 1);
    EXPECT_TRUE(flight.isRunning());
    job.finish(1);
    EXPECT_FALSE(flight.isRunning());
    EXPECT_EQ(syncWait(std::move(a)), 1);
    EXPECT_EQ(syncWait(std::move(b)), 1);

    // Idle again: the next caller starts a new run.
    auto c = flight.run();
    EXPECT_EQ(job.started, 2);
    job.finish(2);
    EXPECT_EQ(syncWait(std::move(c)), 2);
}

TEST(SingleFlight, ForcedCallersShareOneFollowUpRun)
{
    GatedJob job;
    SingleFlight<int> flight(job.work());
    QList<int> plain, forced;
    auto first = collect(flight.run(), plain);
    // Run 1 is already under way, so a forced caller may not take its result; f1 and f2 both wait
    // for run 2 and receive 2.
    auto f1 = collect(flight.run(true), forced);
    auto f2 = collect(flight.run(true), forced);
    auto joiner = collect(flight.run(), plain); // joins the running run, not the follow-up
    EXPECT_EQ(job.started, 1);

    job.finish(1);
    EXPECT_EQ(job.started, 2); // the follow-up starts as soon as the first run ends
    EXPECT_EQ(plain, (QList<int>{1, 1}));
    EXPECT_TRUE(forced.isEmpty());

    auto f3 = collect(flight.run(true), forced); // forced during the follow-up: one more run after it
    job.finish(2);
    EXPECT_EQ(forced, (QList<int>{2, 2}));
    EXPECT_EQ(job.started, 3);
    job.finish(3);
    EXPECT_EQ(forced, (QList<int>{2, 2, 3}));
    // Nobody forced a run during run 3, so no fourth one follows.
    EXPECT_EQ(job.started, 3);
    for (auto *t : {&first, &f1, &f2, &joiner, &f3})
        syncWait(std::move(*t));
}

TEST(SingleFlight, ForcedCallerOnAnIdleFlightRunsOnce)
{
    GatedJob job;
    SingleFlight<int> flight(job.work());
    // Nothing is running, so the forced call starts run 1 itself and leaves no follow-up behind.
    auto a = flight.run(true);
    job.finish(1);
    EXPECT_EQ(syncWait(std::move(a)), 1);
    EXPECT_EQ(job.started, 1);
}

TEST(SingleFlight, ErrorReachesEveryJoinedCallerAndTheNextRunIsFresh)
{
    GatedJob job;
    SingleFlight<int> flight(job.work());
    job.failNext = true;
    auto a = flight.run();
    auto b = flight.run();
    job.finish(1);
    EXPECT_THROW(syncWait(std::move(a)), std::runtime_error);
    EXPECT_THROW(syncWait(std::move(b)), std::runtime_error);
    auto c = flight.run();
    job.finish(2);
    EXPECT_EQ(syncWait(std::move(c)), 2);
}

TEST(SingleFlight, DestroyedFlightNeverStartsAPendingFollowUp)
{
    GatedJob job;
    auto flight = std::make_unique<SingleFlight<int>>(job.work());
    auto running = flight->run();
    auto forced = flight->run(true);
    // Run 1 is held by the job's gate and still gives its caller 1 after the flight is gone. The
    // forced caller's run will never start, so it gets an error instead of waiting forever.
    flight.reset();
    job.finish(1);
    EXPECT_EQ(syncWait(std::move(running)), 1);
    EXPECT_THROW(syncWait(std::move(forced)), std::runtime_error);
    EXPECT_EQ(job.started, 1);
}

TEST(SingleFlight, VoidJobsJoinToo)
{
    int runs = 0;
    OneShot gate;
    // The lambda only passes references on to countAndWait, so runs and gate must outlive the run.
    SingleFlight<void> flight([&] { return countAndWait(runs, gate); });
    auto a = flight.run();
    auto b = flight.run();
    gate.complete();
    syncWait(std::move(a));
    syncWait(std::move(b));
    EXPECT_EQ(runs, 1);
}
