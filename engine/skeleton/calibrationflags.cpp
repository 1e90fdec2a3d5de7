/*
 * Both calibration events start cleared, until a callback sets them.
 */
#include "skeleton/calibrationflags.h"

std::atomic<bool> calibrationStored{false};
std::atomic<bool> calibrationReused{false};
