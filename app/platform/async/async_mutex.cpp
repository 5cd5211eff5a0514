#include "platform/async/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <deque>

struct AsyncMutex::State {
    bool locked = false;
    std::deque<std::coroutine_handle<>> waiters;

    void release()
    {
        if (waiters.empty()) {
            locked = false;
            return;
        }
        // Ownership passes to the first waiter now; it resumes from the event loop.
        const std::coroutine_handle<> next = waiters.front();
        waiters.pop_front();
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [next] { next.resume(); }, Qt::QueuedConnection);
        else
            next.resume();
    }
};

namespace {
struct TurnAwaiter {
    AsyncMutex::State *state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const { state->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};
} // namespace

AsyncMutex::Lock::Lock(Lock &&other) noexcept : m_state(std::move(other.m_state)) {}

AsyncMutex::Lock &AsyncMutex::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_state = std::move(other.m_state);
    }
    return *this;
}

AsyncMutex::Lock::~Lock() { unlock(); }

void AsyncMutex::Lock::unlock()
{
    if (const std::shared_ptr<State> state = std::move(m_state))
        state->release();
}

AsyncMutex::AsyncMutex() : d(std::make_shared<State>()) {}
AsyncMutex::~AsyncMutex() = default;

QCoro::Task<AsyncMutex::Lock> AsyncMutex::lock()
{
    // The frame holds the state, so a waiter survives the mutex object going away.
    std::shared_ptr<State> state = d;
    if (!state->locked) {
        state->locked = true;
        co_return Lock(std::move(state));
    }
    TurnAwaiter turn{state.get()}; // a named local: see GCC 12's braced temporaries in co_await
    co_await turn;
    co_return Lock(std::move(state));
}

bool AsyncMutex::isLocked() const { return d->locked; }
