// The processor times the CPU meter samples: the whole machine's (all processors, idle time
// included in the kernel time), this process's, and a wrapping millisecond tick. Times are in
// 100-nanosecond units. Any thread; each call reads the system afresh.
#pragma once

#include <cstdint>
#include <string>

namespace cpu
{

struct systemTimes
{
    uint64_t idle = 0;
    uint64_t kernel = 0; // idle included
    uint64_t user = 0;
};

struct processTimes
{
    uint64_t kernel = 0;
    uint64_t user = 0;
};

// The summary "cpu" line of /proc/stat, whose fields count clock ticks of ticksPerSecond.
// False when the text holds no such line.
bool ParseSystemTimes(const std::string& procStat, long ticksPerSecond, systemTimes& times);

bool GetSystemTimes(systemTimes& times);
bool GetProcessTimes(processTimes& times);
// Milliseconds of a monotonic clock, truncated to 32 bits (wraps after about 49.7 days).
uint32_t GetTickCount();

} // namespace cpu
