#pragma once
// A diagnostic for naming the step that holds an event loop, whatever kind of work it is:
// every event the loop's thread delivers is timed (by the clock and by the thread's own CPU),
// and the gaps between two ticks of a 1 ms timer are kept with the thread's user and system
// time and its page faults in them. At the end, the longest gaps are printed with their
// CLOCK_MONOTONIC bounds (for `perf script --time`) and the longest events within them:
// receiver class, object name, event type and nesting depth.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <map>
#include <string>
#include <vector>

class EventTrace {
public:
    struct Event {
        qint64 startNs = 0; // CLOCK_MONOTONIC
        qint64 wallNs = 0;
        qint64 cpuNs = 0;   // the thread's own
        int type = 0;
        int depth = 0;
        const char *className = nullptr;
        QString objectName;
    };
    struct Gap {
        qint64 startNs = 0;
        qint64 endNs = 0;
        qint64 cpuNs = 0;
        qint64 userUs = 0;
        qint64 systemUs = 0;
        long minorFaults = 0;
        long involuntarySwitches = 0;
        // The events delivered at the top level within the gap, by receiver class and type:
        // how many, and their own CPU.
        std::map<std::pair<std::string, int>, std::pair<int, qint64>> delivered;
    };

    static qint64 monotonicNs()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // Events shorter than `keepEventNs` by the clock are not kept.
    // `keepGaps`: keep the gaps with the most own CPU for `report`.
    EventTrace(qint64 keepEventNs, bool keepGaps) : m_keepEventNs(keepEventNs), m_keepGaps(keepGaps) {}

    // On the traced thread, at each tick: a gap ends and the next begins.
    void mark()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        const qint64 now = monotonicNs();
        const qint64 cpu = threadCpuNs();
        const qint64 user = qint64(usage.ru_utime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec;
        const qint64 system = qint64(usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_stime.tv_usec;
        if (m_lastNs) {
            if (m_deliveredCpuNs > m_mostDeliveredCpuNs) {
                m_mostDeliveredCpuNs = m_deliveredCpuNs;
                m_mostDeliveredGap = cpu - m_lastCpuNs;
                m_mostDeliveredWhat = "event " + std::to_string(m_largestType) + " to " + m_largestClass + ", "
                                      + std::to_string(m_largestCpuNs / 1000) + " us";
            }
            Gap gap{m_lastNs, now, cpu - m_lastCpuNs, user - m_lastUserUs, system - m_lastSystemUs,
                    usage.ru_minflt - m_lastMinor, usage.ru_nivcsw - m_lastInvoluntary, std::move(m_delivered)};
            if (m_keepGaps) {
                m_gaps.push_back(std::move(gap));
                std::push_heap(m_gaps.begin(), m_gaps.end(), byCpuDescending);
            }
            if (m_gaps.size() > kKeptGaps) {
                std::pop_heap(m_gaps.begin(), m_gaps.end(), byCpuDescending);
                m_gaps.pop_back();
            }
        }
        // Events delivered before the first tick belong to no gap.
        m_delivered.clear();
        m_deliveredCpuNs = 0;
        m_largestCpuNs = 0;
        m_lastNs = now;
        m_lastCpuNs = cpu;
        m_lastUserUs = user;
        m_lastSystemUs = system;
        m_lastMinor = usage.ru_minflt;
        m_lastInvoluntary = usage.ru_nivcsw;
    }

    void eventDone(Event event)
    {
        if (!m_keepGaps)
            event.objectName.clear();
        if (event.depth == 0) {
            if (m_keepGaps) {
                auto &[count, cpu] = m_delivered[{event.className, event.type}];
                ++count;
                cpu += event.cpuNs;
            }
            m_deliveredCpuNs += event.cpuNs;
            if (event.cpuNs > m_largestCpuNs) { // no allocation here: the text is made in `mark`
                m_largestCpuNs = event.cpuNs;
                m_largestClass = event.className;
                m_largestType = event.type;
            }
        }
        if (event.wallNs >= m_keepEventNs)
            m_events.push_back(std::move(event));
    }
    int &depth() { return m_depth; }

    // The most own CPU that the events delivered between two ticks took together (the work
    // the loop did, without its waits), with the gap's own CPU and the largest of them.
    double mostDeliveredMs() const { return double(m_mostDeliveredCpuNs) / 1e6; }
    double mostDeliveredGapMs() const { return double(m_mostDeliveredGap) / 1e6; }
    const std::string &mostDeliveredWhat() const { return m_mostDeliveredWhat; }

    void report(const char *title) const
    {
        std::vector<Gap> gaps = m_gaps;
        std::sort(gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.cpuNs > b.cpuNs; });
        std::fprintf(stderr, "event trace (%s): the %zu gaps with the most own CPU\n", title, gaps.size());
        for (const Gap &gap : gaps) {
            std::fprintf(stderr,
                         "== gap %.6f to %.6f s: %.2f ms by the clock, own CPU %.2f ms (user %.2f, system %.2f), "
                         "%ld minor faults, %ld involuntary switches\n",
                         double(gap.startNs) / 1e9, double(gap.endNs) / 1e9, double(gap.endNs - gap.startNs) / 1e6,
                         double(gap.cpuNs) / 1e6, double(gap.userUs) / 1e3, double(gap.systemUs) / 1e3,
                         gap.minorFaults, gap.involuntarySwitches);
            for (const auto &[what, sum] : gap.delivered)
                std::fprintf(stderr, "   %d events %d to %s: own CPU %.2f ms\n", sum.first, what.second,
                             what.first.c_str(), double(sum.second) / 1e6);
            for (const Event &event : m_events) {
                if (event.startNs < gap.startNs || event.startNs > gap.endNs)
                    continue;
                std::fprintf(stderr, "   %*sevent %d to %s \"%s\" at +%.2f ms: %.2f ms, own CPU %.2f ms\n",
                             2 * event.depth, "", event.type, event.className, qPrintable(event.objectName),
                             double(event.startNs - gap.startNs) / 1e6, double(event.wallNs) / 1e6,
                             double(event.cpuNs) / 1e6);
            }
        }
    }

private:
    static constexpr size_t kKeptGaps = 12;
    static bool byCpuDescending(const Gap &a, const Gap &b) { return a.cpuNs > b.cpuNs; } // a min-heap on CPU

    qint64 m_keepEventNs;
    bool m_keepGaps;
    std::vector<Gap> m_gaps;
    std::vector<Event> m_events;
    int m_depth = 0;
    std::map<std::pair<std::string, int>, std::pair<int, qint64>> m_delivered;
    qint64 m_deliveredCpuNs = 0;
    qint64 m_largestCpuNs = 0;
    const char *m_largestClass = "";
    int m_largestType = 0;
    qint64 m_mostDeliveredCpuNs = 0;
    qint64 m_mostDeliveredGap = 0;
    std::string m_mostDeliveredWhat;
    qint64 m_lastNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_lastUserUs = 0;
    qint64 m_lastSystemUs = 0;
    long m_lastMinor = 0;
    long m_lastInvoluntary = 0;
};

// The application whose `notify` times each event of its own thread into the current trace.
class TracedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    EventTrace *trace = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!trace || QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        EventTrace::Event record;
        record.type = int(event->type());
        record.className = receiver->metaObject()->className();
        record.objectName = receiver->objectName();
        record.depth = trace->depth()++;
        EventTrace *const tracing = trace;
        record.startNs = EventTrace::monotonicNs();
        const qint64 cpu = EventTrace::threadCpuNs();
        const bool handled = QCoreApplication::notify(receiver, event);
        record.wallNs = EventTrace::monotonicNs() - record.startNs;
        record.cpuNs = EventTrace::threadCpuNs() - cpu;
        --tracing->depth();
        if (trace == tracing)
            tracing->eventDone(std::move(record));
        return handled;
    }
};
