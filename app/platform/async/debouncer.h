#pragma once

#include <QtGlobal>
#include <functional>

class Scheduler;

// Runs an action once calls have stopped for a quiet period. Each `call` restarts the
// period and replaces the action, so only the last call's action runs. Destroying the
// Debouncer cancels a pending action. Timers come from the given Scheduler.
class Debouncer {
public:
    Debouncer(Scheduler &scheduler, qint64 quietMs);
    ~Debouncer();
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void call(std::function<void()> action);
    void cancel();
    bool isPending() const;

private:
    void fire();

    Scheduler &m_scheduler;
    qint64 m_quietMs;
    quint64 m_timer = 0;
    std::function<void()> m_action;
};
