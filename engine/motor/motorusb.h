// motorUsb: the USB calls the motor needs, behind a seam so tests can stand in for the device.
// OpenNIMotorUsb() is the real one (OpenNI's xnUSB... calls); callers' threads as in KinectMotor.
// The control calls take OpenNI's own types and refuse what OpenNI refuses, so a stand-in
// cannot accept a request that the real layer would turn down.
#pragma once

#include <string>
#include <vector>

#include <XnUSB.h>

class motorUsb
{
  public:
    virtual ~motorUsb() = default;

    virtual XnStatus Init() = 0;
    // The connection strings of every matching device.
    virtual XnStatus EnumerateDevices(XnUInt16 vendorId, XnUInt16 productId,
                                      std::vector<std::string>& paths) = 0;
    virtual XnStatus OpenDeviceByPath(const std::string& path, XN_USB_DEV_HANDLE* device) = 0;
    virtual XnStatus CloseDevice(XN_USB_DEV_HANDLE device) = 0;

    // Host to device.
    XnStatus SendControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                         XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32 timeout);
    // Device to host; size must be at least 1.
    XnStatus ReceiveControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                            XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32* received,
                            XnUInt32 timeout);

  protected:
    // Called only with arguments that passed OpenNI's checks.
    virtual XnStatus Send(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                          XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32 timeout) = 0;
    virtual XnStatus Receive(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                             XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32* received,
                             XnUInt32 timeout) = 0;
};

motorUsb& OpenNIMotorUsb();
