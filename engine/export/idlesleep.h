// How long an idle exporter sleeps between polls for a maximum continuous capture rate; the
// rate limits how soon a request is taken up. Pure, any thread.
#pragma once

#include <atomic>

// The slowest rate the rate's spin box offers above 0 (one decimal).
constexpr double SLOWEST_CONTINUOUS_FPS = 0.1;

// 5 ms at 30 fps or more, else 1000 / fps truncated (at most INT_MAX); a rate of 0 (or below)
// is the slowest rate.
int IdleSleepMilliseconds(double maxContinuousFPS);

// Sleeps that long in short slices, returning early once quit is set.
void IdleSleep(double maxContinuousFPS, const std::atomic<bool>& quit);
