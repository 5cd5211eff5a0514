#pragma once

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Time as every service sees it. Services take a Clock and a Scheduler instead of
// reading the system time or starting QTimers, so tests drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 epochMs() const = 0;     // wall clock, milliseconds since the Unix epoch
    virtual qint64 monotonicMs() const = 0; // never goes back; for elapsed times
    QDateTime nowUtc() const { return QDateTime::fromMSecsSinceEpoch(epochMs(), Qt::UTC); }
    QDateTime nowLocal() const { return QDateTime::fromMSecsSinceEpoch(epochMs()); }

    static Clock &system();
};

class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 epochMs = 1'700'000'000'000) : m_epochMs(epochMs) {}
    qint64 epochMs() const override { return m_epochMs; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    void advance(qint64 ms)
    {
        m_epochMs += ms;
        m_monotonicMs += ms;
    }
    void setEpochMs(qint64 ms) { m_epochMs = ms; } // a wall-clock jump; monotonic time stays

private:
    qint64 m_epochMs;
    qint64 m_monotonicMs = 0;
};

// Timers. A callback whose context object has been destroyed never runs.
class Scheduler {
public:
    using TimerId = quint64;
    virtual ~Scheduler() = default;
    virtual const Clock &clock() const = 0;
    virtual TimerId singleShot(qint64 ms, QObject *context, std::function<void()> callback) = 0;
    virtual TimerId periodic(qint64 ms, QObject *context, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;

    // Completes after `ms` milliseconds of this scheduler's time.
    QCoro::Task<void> sleep(qint64 ms);

    static Scheduler &system();
    // A system scheduler of its own for a worker thread that runs an event loop: the shared
    // one is for the UI thread only. Use and destroy it on the thread that made it.
    static std::unique_ptr<Scheduler> forWorkerThread();
};

// Runs timers only when told to advance; time moves on the ManualClock it was given.
class ManualScheduler : public Scheduler {
public:
    explicit ManualScheduler(ManualClock &clock) : m_clock(clock) {}
    const Clock &clock() const override { return m_clock; }
    TimerId singleShot(qint64 ms, QObject *context, std::function<void()> callback) override;
    TimerId periodic(qint64 ms, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

    // Moves time forward by `ms`, running every timer that falls due on the way, in
    // order of due time (equal times in the order they were scheduled), with the clock
    // set to each timer's due time as it runs. Timers already overdue (the clock was
    // moved by hand) run first, at the current time: the clock never goes back.
    void advance(qint64 ms);
    // Timers that can still run (a destroyed context's timers are not counted).
    int pendingCount() const;
    // How long until the next timer that can still run falls due (0 when overdue); none
    // without such a timer.
    std::optional<qint64> nextDueInMs() const;

private:
    struct Timer {
        TimerId id;
        qint64 due;
        qint64 interval; // 0 for single shots
        quint64 order;   // when it was (re)scheduled, to break ties of due time
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> callback;
    };
    TimerId add(qint64 ms, qint64 interval, QObject *context, std::function<void()> callback);

    ManualClock &m_clock;
    QList<Timer> m_timers;
    TimerId m_nextId = 1;
    quint64 m_nextOrder = 1;
};
