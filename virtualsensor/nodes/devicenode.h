// The virtual device node: holds the settings read at creation, and the scene clock and
// renderers that the generators built on it share. Created and destroyed by OpenNI on the
// client's thread; the clock runs its own thread (see sceneclock.h), the renderers take
// their own lock (see sharedviews.h).
#pragma once

#include "../gate/settings.h"
#include "../scene/sceneclock.h"
#include "../scene/sharedviews.h"

#include <XnModuleCppInterface.h>

namespace vsensor
{

class DeviceNode : public virtual xn::ModuleDevice, public virtual xn::ModuleDeviceIdentificationInterface
{
public:
    explicit DeviceNode(const Settings& settings);

    const Settings& settings() const { return m_settings; }
    SceneClock& clock() { return m_clock; }
    SharedViews& views() { return m_views; }

    // The device object behind an OpenNI node of this module (null for any other node).
    static DeviceNode* fromNode(XnNodeHandle node);

    XnStatus GetGeneralProperty(const XnChar* name, XnUInt32 size, void* buffer) const override;
    xn::ModuleDeviceIdentificationInterface* GetIdentificationInterface() override { return this; }
    XnStatus GetDeviceName(XnChar* buffer, XnUInt32& size) override;
    XnStatus GetVendorSpecificData(XnChar* buffer, XnUInt32& size) override;
    XnStatus GetSerialNumber(XnChar* buffer, XnUInt32& size) override;

private:
    Settings m_settings;
    SceneClock m_clock;
    SharedViews m_views;
};

// Copies text into an OpenNI string buffer of size bytes; size becomes the length written.
XnStatus copyString(const char* text, XnChar* buffer, XnUInt32& size);

// Reads the address published under kSelfProperty by one of this module's nodes.
void* selfOf(XnNodeHandle node);

} // namespace vsensor
