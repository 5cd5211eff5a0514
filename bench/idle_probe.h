#pragma once
// The machine's own share of a gap: a thread of the process that does nothing but sleep a
// millisecond at a time, measured as the UI thread is (its longest gap by the clock, and its
// own CPU time within a gap). On a virtual machine whose processors are shared, a thread's
// CPU clock also runs while the host has taken the processor away, so "own CPU" in a gap is
// not all the thread's work; what this idle thread sees at the same time is the part that is
// not.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <unistd.h>

class IdleProbe {
public:
    IdleProbe()
    {
        m_thread = std::thread([this] {
            m_threadId = gettid();
            qint64 last = now(CLOCK_MONOTONIC);
            qint64 lastCpu = now(CLOCK_THREAD_CPUTIME_ID);
            while (!m_stop.load()) {
                timespec pause{0, 1'000'000};
                nanosleep(&pause, nullptr);
                const qint64 clock = now(CLOCK_MONOTONIC);
                const qint64 cpu = now(CLOCK_THREAD_CPUTIME_ID);
                m_longestGapNs = std::max(m_longestGapNs, clock - last - 1'000'000);
                m_longestCpuNs = std::max(m_longestCpuNs, cpu - lastCpu);
                if (cpu - lastCpu > 1'000'000)
                    ++m_gapsOverOneMs;
                last = clock;
                lastCpu = cpu;
            }
        });
    }
    // Stops the thread; the figures are read after.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
    }
    ~IdleProbe() { stop(); }

    double longestGapMs() const { return double(m_longestGapNs) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpuNs) / 1e6; }
    long gapsOverOneMs() const { return m_gapsOverOneMs; }
    // The thread's id, for watching it from outside; waits for the thread to have started.
    pid_t threadId() const
    {
        while (m_threadId.load() == 0)
            std::this_thread::yield();
        return m_threadId.load();
    }

private:
    static qint64 now(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<pid_t> m_threadId{0};
    qint64 m_longestGapNs = 0;
    qint64 m_longestCpuNs = 0;
    long m_gapsOverOneMs = 0;
};
