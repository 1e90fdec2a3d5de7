// The two calibration events that reach the skeleton solver: set by the user callbacks on the
// capture thread when a calibration was just stored or just reused, cleared by the solver once the
// BVH offsets file has been written or read. Whole-value atomic access, relaxed ordering.
#pragma once

#include <atomic>

extern std::atomic<bool> calibrationStored;
extern std::atomic<bool> calibrationReused;
