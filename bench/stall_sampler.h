#pragma once
// A diagnostic for finding the step that holds an event loop: a watcher thread reads the
// processor time of the thread that made the sampler, and whenever that thread has used more
// than `thresholdMs` of its own CPU since its last `mark` (a tick of its 1 ms timer), takes
// its stack with a signal, again for every further millisecond of the same gap. The stacks
// of the longest gaps are printed when the sampler goes. Time the system gave the thread no
// processor never counts, so a loaded machine does not fill the report.
#include <QString>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <map>
#include <pthread.h>
#include <thread>
#include <vector>

class StallSampler {
public:
    explicit StallSampler(double thresholdMs) : m_thresholdNs(qint64(thresholdMs * 1e6))
    {
        void *warm[4];
        backtrace(warm, 4); // loads the unwinder now, not in the signal handler
        s_current = this;
        struct sigaction action {};
        action.sa_handler = [](int) { s_current->takeStack(); };
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, &m_previous);
        m_watched = pthread_self();
        pthread_getcpuclockid(m_watched, &m_clock);
        mark();
        m_watcher = std::thread([this] { watch(); });
    }
    ~StallSampler()
    {
        m_stop = true;
        m_watcher.join();
        sigaction(SIGUSR2, &m_previous, nullptr);
        s_current = nullptr;
        report();
    }

    // On the watched thread: a new gap starts.
    void mark()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        m_markNs.store(qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
        m_gap.fetch_add(1);
    }

private:
    static constexpr int kDepth = 40;
    static constexpr int kCapacity = 4096;
    struct Sample {
        quint64 gap = 0;
        qint64 busyNs = 0;
        int depth = 0;
        void *frames[kDepth];
    };

    void takeStack()
    {
        const int at = m_count.load();
        if (at < kCapacity) {
            Sample &sample = m_samples[size_t(at)];
            sample.depth = backtrace(sample.frames, kDepth);
            sample.gap = m_pendingGap;
            sample.busyNs = m_pendingBusy;
            m_count.store(at + 1);
        }
        m_taken.store(true);
    }

    qint64 watchedNs() const
    {
        timespec t{};
        clock_gettime(m_clock, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    void watch()
    {
        quint64 sampledGap = 0;
        qint64 nextNs = 0;
        while (!m_stop) {
            timespec pause{0, 200'000};
            nanosleep(&pause, nullptr);
            const quint64 gap = m_gap.load();
            const qint64 busy = watchedNs() - m_markNs.load();
            if (gap != sampledGap) {
                sampledGap = gap;
                nextNs = m_thresholdNs;
            }
            if (busy < nextNs || m_count.load() >= kCapacity)
                continue;
            nextNs = busy + 1'000'000;
            m_pendingGap = gap;
            m_pendingBusy = busy;
            m_taken.store(false);
            pthread_kill(m_watched, SIGUSR2);
            for (int i = 0; i < 1000 && !m_taken.load(); ++i) {
                timespec wait{0, 20'000};
                nanosleep(&wait, nullptr);
            }
        }
    }

    static QString frameName(void *address)
    {
        char **symbols = backtrace_symbols(&address, 1);
        QString text = QString::fromLocal8Bit(symbols[0]);
        free(symbols);
        // "file(mangled+0x12) [0x...]": the mangled name demangled, the file's base name kept.
        const qsizetype open = text.indexOf(u'(');
        const qsizetype plus = text.indexOf(u'+', open);
        if (open > 0 && plus > open + 1) {
            const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            char *plain = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
            if (status == 0 && plain) {
                text = text.left(open).section(u'/', -1) + QStringLiteral("  ") + QString::fromLocal8Bit(plain).left(200)
                       + QStringLiteral(" ") + text.mid(plus);
            }
            free(plain);
        }
        return text;
    }

    void report()
    {
        const int count = m_count.load();
        // The deepest sample of each gap (the most CPU), longest gaps first.
        std::map<quint64, int> deepest;
        for (int i = 0; i < count; ++i) {
            auto [it, fresh] = deepest.emplace(m_samples[size_t(i)].gap, i);
            if (!fresh && m_samples[size_t(i)].busyNs > m_samples[size_t(it->second)].busyNs)
                it->second = i;
        }
        std::vector<std::pair<qint64, quint64>> order;
        for (const auto &[gap, index] : deepest)
            order.emplace_back(m_samples[size_t(index)].busyNs, gap);
        std::sort(order.rbegin(), order.rend());
        std::fprintf(stderr, "stall sampler: %d samples in %zu gaps over %.1f ms of own CPU\n", count, order.size(),
                     double(m_thresholdNs) / 1e6);
        for (size_t g = 0; g < std::min<size_t>(order.size(), 12); ++g) {
            std::fprintf(stderr, "== gap %llu, own CPU at least %.2f ms\n", (unsigned long long)order[g].second,
                         double(order[g].first) / 1e6);
            for (int i = 0; i < count; ++i) {
                const Sample &sample = m_samples[size_t(i)];
                if (sample.gap != order[g].second)
                    continue;
                std::fprintf(stderr, "  -- at %.2f ms\n", double(sample.busyNs) / 1e6);
                for (int f = 2; f < sample.depth; ++f)
                    std::fprintf(stderr, "    %s\n", qPrintable(frameName(sample.frames[f])));
            }
        }
    }

    static inline StallSampler *s_current = nullptr;
    qint64 m_thresholdNs;
    pthread_t m_watched{};
    clockid_t m_clock{};
    struct sigaction m_previous {};
    std::atomic<qint64> m_markNs{0};
    std::atomic<quint64> m_gap{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_taken{false};
    std::atomic<int> m_count{0};
    std::atomic<quint64> m_pendingGap{0};
    std::atomic<qint64> m_pendingBusy{0};
    std::vector<Sample> m_samples = std::vector<Sample>(kCapacity);
    std::thread m_watcher;
};
