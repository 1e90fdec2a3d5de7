// Run-time settings of the virtual sensor, read from the environment once per device:
//   DC_VSENSOR             "on" offers the nodes always, "off" never, unset/"auto" only
//                          when no real sensor is on USB
//   DC_VSENSOR_SCENARIO    "loop" (default), "course", "two", "calibfail", "crowd", "empty"
//   DC_VSENSOR_CLOCK_SPEED scene clock rate as a multiple of 30 fps (default 1)
//   DC_VSENSOR_CLOCK       "realtime" (default): a slow client skips frames; "delivered":
//                          the next frame waits until the client has taken the last one
//   DC_VSENSOR_POSE        "on" (default): calibration needs the Psi pose; "off": a
//                          calibration request alone calibrates a user who stays in view
// Plain functions; safe from any thread.
#pragma once

#include "../scene/scenario.h"
#include "../scene/sceneclock.h"

namespace vsensor
{

enum class GateMode
{
    Auto,
    ForceOn,
    ForceOff
};

struct Settings
{
    GateMode gate = GateMode::Auto;
    ScenarioId scenario = ScenarioId::Loop;
    double clockSpeed = 1.0;
    ClockPace clockPace = ClockPace::RealTime;
    bool poseForCalibration = true;
};

Settings readSettings();

} // namespace vsensor
