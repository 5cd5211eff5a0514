#include "process_clock.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

double millisecondsSinceProcessStart()
{
    std::FILE *file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1;
    char line[4096] = {};
    const std::size_t length = std::fread(line, 1, sizeof(line) - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
    const char *rest = std::strrchr(line, ')');
    if (!rest)
        return -1;
    unsigned long long startTicks = 0;
    // Fields 3 to 21, then the start time (field 22).
    if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &startTicks) != 1)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + now.tv_nsec / 1e9 - double(startTicks) / ticksPerSecond) * 1000.0;
}
