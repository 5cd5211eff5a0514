#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class Scheduler;

// How a task given a time limit ended.
struct TimeLimitOutcome {
    enum class Kind { finished, failed, timedOut };
    Kind kind = Kind::finished;
    QString error; // the failure's text; "timed out after <ms>ms" for a time-out

    bool finished() const { return kind == Kind::finished; }
};

// Awaits `task` for at most `limitMs` of the scheduler's time. A task still running at the
// limit goes on by itself and its outcome is dropped. Never throws.
QCoro::Task<TimeLimitOutcome> runWithin(Scheduler &scheduler, qint64 limitMs, QCoro::Task<void> task);
