/*
 * Start values of the switches: sounds and reuse on, file storage off.
 */
#include "capture/usertrackingswitches.h"

std::atomic<bool> doSounds{true};
std::atomic<bool> reuseCalibData{true};
std::atomic<bool> saveLoadCalibData{false};
