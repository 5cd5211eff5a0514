/*
 * Keeps at most one timer and one action: each call cancels the old pair and arms a new one. With
 * 300 ms of quiet, calls at 0 and 200 run only the second action, at 500.
 */
#include "platform/async/debouncer.h"

#include "platform/clock.h"

Debouncer::Debouncer(Scheduler &scheduler, qint64 quietMs) : m_scheduler(scheduler), m_quietMs(quietMs) {}

// The timer's callback captures this, so it must not outlive the object.
Debouncer::~Debouncer() { cancel(); }

void Debouncer::call(std::function<void()> action)
{
    cancel();
    m_action = std::move(action);
    m_timer = m_scheduler.singleShot(m_quietMs, nullptr, [this] { fire(); });
}

void Debouncer::cancel()
{
    if (m_timer != 0)
        m_scheduler.cancel(m_timer);
    m_timer = 0;
    m_action = nullptr;
}

bool Debouncer::isPending() const { return m_timer != 0; }

void Debouncer::fire()
{
    // Cleared before the action runs, so a call made from inside it arms a fresh timer instead of
    // cancelling the one that just fired.
    m_timer = 0;
    // Moved out first: the action may call again or destroy this Debouncer.
    std::function<void()> action = std::move(m_action);
    m_action = nullptr;
    if (action)
        action();
}
