#pragma once

#include "platform/async/one_shot.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Runs one asynchronous job at a time for many callers. A caller that arrives while the job
// runs joins that run and gets its result (or its error). A forced caller wants fresh work:
// it gets the result of a run that starts once the current one has finished, and every
// forced caller that arrives during one run shares that single follow-up run.
// The job is the function given at construction. Destroying the SingleFlight lets a run in
// progress finish; a follow-up that has not started yet never starts, and its callers get
// an error instead. UI thread only.
template <typename T>
class SingleFlight {
public:
    using Work = std::function<QCoro::Task<T>()>;

    explicit SingleFlight(Work work) : d(std::make_shared<State>(std::move(work))) {}
    ~SingleFlight() { d->alive = false; }
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    bool isRunning() const { return d->running != nullptr; }

    QCoro::Task<T> run(bool forced = false)
    {
        const std::shared_ptr<State> state = d;
        std::shared_ptr<Flight> flight;
        if (!state->running) {
            flight = std::make_shared<Flight>();
            state->running = flight;
            drive(state, flight);
        } else if (!forced) {
            flight = state->running;
        } else {
            if (!state->followUp)
                state->followUp = std::make_shared<Flight>();
            flight = state->followUp;
        }
        co_await flight->done.wait();
        if (flight->error)
            std::rethrow_exception(flight->error);
        if constexpr (!std::is_void_v<T>)
            co_return *flight->value;
    }

private:
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct Flight {
        OneShot done;
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    struct State {
        explicit State(Work w) : work(std::move(w)) {}
        Work work;
        std::shared_ptr<Flight> running;
        std::shared_ptr<Flight> followUp;
        bool alive = true;
    };

    // Started and left running: QCoro keeps a started coroutine alive until it completes.
    static QCoro::Task<void> drive(std::shared_ptr<State> state, std::shared_ptr<Flight> flight)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await state->work();
                flight->value.emplace(true);
            } else {
                flight->value.emplace(co_await state->work());
            }
        } catch (...) {
            flight->error = std::current_exception();
        }
        state->running.reset();
        // The follow-up starts before this run's callers resume, so none of them can start
        // a third run beside it.
        if (std::shared_ptr<Flight> next = std::exchange(state->followUp, nullptr)) {
            if (state->alive) {
                state->running = next;
                drive(state, next);
            } else {
                next->error = std::make_exception_ptr(std::runtime_error("The job was cancelled before it started"));
                next->done.complete();
            }
        }
        flight->done.complete();
    }

    std::shared_ptr<State> d;
};
