// cpuUsage: the share of the machine's processor time this process uses, in percent, for the
// "CPU/FPS/Tilt" read-out. Samples at most every 100 ms and returns the cached value between
// samples. The GUI thread calls it; a call that arrives while another samples gets the cached
// value at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "cpu/cputimes.h"

// Where the meter reads its times; the default is the host's. Tests supply their own.
struct cpuTimesSource
{
    bool (*systemTimes)(cpu::systemTimes&);
    bool (*processTimes)(cpu::processTimes&);
    uint32_t (*tickCount)();
};

const cpuTimesSource& SystemCpuTimes();

class cpuUsage
{
  public:
    cpuUsage();
    explicit cpuUsage(const cpuTimesSource& source);

    // Percent of all processors' time since the previous sample; -1 before the first result.
    int16_t GetUsage();

  private:
    cpuTimesSource source;
    uint64_t prevSystemKernel = 0;
    uint64_t prevSystemUser = 0;
    uint64_t prevProcessKernel = 0;
    uint64_t prevProcessUser = 0;
    int16_t usage = -1;
    uint64_t lastTick = 0; // 0: never sampled
    std::atomic<int32_t> reentryCount{0};
};
