/*
 * Turns clock readings into seconds: the constructor asks the clock for a frequency once, takes
 * the fine counter when it reports one and the millisecond clock otherwise, and fixes the seconds
 * per tick; Elapsed reads that same source, subtracts the previous reading and keeps the new one
 * as the next start.
 */
#include "core/perftimer.h"

#include <cstdio>
#include <ctime>

namespace
{
int64_t MonotonicFrequency()
{
    timespec res{};
    // A clock coarser than a microsecond does not count as fine.
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0 || res.tv_sec != 0 || res.tv_nsec > 1000)
        return 0;
    // The counter below is in nanoseconds, so the period becomes 1e-9 s.
    return 1000000000;
}

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t Milliseconds()
{
    // Truncation to 32 bits wraps every 2^32 ms, about 49.7 days.
    return uint32_t(MonotonicNanoseconds() / 1000000);
}
} // namespace

const perfTimerClock& SystemTimerClock()
{
    static const perfTimerClock clock{MonotonicFrequency, MonotonicNanoseconds, Milliseconds};
    return clock;
}

perfTimer::perfTimer() : perfTimer(SystemTimerClock()) {}

perfTimer::perfTimer(const perfTimerClock& source) : clock(source)
{
    const int64_t frequency = clock.frequency();
    highResolution = frequency > 0;
    if (highResolution)
    {
        period = 1.0 / double(frequency);
    }
    else
    {
        period = 0.001;
        printf("High performance timer not supported on this system, using regular");
    }
    lastCount = Now();
}

int64_t perfTimer::Now() const
{
    // The millisecond reading is zero-extended, so a wrap gives a negative interval.
    return highResolution ? clock.counter() : int64_t(clock.milliseconds());
}

double perfTimer::Elapsed()
{
    const int64_t now = Now();
    const int64_t ticks = now - lastCount;
    lastCount = now;
    // Fallback example: readings 1000 then 2500 give 1500 ticks times 0.001, that is 1.5 s.
    return double(ticks) * period;
}
