/*
 * Drives the motor through the motorUsb layer. Open initialises USB, opens the first matching
 * device, does one read and shows LED code 1, and closes the device again if the read or the LED
 * fails. SetTilt and SetLED both go through Send, which refuses while the motor is closed. The
 * atomic isOpen flag is the state that Open, Close and Send share.
 */
#include "motor/kinectmotor.h"

KinectMotor::KinectMotor() : usb(OpenNIMotorUsb()) {}

KinectMotor::KinectMotor(motorUsb& usb) : usb(usb) {}

KinectMotor::~KinectMotor()
{
    Close();
}

bool KinectMotor::Open()
{
    XnStatus status = usb.Init();
    if (status != XN_STATUS_OK)
    {
        xnPrintError(status, "xnUSBInit failed");
        return false;
    }
    std::vector<std::string> paths;
    status = usb.EnumerateDevices(MOTOR_VENDOR_ID, MOTOR_PRODUCT_ID, paths);
    if (status != XN_STATUS_OK)
    {
        xnPrintError(status, "xnUSBEnumerateDevices failed");
        return false;
    }
    // No device: nothing to open (the list is never indexed when empty).
    status = paths.empty() ? XnStatus(XN_STATUS_USB_DEVICE_NOT_FOUND)
                           : usb.OpenDeviceByPath(paths.front(), &device);
    if (status != XN_STATUS_OK)
    {
        xnPrintError(status, "xnUSBOpenDeviceByPath failed");
        return false;
    }
    // Set before the read and the LED so that Close, called when either fails, really closes the
    // device.
    isOpen = true;

    XnUChar reply[1] = {0};
    XnUInt32 received = 0;
    status = usb.ReceiveControl(device, MOTOR_CONTROL_TYPE, MOTOR_READ_REQUEST, 0, 0, reply, sizeof(reply),
                                &received, 0);
    if (status != XN_STATUS_OK)
    {
        xnPrintError(status, "xnUSBSendControl failed");
        Close();
        return false;
    }
    if (!SetLED(1))
    {
        Close();
        return false;
    }
    return true;
}

void KinectMotor::Close()
{
    // The exchange lets Close run more than once: a failed Open and then the destructor may both
    // call it, and only the first call closes the device.
    if (isOpen.exchange(false))
        usb.CloseDevice(device);
}

bool KinectMotor::Send(uint8_t request, uint16_t value)
{
    if (!isOpen.load())
    {
        xnPrintError(XN_STATUS_USB_DEVICE_NOT_FOUND, "xnUSBSendControl failed");
        return false;
    }
    const XnStatus status = usb.SendControl(device, MOTOR_CONTROL_TYPE, request, value, 0, nullptr, 0, 0);
    if (status != XN_STATUS_OK)
    {
        xnPrintError(status, "xnUSBSendControl failed");
        return false;
    }
    return true;
}

bool KinectMotor::SetTilt(int value)
{
    // Negative tilts travel as their 16-bit two's complement.
    if (!Send(MOTOR_TILT_REQUEST, uint16_t(value)))
        return false;
    // Stored only after the request succeeds, so Tilt keeps the last tilt the device accepted.
    tilt = value;
    return true;
}

bool KinectMotor::SetLED(int code)
{
    return Send(MOTOR_LED_REQUEST, uint16_t(code));
}
