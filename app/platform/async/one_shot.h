#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

// A one-time signal that coroutines await: a completion source without a value.
// `complete()` releases every waiter, in the order they began waiting, before it returns;
// completing again does nothing and waiting after completion returns at once.
// Destroying a OneShot that never completed releases its waiters with `false`, so no
// coroutine stays suspended for ever; as after every co_await, they check their Guard
// before touching anything. UI thread only.
class OneShot {
public:
    OneShot();
    ~OneShot();
    OneShot(const OneShot &) = delete;
    OneShot &operator=(const OneShot &) = delete;

    void complete();
    bool isCompleted() const;

    // True once completed; false when the OneShot was destroyed first.
    QCoro::Task<bool> wait() const;

    struct State;

private:
    std::shared_ptr<State> d;
};
