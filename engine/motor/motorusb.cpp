/*
 * Wraps OpenNI's xnUSB calls behind motorUsb. The public SendControl and ReceiveControl check the
 * control type and the buffers first, and only then call the protected Send or Receive. That way
 * the OpenNI layer and a test layer turn down the same requests. EnumerateDevices copies the
 * connection strings into std::string and frees OpenNI's list, so callers hold nothing of
 * OpenNI's.
 */
#include "motor/motorusb.h"

namespace
{
// OpenNI's USB layer knows only its three control types; it picks the direction itself.
bool KnownControlType(XnUSBControlType type)
{
    // Any other value cast into the enum gets XN_STATUS_USB_WRONG_CONTROL_TYPE before any OpenNI
    // call.
    return type == XN_USB_CONTROL_TYPE_STANDARD || type == XN_USB_CONTROL_TYPE_CLASS ||
           type == XN_USB_CONTROL_TYPE_VENDOR;
}

class openNIMotorUsb : public motorUsb
{
  public:
    // The USB layer is initialised once per process and never shut down: a second motor (a
    // window opened again, or a sensor module that got there first) finds it ready.
    XnStatus Init() override
    {
        const XnStatus status = xnUSBInit();
        // A second Init finds the layer already initialised, and that counts as success.
        return status == XN_STATUS_USB_ALREADY_INIT ? XnStatus(XN_STATUS_OK) : status;
    }

    XnStatus EnumerateDevices(XnUInt16 vendorId, XnUInt16 productId, std::vector<std::string>& paths) override
    {
        const XnUSBConnectionString* list = nullptr;
        XnUInt32 count = 0;
        const XnStatus status = xnUSBEnumerateDevices(vendorId, productId, &list, &count);
        // Cleared first, so a failed enumeration leaves an empty list rather than old paths.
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
        // At most one less than the buffer's size is copied, so the zero-initialised last byte
        // keeps the string terminated; a longer path is cut short.
        path.copy(connection, sizeof(connection) - 1);
        return xnUSBOpenDeviceByPath(connection, device);
    }

    XnStatus CloseDevice(XN_USB_DEV_HANDLE device) override { return xnUSBCloseDevice(device); }

  protected:
    XnStatus Send(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                  XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32 timeout) override
    {
        return xnUSBSendControl(device, type, request, value, index, buffer, size, timeout);
    }

    XnStatus Receive(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                     XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32* received,
                     XnUInt32 timeout) override
    {
        return xnUSBReceiveControl(device, type, request, value, index, buffer, size, received, timeout);
    }
};
} // namespace

XnStatus motorUsb::SendControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request,
                               XnUInt16 value, XnUInt16 index, XnUChar* buffer, XnUInt32 size,
                               XnUInt32 timeout)
{
    if (!KnownControlType(type))
        return XN_STATUS_USB_WRONG_CONTROL_TYPE;
    // A send with no data may pass a null buffer; a send with a size needs one.
    if (size != 0 && buffer == nullptr)
        return XN_STATUS_NULL_INPUT_PTR;
    return Send(device, type, request, value, index, buffer, size, timeout);
}

XnStatus motorUsb::ReceiveControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request,
                                  XnUInt16 value, XnUInt16 index, XnUChar* buffer, XnUInt32 size,
                                  XnUInt32* received, XnUInt32 timeout)
{
    if (!KnownControlType(type))
        return XN_STATUS_USB_WRONG_CONTROL_TYPE;
    if (buffer == nullptr || received == nullptr)
        return XN_STATUS_NULL_OUTPUT_PTR;
    // A receive must have room for at least one byte, so a size of zero is refused even when both
    // pointers are given.
    if (size == 0)
        return XN_STATUS_USB_BUFFER_TOO_SMALL;
    return Receive(device, type, request, value, index, buffer, size, received, timeout);
}

motorUsb& OpenNIMotorUsb()
{
    // A function-local static, built on the first call and shared by every motor in the process.
    static openNIMotorUsb usb;
    return usb;
}
