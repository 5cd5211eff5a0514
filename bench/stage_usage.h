#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// What a stage of work cost the process besides its time (Linux): the minor page faults it
// took (each first touch of a fresh page is one) and the peak resident memory while it ran.
// Starting a stage resets the process's peak to what is resident now, so each stage's peak is
// its own.
class StageUsage {
public:
    StageUsage() { restart(); }

    void restart()
    {
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "5", 1); // resets VmHWM to VmRSS
            ::close(fd);
        }
        m_faults = minorFaults();
    }

    long faults() const { return minorFaults() - m_faults; }
    double peakMb() const { return double(statusKb("VmHWM:")) * 1024.0 / 1e6; }

    // "N faults, peak M MB", for a printed line.
    std::string describe() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "%ld faults, peak RSS %.1f MB", faults(), peakMb());
        return text;
    }

    static long minorFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }
    static double residentMb() { return double(statusKb("VmRSS:")) * 1024.0 / 1e6; }

private:
    static long statusKb(const char *field)
    {
        const int fd = ::open("/proc/self/status", O_RDONLY);
        if (fd < 0)
            return 0;
        char text[8192];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            return 0;
        text[got] = 0;
        const char *at = std::strstr(text, field);
        return at ? std::strtol(at + std::strlen(field), nullptr, 10) : 0;
    }

    long m_faults = 0;
};
