// The user-tracking switches the window sets (at start-up and whenever its settings change)
// and the user events read on the capture thread. Whole-value atomic access.
#pragma once

#include <atomic>

extern std::atomic<bool> doSounds;          // sound cues on
extern std::atomic<bool> reuseCalibData;    // one stored calibration serves every later user
extern std::atomic<bool> saveLoadCalibData; // the stored calibration lives in the file, not slot 0

// The stored calibration's file, in the working folder.
constexpr const char* USER_CALIBRATION_FILE = "user_calibration";
