/*
 * Drives KinectMotor through fakeUsb, a motorUsb that records every control request and can fail
 * one chosen step, to pin down the order Open needs: USB init, an enumeration by vendor and
 * product, opening the first listed path, a one-byte vendor read, then LED code 1. Later SetTilt
 * and SetLED calls each become one vendor request, with the tilt sent as a 16-bit two's-complement
 * value and only a successful one remembered by Tilt(). The failure cases check which message is
 * printed and that the device is never closed twice, whether Open closes it itself or the
 * destructor does. The last tests use the real OpenNI layer: once with no sensor present, and once
 * with realControlsUsb forwarding each control request to it inside a child process.
 */
#include "motor/kinectmotor.h"

#include <vector>

#include <gtest/gtest.h>

namespace
{
// One recorded control transfer; toHost marks a Receive, and every field is compared so a test can
// match the exact sequence of requests.
struct controlRequest
{
    bool toHost;
    int type;
    int request;
    int value;
    int index;
    uint32_t size;
    uint32_t timeout;
    bool operator==(const controlRequest& o) const
    {
        return toHost == o.toHost && type == o.type && request == o.request && value == o.value &&
               index == o.index && size == o.size && timeout == o.timeout;
    }
};

// Lets gtest print a mismatching request readably when two request vectors differ.
std::ostream& operator<<(std::ostream& os, const controlRequest& r)
{
    return os << "{" << (r.toHost ? "to host" : "to device") << ", type " << r.type << ", request "
              << r.request << ", value " << r.value << ", index " << r.index << ", size " << r.size
              << ", timeout " << r.timeout << "}";
}

// Records every call; failStep makes the named step fail.
class fakeUsb : public motorUsb
{
  public:
    // Which call fails: INIT, ENUMERATE and OPEN fail their own method, while FIRST_READ, LED and
    // TILT fail every control request carrying the matching request code, after it has been
    // recorded.
    enum step
    {
        NONE,
        INIT,
        ENUMERATE,
        OPEN,
        FIRST_READ,
        LED,
        TILT,
    };
    step failStep = NONE;
    // Enumeration returns these paths; Open is expected to take the first, and clearing the list
    // gives a search that finds nothing.
    std::vector<std::string> devices{"045e/02b0@1/7", "045e/02b0@1/8"};
    std::string opened;
    std::vector<controlRequest> requests;
    int closes = 0;
    uint16_t enumeratedVendor = 0, enumeratedProduct = 0;
    // Handed out by OpenDeviceByPath and never dereferenced by the fake; Record and CloseDevice
    // check that every later call passes back this same pointer.
    XnUSBDeviceHandle* handle = reinterpret_cast<XnUSBDeviceHandle*>(0x1234);

    XnStatus Init() override
    {
        return failStep == INIT ? XnStatus(XN_STATUS_USB_INIT_FAILED) : XnStatus(XN_STATUS_OK);
    }
    // The ids asked for are kept before the failure check, so a failing enumeration still shows
    // what was searched for.
    XnStatus EnumerateDevices(XnUInt16 vendor, XnUInt16 product, std::vector<std::string>& paths) override
    {
        enumeratedVendor = vendor;
        enumeratedProduct = product;
        if (failStep == ENUMERATE)
            return XN_STATUS_USB_ENUMERATE_FAILED;
        paths = devices;
        return XN_STATUS_OK;
    }
    XnStatus OpenDeviceByPath(const std::string& path, XN_USB_DEV_HANDLE* device) override
    {
        if (failStep == OPEN)
            return XN_STATUS_USB_DEVICE_OPEN_FAILED;
        opened = path;
        *device = handle;
        return XN_STATUS_OK;
    }
    XnStatus Send(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                  XnUInt16 index, XnUChar*, XnUInt32 size, XnUInt32 timeout) override
    {
        // Sends carry toHost false; the data buffer is not recorded, only its size.
        return Record(device, {false, int(type), request, value, index, size, timeout});
    }
    XnStatus Receive(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                     XnUInt16 index, XnUChar*, XnUInt32 size, XnUInt32* received, XnUInt32 timeout) override
    {
        *received = size;
        // The full size is reported as received, so a read never comes back short.
        return Record(device, {true, int(type), request, value, index, size, timeout});
    }
    // Shared by sends and receives: the request is recorded before its status is chosen, so a
    // failed request still appears in requests.
    XnStatus Record(XN_USB_DEV_HANDLE device, const controlRequest& r)
    {
        EXPECT_EQ(device, handle);
        requests.push_back(r);
        const bool fail = (failStep == FIRST_READ && r.request == MOTOR_READ_REQUEST) ||
                          (failStep == LED && r.request == MOTOR_LED_REQUEST) ||
                          (failStep == TILT && r.request == MOTOR_TILT_REQUEST);
        return fail ? XnStatus(XN_STATUS_USB_CONTROL_SEND_FAILED) : XnStatus(XN_STATUS_OK);
    }
    // Counted so tests can tell whether the device was closed, and how often.
    XnStatus CloseDevice(XN_USB_DEV_HANDLE device) override
    {
        EXPECT_EQ(device, handle);
        ++closes;
        return XN_STATUS_OK;
    }
};

// A vendor request from device to host, one byte.
const controlRequest kFirstRead{true, XN_USB_CONTROL_TYPE_VENDOR, 0x10, 0, 0, 1, 0};
// Value carries the LED code; length and timeout are zero, and the request code is compared as
// given.
controlRequest Led(int code)
{
    return {false, XN_USB_CONTROL_TYPE_VENDOR, 0x06, code, 0, 0, 0};
}
controlRequest Tilt(int value)
{
    return {false, XN_USB_CONTROL_TYPE_VENDOR, 0x31, value, 0, 0, 0};
}

// Opens, checks the request sequence, then lets the motor go out of scope to see the destructor
// close the device once.
TEST(KinectMotor, OpenFindsTheFirstMotorReadsOnceAndShowsLedOne)
{
    fakeUsb usb;
    {
        KinectMotor motor(usb);
        ASSERT_TRUE(motor.Open());
        EXPECT_TRUE(motor.IsOpen());
        EXPECT_EQ(usb.enumeratedVendor, 0x045E);
        EXPECT_EQ(usb.enumeratedProduct, 0x02B0);
        EXPECT_EQ(usb.opened, "045e/02b0@1/7");
        EXPECT_EQ(usb.requests, (std::vector<controlRequest>{kFirstRead, Led(1)}));
        EXPECT_EQ(usb.closes, 0);
    }
    EXPECT_EQ(usb.closes, 1) << "the destructor closes the device";
}

// -10 reaches the device as 65536 - 10 = 65526, that is 0xFFF6, while 27 goes unchanged.
TEST(KinectMotor, TiltTravelsAsSixteenBitTwosComplement)
{
    fakeUsb usb;
    KinectMotor motor(usb);
    ASSERT_TRUE(motor.Open());
    usb.requests.clear();
    EXPECT_TRUE(motor.SetTilt(-10));
    EXPECT_TRUE(motor.SetTilt(27));
    EXPECT_TRUE(motor.SetLED(6));
    EXPECT_EQ(usb.requests, (std::vector<controlRequest>{Tilt(0xFFF6), Tilt(27), Led(6)}));
    // Tilt() reports the last value sent as a signed number, not the 16-bit form on the wire.
    EXPECT_EQ(motor.Tilt(), 27);
}

TEST(KinectMotor, FailedTiltKeepsTheLastTiltSent)
{
    fakeUsb usb;
    KinectMotor motor(usb);
    ASSERT_TRUE(motor.Open());
    ASSERT_TRUE(motor.SetTilt(-5));
    usb.failStep = fakeUsb::TILT;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(motor.SetTilt(20));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("xnUSBSendControl failed"), std::string::npos) << out;
    // The failed 20 was recorded by the fake but not remembered by the motor, so Tilt() still
    // gives -5.
    EXPECT_EQ(motor.Tilt(), -5);
    usb.failStep = fakeUsb::LED;
    EXPECT_FALSE(motor.SetLED(2));
}

TEST(KinectMotor, EveryOpenFailureReportsAndLeavesTheDeviceClosed)
{
    struct Case
    {
        fakeUsb::step fail;
        bool emptyList;
        const char* message;
        int closes;
    };
    // closes is 0 for failures up to and including opening the path, since nothing is open yet,
    // and 1 when the read or the LED request fails after the device was opened.
    const Case cases[] = {
        {fakeUsb::INIT, false, "xnUSBInit failed", 0},
        {fakeUsb::ENUMERATE, false, "xnUSBEnumerateDevices failed", 0},
        {fakeUsb::NONE, true, "xnUSBOpenDeviceByPath failed", 0},
        {fakeUsb::OPEN, false, "xnUSBOpenDeviceByPath failed", 0},
        {fakeUsb::FIRST_READ, false, "xnUSBSendControl failed", 1},
        {fakeUsb::LED, false, "xnUSBSendControl failed", 1},
    };
    for (const Case& c : cases)
    {
        fakeUsb usb;
        usb.failStep = c.fail;
        if (c.emptyList)
            usb.devices.clear();
        {
            KinectMotor motor(usb);
            testing::internal::CaptureStdout();
            EXPECT_FALSE(motor.Open()) << c.message;
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_FALSE(motor.IsOpen());
            EXPECT_EQ(usb.closes, c.closes) << c.message;
        }
        // After the motor is destroyed the count is unchanged, so the destructor does not close
        // again a device Open already closed or never opened.
        EXPECT_EQ(usb.closes, c.closes) << "nothing closed twice: " << c.message;
    }
}

// The seam refuses what OpenNI's layer refuses, so no stand-in can hide a request that a real
// device would never see.
TEST(KinectMotor, StandInsRefuseWhatOpenNIRefuses)
{
    fakeUsb usb;
    XnUChar byte[1] = {0};
    XnUInt32 received = 0;
    // Called on the seam directly: a raw type of 0xC0 and a receive of zero bytes are refused with
    // OpenNI's own statuses.
    EXPECT_EQ(usb.SendControl(usb.handle, XnUSBControlType(0xC0), 0x10, 0, 0, byte, 1, 0),
              XnStatus(XN_STATUS_USB_WRONG_CONTROL_TYPE));
    EXPECT_EQ(usb.ReceiveControl(usb.handle, XnUSBControlType(0xC0), 0x10, 0, 0, byte, 1, &received, 0),
              XnStatus(XN_STATUS_USB_WRONG_CONTROL_TYPE));
    EXPECT_EQ(usb.ReceiveControl(usb.handle, XN_USB_CONTROL_TYPE_VENDOR, 0x10, 0, 0, byte, 0, &received, 0),
              XnStatus(XN_STATUS_USB_BUFFER_TOO_SMALL));
    // None of the refused calls reached Send or Receive, so nothing was recorded.
    EXPECT_TRUE(usb.requests.empty());
}

// Each open gets as far as the device search: the USB layer, initialised by the first, is
// ready for the second (a window opened again in one process).
TEST(KinectMotor, WithoutASensorTheRealLayerFindsNoMotor)
{
    // Two runs in one process, so the second Open must get past init although the first already
    // set up the layer.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        KinectMotor motor;
        testing::internal::CaptureStdout();
        const bool opened = motor.Open();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(opened);
        // Open may fail at the device search or at opening, but never at init.
        EXPECT_EQ(console.find("xnUSBInit failed"), std::string::npos) << attempt << ": " << console;
    }
}
} // namespace

namespace
{
// The real layer's control calls with a stand-in device found and opened. OpenNI checks a
// request's arguments before it touches the device: a refused request comes back at once, an
// accepted one reaches the stand-in (which no device backs, so the process may not survive it).
class realControlsUsb : public fakeUsb
{
  public:
    // The status the real layer returned for each forwarded request, in order.
    std::vector<XnStatus> statuses;

  protected:
    XnStatus Send(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                  XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32 timeout) override
    {
        // Forwards to OpenNIMotorUsb's checked control call with the handle the fake handed out.
        statuses.push_back(
            OpenNIMotorUsb().SendControl(device, type, request, value, index, buffer, size, timeout));
        return statuses.back();
    }
    XnStatus Receive(XN_USB_DEV_HANDLE device, XnUSBControlType type, XnUInt8 request, XnUInt16 value,
                     XnUInt16 index, XnUChar* buffer, XnUInt32 size, XnUInt32* received,
                     XnUInt32 timeout) override
    {
        statuses.push_back(OpenNIMotorUsb().ReceiveControl(device, type, request, value, index, buffer, size,
                                                           received, timeout));
        return statuses.back();
    }
};

TEST(KinectMotorDeathTest, TheRealLayerPassesTheFirstReadOnToTheDevice)
{
    // Static and zeroed, so the handle points at readable memory for as long as the child runs.
    static void* noDevice[8] = {};
    // Runs in a child process that exits 3 only if the real layer refused a request with
    // WRONG_CONTROL_TYPE; exit 0 or a crash both pass, and the empty pattern accepts any stderr.
    EXPECT_EXIT(
        {
            realControlsUsb usb;
            usb.handle = reinterpret_cast<XN_USB_DEV_HANDLE>(noDevice);
            OpenNIMotorUsb().Init();
            KinectMotor motor(usb);
            motor.Open();
            for (XnStatus s : usb.statuses)
                if (s == XN_STATUS_USB_WRONG_CONTROL_TYPE)
                    _exit(3);
            _exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 3); }, "");
}
} // namespace
