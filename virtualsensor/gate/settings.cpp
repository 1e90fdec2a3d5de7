/*
 * Builds a Settings from environment variables, starting from the defaults in Settings. An unset
 * variable keeps its default. An unrecognised value also keeps the default, and for the scenario,
 * clock pace and pose variables a line is printed to stderr.
 */
#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vsensor
{

Settings readSettings()
{
    Settings s;
    if (const char* gate = std::getenv("DC_VSENSOR"))
    {
        const std::string g = gate;
        // Any other value, "auto" among them, leaves the gate at Auto without a message.
        if (g == "on" || g == "1")
            s.gate = GateMode::ForceOn;
        else if (g == "off" || g == "0")
            s.gate = GateMode::ForceOff;
    }
    if (const char* name = std::getenv("DC_VSENSOR_SCENARIO"))
    {
        if (const auto id = scenarioFromName(name))
            s.scenario = *id;
        else
            std::fprintf(stderr, "Virtual sensor: unknown scenario \"%s\", using \"loop\"\n", name);
    }
    if (const char* speed = std::getenv("DC_VSENSOR_CLOCK_SPEED"))
    {
        char* end = nullptr;
        const double v = std::strtod(speed, &end);
        // Rejects text with no leading number, such as "fast", as well as zero and negative
        // values; trailing text is ignored, so "2x" gives 2.
        if (end != speed && v > 0)
            s.clockSpeed = v;
    }
    if (const char* pace = std::getenv("DC_VSENSOR_CLOCK"))
    {
        const std::string v = pace;
        // "realtime" is accepted by leaving the default in place; anything else prints the
        // warning.
        if (v == "delivered")
            s.clockPace = ClockPace::Delivered;
        else if (v != "realtime")
            std::fprintf(stderr,
                         "Virtual sensor: DC_VSENSOR_CLOCK \"%s\" is neither realtime nor delivered, using "
                         "\"realtime\"\n",
                         pace);
    }
    if (const char* pose = std::getenv("DC_VSENSOR_POSE"))
    {
        const std::string v = pose;
        if (v == "off" || v == "0")
            s.poseForCalibration = false;
        else if (v != "on" && v != "1")
            std::fprintf(
                stderr, "Virtual sensor: DC_VSENSOR_POSE \"%s\" is neither on nor off, using \"on\"\n", pose);
    }
    return s;
}

} // namespace vsensor
