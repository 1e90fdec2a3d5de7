// Decides whether the virtual nodes are offered: OpenNI has no priority between vendors,
// so the virtual device steps aside while a real sensor is connected. Called from node
// enumeration on the client's thread.
#pragma once

#include "settings.h"

namespace vsensor
{

// True when a PrimeSense or Kinect camera is on USB (checked with OpenNI's USB calls).
bool realSensorConnected();

// True when the virtual nodes should be offered under these settings.
bool virtualSensorOffered(const Settings& settings);

} // namespace vsensor
