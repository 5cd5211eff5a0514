#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

class Clock;

// Lets an action run at most once per interval of the clock's monotonic time. A run opens
// a window of `intervalMs`; calls inside the window are dropped and nothing runs when the
// window closes (no trailing run): the next call after it runs at once.
class Throttle {
public:
    Throttle(const Clock &clock, qint64 intervalMs);

    // True, and a new window opens, when no run happened in the last interval.
    bool tryAcquire();
    // Runs `action` when tryAcquire() allows it; says whether it ran.
    bool run(const std::function<void()> &action);
    // Forgets the last run: the next call runs at once.
    void reset();

private:
    const Clock &m_clock;
    qint64 m_intervalMs;
    std::optional<qint64> m_lastRunMs;
};
