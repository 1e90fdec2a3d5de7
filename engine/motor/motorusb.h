// motorUsb: the five USB calls the motor needs, behind a seam so tests can stand in for the
// device. OpenNIMotorUsb() is the real one (OpenNI's xnUSB... calls); callers' threads as in
// KinectMotor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <XnUSB.h>

class motorUsb
{
  public:
    virtual ~motorUsb() = default;

    virtual XnStatus Init() = 0;
    // The connection strings of every matching device.
    virtual XnStatus EnumerateDevices(uint16_t vendorId, uint16_t productId,
                                      std::vector<std::string>& paths) = 0;
    virtual XnStatus OpenDeviceByPath(const std::string& path, XN_USB_DEV_HANDLE* device) = 0;
    virtual XnStatus SendControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, uint8_t request,
                                 uint16_t value, uint16_t index, uint8_t* buffer, uint32_t size,
                                 uint32_t timeout) = 0;
    virtual XnStatus CloseDevice(XN_USB_DEV_HANDLE device) = 0;
};

motorUsb& OpenNIMotorUsb();
