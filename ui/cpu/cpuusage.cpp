/*
 * Turns two samples of the system's and this process's kernel and user times into the process's
 * percentage of all processor time, and caches it between samples. The times come through a
 * replaceable source.
 */
#include "cpu/cpuusage.h"

const cpuTimesSource& SystemCpuTimes()
{
    static const cpuTimesSource source{cpu::GetSystemTimes, cpu::GetProcessTimes, cpu::GetTickCount};
    return source;
}

cpuUsage::cpuUsage() : cpuUsage(SystemCpuTimes()) {}

cpuUsage::cpuUsage(const cpuTimesSource& source) : source(source) {}

int16_t cpuUsage::GetUsage()
{
    int16_t result = usage;
    // Only a caller that finds no other call inside the sampling section samples; a nested or
    // concurrent caller returns the cached value.
    if (reentryCount.fetch_add(1) + 1 == 1)
    {
        // The 32-bit tick zero-extended: a tick that wrapped below lastTick counts as due.
        const uint64_t now = source.tickCount();
        cpu::systemTimes system;
        cpu::processTimes process;
        // If fewer than 100 ticks have passed, or either read fails, nothing is updated and the
        // cached value is returned.
        if (now - lastTick > 100 && source.systemTimes(system) && source.processTimes(process))
        {
            // The first sample only records the baseline, so usage stays -1. Later, 50 process
            // ticks out of 200 system ticks gives 25.
            if (lastTick != 0)
            {
                const uint64_t systemTime =
                    (system.user - prevSystemUser) + (system.kernel - prevSystemKernel);
                const uint64_t processTime =
                    (process.user - prevProcessUser) + (process.kernel - prevProcessKernel);
                // Zero elapsed system time keeps the previous percentage instead of dividing by
                // zero.
                if (systemTime != 0)
                    usage = int16_t(double(processTime) * 100.0 / double(systemTime));
            }
            prevSystemKernel = system.kernel;
            prevSystemUser = system.user;
            prevProcessKernel = process.kernel;
            prevProcessUser = process.user;
            lastTick = now;
            result = usage;
        }
    }
    reentryCount.fetch_sub(1);
    return result;
}
