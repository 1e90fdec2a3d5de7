/*
 * Decides whether the virtual nodes are offered by combining the gate setting with a USB scan for
 * a fixed list of vendor and product IDs. Each scan opens and closes OpenNI's USB layer on its
 * own.
 */
#include "sensorgate.h"

#include <XnUSB.h>

namespace vsensor
{
namespace
{

struct UsbId
{
    XnUInt16 vendor, product;
};

// Depth cameras that OpenNI's real drivers serve.
constexpr UsbId kRealSensors[] = {
    {0x045E, 0x02AE}, // Kinect camera
    {0x045E, 0x02BF}, // Kinect for Windows camera
    {0x1D27, 0x0600}, // PrimeSense reference designs
    {0x1D27, 0x0601},
    {0x1D27, 0x0609},
};

} // namespace

bool realSensorConnected()
{
    // If the USB layer cannot start, no real sensor is assumed, so Auto mode offers the virtual
    // sensor.
    if (xnUSBInit() != XN_STATUS_OK)
        return false;
    bool found = false;
    for (const UsbId& id : kRealSensors)
    {
        const XnUSBConnectionString* paths = nullptr;
        XnUInt32 count = 0;
        if (xnUSBEnumerateDevices(id.vendor, id.product, &paths, &count) == XN_STATUS_OK)
        {
            // The loop still visits the remaining IDs after a match, freeing each device list it
            // receives.
            found = found || count > 0;
            if (paths != nullptr)
                xnUSBFreeDevicesList(paths);
        }
    }
    xnUSBShutdown();
    return found;
}

bool virtualSensorOffered(const Settings& settings)
{
    switch (settings.gate)
    {
    case GateMode::ForceOn:
        return true;
    case GateMode::ForceOff:
        return false;
    case GateMode::Auto:
        break;
    }
    // Only Auto reaches this point.
    return !realSensorConnected();
}

} // namespace vsensor
