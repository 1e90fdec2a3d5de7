/*
 * Samples processor times for the CPU meter: the machine's from the summary line of /proc/stat,
 * this process's from getrusage, both in 100 ns units, plus a monotonic millisecond tick.
 */
#include "cpu/cputimes.h"

#include <cstdio>
#include <sstream>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace cpu
{

namespace
{
constexpr uint64_t UNITS_PER_SECOND = 10000000; // 100 ns

uint64_t FromTimeval(const timeval& t)
{
    // Microseconds times 10 give 100 ns units: 2 s and 500 µs become 20,005,000.
    return uint64_t(t.tv_sec) * UNITS_PER_SECOND + uint64_t(t.tv_usec) * 10;
}
} // namespace

bool ParseSystemTimes(const std::string& procStat, long ticksPerSecond, systemTimes& times)
{
    if (ticksPerSecond <= 0)
        return false;
    std::istringstream lines(procStat);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal (guest time is inside user already)
        uint64_t v[8] = {};
        int read = 0;
        while (read < 8 && fields >> v[read])
            ++read;
        // Fewer than four fields leave idle unknown; any of v[4..7] not read stay zero.
        if (read < 4)
            return false;
        // With 100 ticks per second the scale is 100,000, so 250 ticks become 25,000,000 units
        // (2.5 s).
        const uint64_t scale = UNITS_PER_SECOND / uint64_t(ticksPerSecond);
        // Idle counts iowait too, and kernel includes idle.
        const uint64_t idle = v[3] + v[4];
        times.idle = idle * scale;
        times.kernel = (v[2] + v[5] + v[6] + v[7] + idle) * scale;
        times.user = (v[0] + v[1]) * scale;
        return true;
    }
    return false;
}

bool GetSystemTimes(systemTimes& times)
{
    FILE* file = std::fopen("/proc/stat", "r");
    if (!file)
        return false;
    // The summary line comes first; one read holds it.
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, file);
    std::fclose(file);
    // The terminator at n bounds the text however few bytes fread returned.
    buffer[n] = '\0';
    return ParseSystemTimes(buffer, sysconf(_SC_CLK_TCK), times);
}

bool GetProcessTimes(processTimes& times)
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    times.kernel = FromTimeval(usage.ru_stime);
    times.user = FromTimeval(usage.ru_utime);
    return true;
}

uint32_t GetTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

} // namespace cpu
