#include "platform/async/one_shot.h"

#include <coroutine>
#include <utility>
#include <vector>

struct OneShot::State {
    enum class Phase { Waiting, Completed, Abandoned };
    Phase phase = Phase::Waiting;
    std::vector<std::coroutine_handle<>> waiters;

    void release(Phase to)
    {
        if (phase != Phase::Waiting)
            return;
        phase = to;
        // Taken out first: a resumed waiter may wait again or drop the OneShot.
        const auto resuming = std::exchange(waiters, {});
        for (std::coroutine_handle<> waiter : resuming)
            waiter.resume();
    }
};

namespace {
struct WaitAwaiter {
    std::shared_ptr<OneShot::State> state;
    bool await_ready() const noexcept { return state->phase != OneShot::State::Phase::Waiting; }
    void await_suspend(std::coroutine_handle<> waiter) const { state->waiters.push_back(waiter); }
    bool await_resume() const noexcept { return state->phase == OneShot::State::Phase::Completed; }
};
} // namespace

OneShot::OneShot() : d(std::make_shared<State>()) {}

OneShot::~OneShot()
{
    const auto keep = d;
    keep->release(State::Phase::Abandoned);
}

void OneShot::complete()
{
    const auto keep = d; // a waiter may destroy this OneShot while it is being released
    keep->release(State::Phase::Completed);
}

bool OneShot::isCompleted() const { return d->phase == State::Phase::Completed; }

QCoro::Task<bool> OneShot::wait() const
{
    // The frame keeps the state, not `this`: the OneShot may go away while we wait. The
    // awaiter is a named local: GCC 12 destroys a braced temporary inside co_await twice.
    WaitAwaiter awaiter{d};
    co_return co_await awaiter;
}
