// perfTimer: seconds between successive calls, on a monotonic nanosecond clock, with a
// millisecond-clock fallback for hosts without a fine clock. Not thread-safe: one timer per user.
#pragma once

#include <cstdint>

// Where the timer reads time; the default is the host's clocks. Tests supply their own.
struct perfTimerClock
{
    // Ticks per second of the fine counter, or 0 when the host has none.
    int64_t (*frequency)();
    int64_t (*counter)();
    // A 32-bit millisecond clock that wraps.
    uint32_t (*milliseconds)();
};

const perfTimerClock& SystemTimerClock();

class perfTimer
{
public:
    perfTimer();
    explicit perfTimer(const perfTimerClock& clock);

    // Seconds since the previous call (or construction); restarts the measurement.
    double Elapsed();

    bool IsHighResolution() const { return highResolution; }

private:
    int64_t Now() const;

    bool highResolution;
    int64_t lastCount;
    double period;
    perfTimerClock clock;
};
