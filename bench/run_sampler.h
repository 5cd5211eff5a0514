#pragma once
// How long a thread really ran at a stretch. A thread's CPU clock is no measure of its own
// work on a virtual machine: it also runs while the host has taken the processor away from a
// thread that is scheduled. The kernel's cpu-clock software event, opened on one thread,
// samples on a timer that runs only while that thread is on the guest's processor and that,
// after a pause, fires once instead of once per period missed. So a row of samples one period
// apart is a stretch the thread ran unbroken, and a wider space between two samples is time it
// did not run: it slept, or the host held the processor.
//
// The samples' times are on CLOCK_MONOTONIC, the clock of the bench's own bounds and of the
// event trace. Where `perf_event_open` is refused (another kernel, a container), the sampler
// says why and the bench goes on without it.
#include <linux/perf_event.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

class RunSampler {
public:
    static constexpr int64_t kPeriodNs = 250'000;

    // Opens the event on thread `threadId` of this process, disabled until `start`.
    explicit RunSampler(pid_t threadId)
    {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_SOFTWARE;
        attr.config = PERF_COUNT_SW_CPU_CLOCK;
        attr.sample_period = kPeriodNs;
        attr.sample_type = PERF_SAMPLE_TIME;
        attr.disabled = 1;
        attr.use_clockid = 1;
        attr.clockid = CLOCK_MONOTONIC;
        // Wakes the reader when a quarter of the buffer is filled; it also drains on a timeout.
        attr.watermark = 1;
        attr.wakeup_watermark = kDataBytes / 4;
        // The kernel part (system calls, page faults) is the thread's own work too; where only
        // user-mode sampling is allowed (perf_event_paranoid 2 without the capability), the
        // samples stop in system calls and a run broken by one counts as two.
        m_fd = open(attr, threadId);
        if (m_fd < 0 && (errno == EACCES || errno == EPERM)) {
            attr.exclude_kernel = 1;
            attr.exclude_hv = 1;
            m_fd = open(attr, threadId);
            m_userOnly = true;
        }
        if (m_fd < 0) {
            m_error = std::string("perf_event_open: ") + std::strerror(errno);
            return;
        }
        m_map = mmap(nullptr, kPageBytes + kDataBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (m_map == MAP_FAILED) {
            m_map = nullptr;
            m_error = std::string("mmap of the perf buffer: ") + std::strerror(errno);
            close(m_fd);
            m_fd = -1;
        }
    }
    RunSampler(const RunSampler &) = delete;
    RunSampler &operator=(const RunSampler &) = delete;
    ~RunSampler()
    {
        stop();
        if (m_map)
            munmap(m_map, kPageBytes + kDataBytes);
        if (m_fd >= 0)
            close(m_fd);
    }

    bool available() const { return m_fd >= 0; }
    // Why the sampler is not available.
    const std::string &error() const { return m_error; }
    // True when the kernel allowed only the thread's user-mode time to be sampled.
    bool userOnly() const { return m_userOnly; }

    void start()
    {
        if (!available() || m_reader.joinable())
            return;
        m_stop = false;
        m_reader = std::thread([this] { read(); });
        ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    // Stops sampling and takes what is left in the buffer; the figures are read after.
    void stop()
    {
        if (!m_reader.joinable())
            return;
        ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        m_stop = true;
        m_reader.join();
        drain();
    }

    // The samples' CLOCK_MONOTONIC times in nanoseconds, in order.
    const std::vector<int64_t> &times() const { return m_times; }
    // Those of them taken in user mode: our code, where the others may be the kernel waiting
    // on a processor the host has taken (a lock or timer held by another virtual processor).
    const std::vector<int64_t> &userTimes() const { return m_userTimes; }
    // Samples the kernel dropped because the buffer was full, and times it throttled the event.
    uint64_t lost() const { return m_lost; }
    uint64_t throttled() const { return m_throttled; }

private:
    static constexpr size_t kPageBytes = 4096;
    // 64 pages: 16,384 samples, four seconds of running, drained at least every 50 ms.
    static constexpr size_t kDataBytes = 64 * kPageBytes;

    static int open(perf_event_attr &attr, pid_t threadId)
    {
        return int(syscall(SYS_perf_event_open, &attr, threadId, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }

    void read()
    {
        pollfd watched{m_fd, POLLIN, 0};
        while (!m_stop.load()) {
            const int ready = poll(&watched, 1, 50);
            drain();
            // The thread has ended: nothing more comes, and poll would not wait any more.
            if (ready > 0 && (watched.revents & POLLHUP))
                break;
        }
    }

    // Takes the records between the buffer's tail and head, on the reader thread while
    // sampling runs and on the caller's after.
    void drain()
    {
        auto *meta = static_cast<perf_event_mmap_page *>(m_map);
        const char *data = static_cast<const char *>(m_map) + kPageBytes;
        const uint64_t head = __atomic_load_n(&meta->data_head, __ATOMIC_ACQUIRE);
        uint64_t tail = meta->data_tail;
        while (tail < head) {
            // A record may wrap round the end of the buffer: copied out whole first.
            perf_event_header header{};
            copyOut(data, tail, &header, sizeof header);
            if (header.size < sizeof header)
                break;
            unsigned char record[64] = {};
            copyOut(data, tail, record, std::min<size_t>(header.size, sizeof record));
            uint64_t value = 0;
            if (header.type == PERF_RECORD_SAMPLE && header.size >= sizeof header + 8) {
                std::memcpy(&value, record + sizeof header, 8);
                m_times.push_back(int64_t(value));
                if ((header.misc & PERF_RECORD_MISC_CPUMODE_MASK) == PERF_RECORD_MISC_USER)
                    m_userTimes.push_back(int64_t(value));
            } else if (header.type == PERF_RECORD_LOST && header.size >= sizeof header + 16) {
                std::memcpy(&value, record + sizeof header + 8, 8); // after the event's id
                m_lost += value;
            } else if (header.type == PERF_RECORD_THROTTLE) {
                ++m_throttled;
            }
            tail += header.size;
        }
        __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
    }

    static void copyOut(const char *data, uint64_t at, void *to, size_t bytes)
    {
        const size_t from = size_t(at % kDataBytes);
        const size_t first = std::min(bytes, kDataBytes - from);
        std::memcpy(to, data + from, first);
        std::memcpy(static_cast<char *>(to) + first, data, bytes - first);
    }

    int m_fd = -1;
    void *m_map = nullptr;
    bool m_userOnly = false;
    std::string m_error;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::vector<int64_t> m_times;
    std::vector<int64_t> m_userTimes;
    uint64_t m_lost = 0;
    uint64_t m_throttled = 0;
};

// What a thread's samples tell of its running within [fromNs, toNs].
struct RunFigures {
    double runningMs = 0;      // samples times the period
    double longestRunMs = 0;   // the longest unbroken run, first to last sample plus one period
    int64_t longestRunAtNs = 0; // its first sample, on CLOCK_MONOTONIC
    double mostInWindowMs = 0; // the most running in any window of `windowNs`
    long runsOverWindow = 0;   // unbroken runs longer than the window
};

// Samples at most one and a half periods apart belong to one run: the timer fires a period
// after the last, late by its own latency at most.
inline RunFigures runFigures(const std::vector<int64_t> &times, int64_t fromNs, int64_t toNs,
                             int64_t periodNs = RunSampler::kPeriodNs, int64_t windowNs = 4'000'000)
{
    RunFigures figures;
    const auto begin = std::lower_bound(times.begin(), times.end(), fromNs);
    const auto end = std::upper_bound(begin, times.end(), toNs);
    if (begin == end)
        return figures;
    const double periodMs = double(periodNs) / 1e6;
    figures.runningMs = double(end - begin) * periodMs;
    const auto closeRun = [&](auto first, auto last) {
        const double length = double(*last - *first + periodNs) / 1e6;
        if (length > figures.longestRunMs) {
            figures.longestRunMs = length;
            figures.longestRunAtNs = *first;
        }
        if (length > double(windowNs) / 1e6)
            ++figures.runsOverWindow;
    };
    auto runStart = begin;
    auto windowStart = begin;
    for (auto at = begin; at != end; ++at) {
        if (at != begin && *at - *(at - 1) > periodNs * 3 / 2) {
            closeRun(runStart, at - 1);
            runStart = at;
        }
        while (*at - *windowStart >= windowNs)
            ++windowStart;
        figures.mostInWindowMs = std::max(figures.mostInWindowMs, double(at - windowStart + 1) * periodMs);
    }
    // The timer's latency can fit one sample more into a window than the thread could run in it.
    figures.mostInWindowMs = std::min(figures.mostInWindowMs, double(windowNs) / 1e6);
    closeRun(runStart, end - 1);
    return figures;
}

// The most a thread ran between two of its own marks (the ticks of a timer on its event
// loop): how long the loop was held by its own work, without the time it did not run.
struct HoldFigures {
    double mostRunningMs = 0; // samples between the two ticks times the period
    double gapMs = 0;         // the two ticks' distance by the clock
    int64_t fromNs = 0;       // the first tick, on CLOCK_MONOTONIC
    long overLimit = 0;       // gaps with more running than `limitNs`
};

template<typename Marks>
HoldFigures holdFigures(const std::vector<int64_t> &times, const Marks &marks,
                        int64_t periodNs = RunSampler::kPeriodNs, int64_t limitNs = 4'000'000)
{
    HoldFigures figures;
    auto sample = times.begin();
    for (auto mark = marks.begin(); mark != marks.end() && std::next(mark) != marks.end(); ++mark) {
        const int64_t from = *mark;
        const int64_t to = *std::next(mark);
        while (sample != times.end() && *sample <= from)
            ++sample;
        int64_t count = 0;
        while (sample != times.end() && *sample <= to) {
            ++count;
            ++sample;
        }
        // A sample stands for the period before it, which may begin before the first tick.
        const int64_t running = std::min(count * periodNs, to - from);
        if (double(running) / 1e6 > figures.mostRunningMs) {
            figures.mostRunningMs = double(running) / 1e6;
            figures.gapMs = double(to - from) / 1e6;
            figures.fromNs = from;
        }
        if (running > limitNs)
            ++figures.overLimit;
    }
    return figures;
}
