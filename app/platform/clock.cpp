/*
 * Runs callbacks after a delay, either on Qt timers in real time or from a list that moves only
 * when advance is called. Both kinds hand out ids from a growing counter and drop a single shot
 * from their table before its callback runs, so the callback already sees it as inactive. The
 * coroutine sleep rests on singleShot alone and so follows whichever scheduler it is called on.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <limits>

namespace {
// Elapsed time counts from construction, so monotonic values mean something only as differences.
class SystemClock : public Clock {
public:
    SystemClock() { m_started.start(); }
    qint64 epochMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};

// Each timer is a parentless QTimer listed in m_timers until it is cancelled; the timeout handler
// runs a callback only while its id is in that table.
class SystemScheduler : public Scheduler {
public:
    const Clock &clock() const override { return Clock::system(); }

    TimerId singleShot(qint64 ms, QObject *context, std::function<void()> callback) override
    {
        return start(ms, true, context, std::move(callback));
    }
    TimerId periodic(qint64 ms, QObject *context, std::function<void()> callback) override
    {
        return start(ms, false, context, std::move(callback));
    }
    void cancel(TimerId id) override
    {
        // Stopped now, not only deleted later: a timer due in the same pass of the event
        // loop as the one that cancels it would otherwise still fire.
        if (QTimer *timer = m_timers.take(id)) {
            timer->stop();
            // A single shot is cancelled from inside its own timeout handler. Deleting the timer
            // at once would destroy the lambda, and the callback it holds, before the callback has
            // run.
            timer->deleteLater();
        }
    }
    bool isActive(TimerId id) const override { return m_timers.contains(id); }

protected:
    QHash<TimerId, QTimer *> m_timers;

private:
    TimerId start(qint64 ms, bool single, QObject *context, std::function<void()> callback)
    {
        const TimerId id = m_nextId++;
        auto *timer = new QTimer();
        timer->setSingleShot(single);
        timer->setTimerType(Qt::PreciseTimer);
        // QTimer takes an int, so negative delays become 0 and long ones are cut to about 24.8
        // days.
        timer->setInterval(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        QPointer<QObject> guard(context);
        // A QPointer is null both for a context that died and for one never given; this flag tells
        // them apart, so timers without a context still run.
        const bool hasContext = context != nullptr;
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, single, guard, hasContext, callback = std::move(callback)] {
            if (!m_timers.contains(id))
                return;
            if (single)
                cancel(id);
            if (hasContext && !guard)
                return cancel(id);
            callback();
        });
        // The timer is the receiver, so this connection goes when the timer is deleted and a
        // long-lived context does not collect old ones.
        if (context)
            QObject::connect(context, &QObject::destroyed, timer, [this, id] { cancel(id); });
        m_timers.insert(id, timer);
        timer->start();
        return id;
    }

    TimerId m_nextId = 1;
};

// A worker thread's scheduler goes with its thread, so it takes its timers with it.
class WorkerScheduler : public SystemScheduler {
public:
    // Deleted at once, because deleteLater would need the thread's event loop to run again.
    ~WorkerScheduler() override { qDeleteAll(m_timers); }
};

// Never ready in advance, so even a sleep of 0 ms suspends and resumes from a scheduler callback.
// The timer has no context object, so the suspended coroutine must still exist when it fires.
struct SleepAwaiter {
    Scheduler *scheduler;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        scheduler->singleShot(ms, nullptr, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
} // namespace

// The system clock and scheduler keep no state of their own beyond the process's start
// time, so one of each serves every user.
Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Scheduler &Scheduler::system()
{
    static SystemScheduler scheduler;
    return scheduler;
}

// Ids start at 1 in every scheduler, so an id is valid only with the one that issued it.
std::unique_ptr<Scheduler> Scheduler::forWorkerThread()
{
    return std::make_unique<WorkerScheduler>();
}

QCoro::Task<void> Scheduler::sleep(qint64 ms)
{
    SleepAwaiter awaiter{this, ms}; // a named local: no braced temporary inside co_await (GCC 12)
    co_await awaiter;
}

ManualScheduler::TimerId ManualScheduler::add(qint64 ms, qint64 interval, QObject *context, std::function<void()> callback)
{
    const TimerId id = m_nextId++;
    m_timers.append({id, m_clock.monotonicMs() + std::max<qint64>(ms, 0), interval, m_nextOrder++, context,
                     context != nullptr, std::move(callback)});
    return id;
}

ManualScheduler::TimerId ManualScheduler::singleShot(qint64 ms, QObject *context, std::function<void()> callback)
{
    return add(ms, 0, context, std::move(callback));
}

ManualScheduler::TimerId ManualScheduler::periodic(qint64 ms, QObject *context, std::function<void()> callback)
{
    // An interval of 0 marks a single shot, so repeats are at least 1 ms apart. The first run
    // still uses `ms`: periodic(0) is due at once, then every millisecond.
    return add(ms, std::max<qint64>(ms, 1), context, std::move(callback));
}

void ManualScheduler::cancel(TimerId id)
{
    m_timers.removeIf([id](const Timer &t) { return t.id == id; });
}

bool ManualScheduler::isActive(TimerId id) const
{
    // Like the system scheduler, a timer whose context is gone is no longer active.
    return std::any_of(m_timers.cbegin(), m_timers.cend(),
                       [id](const Timer &t) { return t.id == id && !(t.hasContext && !t.context); });
}

int ManualScheduler::pendingCount() const
{
    return int(std::count_if(m_timers.cbegin(), m_timers.cend(),
                             [](const Timer &t) { return !(t.hasContext && !t.context); }));
}

std::optional<qint64> ManualScheduler::nextDueInMs() const
{
    std::optional<qint64> next;
    for (const Timer &t : m_timers) {
        if (t.hasContext && !t.context)
            continue;
        // With the clock at 300, a timer due at 500 gives 200 and one due at 250 gives 0.
        const qint64 in = std::max<qint64>(t.due - m_clock.monotonicMs(), 0);
        if (!next || in < *next)
            next = in;
    }
    return next;
}

void ManualScheduler::advance(qint64 ms)
{
    const qint64 target = m_clock.monotonicMs() + std::max<qint64>(ms, 0);
    // The list is searched afresh after each callback, which may add or cancel timers; a new one
    // due by `target` still runs in this call. From time 0, advance(10) runs a 3 ms periodic timer
    // at 3, 6 and 9 and leaves the clock at 10.
    for (;;) {
        // Earliest due first; among equals, the one scheduled first.
        int next = -1;
        for (int i = 0; i < m_timers.size(); ++i) {
            const Timer &t = m_timers[i];
            if (t.due > target)
                continue;
            if (next < 0 || t.due < m_timers[next].due
                || (t.due == m_timers[next].due && t.order < m_timers[next].order))
                next = i;
        }
        if (next < 0)
            break;
        // A copy, because the list can change while the callback runs.
        Timer timer = m_timers[next];
        m_clock.advance(std::max<qint64>(timer.due - m_clock.monotonicMs(), 0));
        if (timer.interval > 0) {
            m_timers[next].due += timer.interval;
            // A fresh order number puts the repeat behind timers already waiting for the same due
            // time.
            m_timers[next].order = m_nextOrder++;
        } else {
            m_timers.removeAt(next);
        }
        if (timer.hasContext && !timer.context) {
            cancel(timer.id);
            continue;
        }
        timer.callback();
    }
    // A callback may itself have moved the clock past `target`; the max keeps it from being set
    // back.
    m_clock.advance(std::max<qint64>(target - m_clock.monotonicMs(), 0));
}
