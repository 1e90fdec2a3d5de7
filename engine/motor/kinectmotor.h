// KinectMotor: the sensor's tilt motor and LED, driven by USB control requests to the motor
// device (vendor 0x045E, product 0x02B0). Open and Close run on the GUI thread (hOpenNI's
// construction and destruction), SetTilt on the GUI thread, SetLED on the capture thread (and
// once on the GUI thread before the capture thread starts).
#pragma once

#include <atomic>
#include <cstdint>

#include "motor/motorusb.h"

constexpr uint16_t MOTOR_VENDOR_ID = 0x045E;
constexpr uint16_t MOTOR_PRODUCT_ID = 0x02B0;

// Control requests: the first read after opening (a vendor request from device to host, one
// byte), the LED and the tilt (vendor requests from host to device).
constexpr XnUSBControlType MOTOR_CONTROL_TYPE = XN_USB_CONTROL_TYPE_VENDOR;
constexpr uint8_t MOTOR_READ_REQUEST = 0x10;
constexpr uint8_t MOTOR_LED_REQUEST = 0x06;
constexpr uint8_t MOTOR_TILT_REQUEST = 0x31;

class KinectMotor
{
  public:
    KinectMotor();
    // Tests pass their own USB layer; it must outlive the motor.
    explicit KinectMotor(motorUsb& usb);
    virtual ~KinectMotor();
    KinectMotor(const KinectMotor&) = delete;
    KinectMotor& operator=(const KinectMotor&) = delete;

    // Opens the first motor device, reads once and shows LED code 1.
    bool Open();
    void Close();
    // Every failure prints its line through xnPrintError and changes nothing else.
    bool SetTilt(int value);
    bool SetLED(int code);

    bool IsOpen() const { return isOpen.load(); }
    // The last tilt sent successfully.
    int Tilt() const { return tilt.load(); }

  private:
    bool Send(uint8_t request, uint16_t value);

    motorUsb& usb;
    XN_USB_DEV_HANDLE device = nullptr;
    std::atomic<bool> isOpen{false};
    std::atomic<int> tilt{0};
};
