#include "motor/kinectmotor.h"

#include <vector>

#include <gtest/gtest.h>

namespace
{
struct controlRequest
{
    int type;
    int request;
    int value;
    int index;
    uint32_t size;
    uint32_t timeout;
    bool operator==(const controlRequest& o) const
    {
        return type == o.type && request == o.request && value == o.value && index == o.index &&
               size == o.size && timeout == o.timeout;
    }
};

std::ostream& operator<<(std::ostream& os, const controlRequest& r)
{
    return os << "{type " << r.type << ", request " << r.request << ", value " << r.value << ", index "
              << r.index << ", size " << r.size << ", timeout " << r.timeout << "}";
}

// Records every call; failStep makes the named step fail.
class fakeUsb : public motorUsb
{
  public:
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
    std::vector<std::string> devices{"045e/02b0@1/7", "045e/02b0@1/8"};
    std::string opened;
    std::vector<controlRequest> requests;
    int closes = 0;
    uint16_t enumeratedVendor = 0, enumeratedProduct = 0;
    XnUSBDeviceHandle* handle = reinterpret_cast<XnUSBDeviceHandle*>(0x1234);

    XnStatus Init() override
    {
        return failStep == INIT ? XnStatus(XN_STATUS_USB_INIT_FAILED) : XnStatus(XN_STATUS_OK);
    }
    XnStatus EnumerateDevices(uint16_t vendor, uint16_t product, std::vector<std::string>& paths) override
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
    XnStatus SendControl(XN_USB_DEV_HANDLE device, XnUSBControlType type, uint8_t request, uint16_t value,
                         uint16_t index, uint8_t*, uint32_t size, uint32_t timeout) override
    {
        EXPECT_EQ(device, handle);
        requests.push_back({int(type), request, value, index, size, timeout});
        const bool fail = (failStep == FIRST_READ && request == MOTOR_READ_REQUEST) ||
                          (failStep == LED && request == MOTOR_LED_REQUEST) ||
                          (failStep == TILT && request == MOTOR_TILT_REQUEST);
        return fail ? XnStatus(XN_STATUS_USB_CONTROL_SEND_FAILED) : XnStatus(XN_STATUS_OK);
    }
    XnStatus CloseDevice(XN_USB_DEV_HANDLE device) override
    {
        EXPECT_EQ(device, handle);
        ++closes;
        return XN_STATUS_OK;
    }
};

const controlRequest kFirstRead{0xC0, 0x10, 0, 0, 1, 0};
controlRequest Led(int code)
{
    return {XN_USB_CONTROL_TYPE_VENDOR, 0x06, code, 0, 0, 0};
}
controlRequest Tilt(int value)
{
    return {XN_USB_CONTROL_TYPE_VENDOR, 0x31, value, 0, 0, 0};
}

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
        EXPECT_EQ(usb.closes, c.closes) << "nothing closed twice: " << c.message;
    }
}

TEST(KinectMotor, WithoutASensorTheRealLayerFindsNoMotor)
{
    KinectMotor motor;
    testing::internal::CaptureStdout();
    const bool opened = motor.Open();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
}
} // namespace
