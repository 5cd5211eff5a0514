#pragma once
// The longest gap between two ticks of a 1 ms timer on the thread that made it, while it
// runs: how long that thread's event loop was held at a time (a late frame on the UI thread).
// A gap is either work done on the thread or time the system gave the thread no processor;
// `longestBusyMs` tells them apart: the most processor time the thread itself used between
// two ticks.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 busy = threadNs();
            if (m_last > 0) {
                m_longest = std::max(m_longest, now - m_last);
                m_longestBusy = std::max(m_longestBusy, busy - m_lastBusy);
            }
            m_last = now;
            m_lastBusy = busy;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return m_longest / 1e6; }
    double longestBusyMs() const { return m_longestBusy / 1e6; }

private:
    static qint64 threadNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastBusy = 0;
    qint64 m_longestBusy = 0;
};
