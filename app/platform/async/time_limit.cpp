/*
 * Races a task against a timer: both report to one shared Race, the first to settle it decides the
 * outcome, and the waiting caller then cancels the timer.
 */
#include "platform/async/time_limit.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {
struct Race {
    OneShot settled;
    TimeLimitOutcome outcome;

    void settle(TimeLimitOutcome result)
    {
        if (settled.isCompleted())
            return;
        // Stored before complete(), which resumes the waiting runWithin at once and lets it read
        // the outcome.
        outcome = std::move(result);
        settled.complete();
    }
};

QCoro::Task<void> drive(std::shared_ptr<Race> race, QCoro::Task<void> task)
{
    TimeLimitOutcome result;
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        result = {TimeLimitOutcome::Kind::failed, QString::fromUtf8(e.what())};
    } catch (...) {
        result = {TimeLimitOutcome::Kind::failed, u"unknown error"_s};
    }
    race->settle(std::move(result));
}
} // namespace

QCoro::Task<TimeLimitOutcome> runWithin(Scheduler &scheduler, qint64 limitMs, QCoro::Task<void> task)
{
    // Shared because a task that overruns still reports to the race after runWithin has returned.
    auto race = std::make_shared<Race>();
    const Scheduler::TimerId timer = scheduler.singleShot(limitMs, nullptr, [race, limitMs] {
        race->settle({TimeLimitOutcome::Kind::timedOut, u"timed out after "_s + QString::number(limitMs) + u"ms"_s});
    });
    startDetached(drive(race, std::move(task)), u"Time-limited task: "_s);
    co_await race->settled.wait();
    // The scheduler is used again after the wait, so it must outlive this coroutine.
    scheduler.cancel(timer);
    co_return race->outcome;
}
