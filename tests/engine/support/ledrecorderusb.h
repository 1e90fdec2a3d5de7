// ledRecorderUsb: a stand-in for the sensor's motor that is always there, takes every request
// and remembers every LED code it was sent (on the capture thread).
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "motor/kinectmotor.h"
#include "motor/motorusb.h"

class ledRecorderUsb : public motorUsb
{
  public:
    XnStatus Init() override { return XN_STATUS_OK; }
    XnStatus EnumerateDevices(uint16_t, uint16_t, std::vector<std::string>& paths) override
    {
        paths = {"motor"};
        return XN_STATUS_OK;
    }
    XnStatus OpenDeviceByPath(const std::string&, XN_USB_DEV_HANDLE* device) override
    {
        *device = reinterpret_cast<XN_USB_DEV_HANDLE>(this);
        return XN_STATUS_OK;
    }
    XnStatus CloseDevice(XN_USB_DEV_HANDLE) override { return XN_STATUS_OK; }

    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
    // The loop sends only the newest code at each pass, so two events in one frame (common
    // when the frame is slow) send one code: repeats are not counted.
    std::vector<int> DistinctCodes()
    {
        std::vector<int> distinct = Codes();
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        return distinct;
    }

  protected:
    XnStatus Send(XN_USB_DEV_HANDLE, XnUSBControlType, XnUInt8 request, XnUInt16 value, XnUInt16, XnUChar*,
                  XnUInt32, XnUInt32) override
    {
        if (request == MOTOR_LED_REQUEST)
        {
            std::lock_guard<std::mutex> lock(mutex);
            codes.push_back(value);
        }
        return XN_STATUS_OK;
    }
    XnStatus Receive(XN_USB_DEV_HANDLE, XnUSBControlType, XnUInt8, XnUInt16, XnUInt16, XnUChar*,
                     XnUInt32 size, XnUInt32* received, XnUInt32) override
    {
        *received = size;
        return XN_STATUS_OK;
    }

  private:
    std::mutex mutex;
    std::vector<int> codes;
};
