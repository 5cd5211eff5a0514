/*
 * Compares the clock with the time of the last permitted run; refused calls leave that time
 * unchanged, so they never extend the window.
 */
#include "platform/async/throttle.h"

#include "platform/clock.h"

Throttle::Throttle(const Clock &clock, qint64 intervalMs) : m_clock(clock), m_intervalMs(intervalMs) {}

bool Throttle::tryAcquire()
{
    const qint64 now = m_clock.monotonicMs();
    // With an interval of 1000 and a run at 5000, 5999 is refused and 6000 passes.
    if (m_lastRunMs && now - *m_lastRunMs < m_intervalMs)
        return false;
    m_lastRunMs = now;
    return true;
}

bool Throttle::run(const std::function<void()> &action)
{
    if (!tryAcquire())
        return false;
    action();
    return true;
}

void Throttle::reset() { m_lastRunMs.reset(); }
