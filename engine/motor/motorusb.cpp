#include "motor/motorusb.h"

namespace
{
class openNIMotorUsb : public motorUsb
{
  public:
    XnStatus Init() override { return xnUSBInit(); }

    XnStatus EnumerateDevices(uint16_t vendorId, uint16_t productId, std::vector<std::string>& paths) override
    {
        const XnUSBConnectionString* list = nullptr;
        XnUInt32 count = 0;
        const XnStatus status = xnUSBEnumerateDevices(vendorId, productId, &list, &count);
        paths.clear();
        if (status != XN_STATUS_OK)
            return status;
        for (XnUInt32 i = 0; i < count; ++i)
            paths.emplace_back(list[i]);
        if (list)
            xnUSBFreeDevicesList(list);
        return status;
    }

    XnStatus OpenDeviceByPath(const std::string& path, XN_USB_DEV_HANDLE* device) override
    {
        XnUSBConnectionString connection = {};
        path.copy(connection, sizeof(connection) - 1);
        return xnUSBOpenDeviceByPath(connection, device);
    }

    XnStatus SendControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, uint8_t request, uint16_t value,
                         uint16_t index, uint8_t* buffer, uint32_t size, uint32_t timeout) override
    {
        return xnUSBSendControl(device, type, request, value, index, buffer, size, timeout);
    }

    XnStatus CloseDevice(XN_USB_DEV_HANDLE device) override { return xnUSBCloseDevice(device); }
};
} // namespace

motorUsb& OpenNIMotorUsb()
{
    static openNIMotorUsb usb;
    return usb;
}
