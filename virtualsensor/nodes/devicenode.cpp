/*
 * DeviceNode holds the settings read at creation and builds the scene clock and the shared
 * renderers from them; the generators reach these through the device object. Nodes of this module
 * publish their own address under kSelfProperty, and selfOf reads it back from an OpenNI handle.
 * copyString serves the identification strings.
 */
#include "devicenode.h"

#include "names.h"

#include <cstring>

namespace vsensor
{

XnStatus copyString(const char* text, XnChar* buffer, XnUInt32& size)
{
    const XnUInt32 length = XnUInt32(std::strlen(text));
    // Room is needed for the terminator: "VS-0001" has length 7, so size 7 overflows and size 8
    // succeeds, leaving size 7.
    if (buffer == nullptr || size <= length)
        return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
    std::memcpy(buffer, text, length + 1);
    size = length;
    return XN_STATUS_OK;
}

void* selfOf(XnNodeHandle node)
{
    if (node == nullptr)
        return nullptr;
    const XnProductionNodeDescription* d = xnNodeInfoGetDescription(xnGetNodeInfo(node));
    // Only nodes of this module's vendor are asked for the self property.
    if (d == nullptr || std::strcmp(d->strVendor, kVendor) != 0)
        return nullptr;
    void* self = nullptr;
    if (xnGetGeneralProperty(node, kSelfProperty, sizeof(self), &self) != XN_STATUS_OK)
        return nullptr;
    return self;
}

DeviceNode::DeviceNode(const Settings& settings)
    : m_settings(settings), m_clock(settings.clockSpeed, settings.clockPace), m_views(settings.scenario)
{
}

DeviceNode* DeviceNode::fromNode(XnNodeHandle node)
{
    if (node == nullptr || xnNodeInfoGetDescription(xnGetNodeInfo(node))->Type != XN_NODE_TYPE_DEVICE)
        return nullptr;
    return static_cast<DeviceNode*>(selfOf(node));
}

XnStatus DeviceNode::GetGeneralProperty(const XnChar* name, XnUInt32 size, void* buffer) const
{
    if (std::strcmp(name, kSelfProperty) != 0 || size != sizeof(void*))
        return XN_STATUS_NO_MATCH;
    const DeviceNode* self = this;
    std::memcpy(buffer, &self, sizeof(self));
    return XN_STATUS_OK;
}

XnStatus DeviceNode::GetDeviceName(XnChar* buffer, XnUInt32& size) { return copyString("Virtual Sensor", buffer, size); }

XnStatus DeviceNode::GetVendorSpecificData(XnChar* buffer, XnUInt32& size)
{
    return copyString("synthetic room, scripted people", buffer, size);
}

XnStatus DeviceNode::GetSerialNumber(XnChar* buffer, XnUInt32& size) { return copyString("VS-0001", buffer, size); }

} // namespace vsensor
