/*
 * Implements the generator behaviour shared by the map nodes, driven by the device's scene clock.
 * StartGenerating subscribes to the clock, so each tick fires the new-data listeners from the
 * clock thread. UpdateData then renders the latest frame on the client's thread and tells the
 * clock it was taken. m_frame records the frame in the map and drives the new-data check, the
 * frame id and the timestamp. The output mode is fixed, so setting it only validates the request.
 */
#include "mapnode.h"

#include "../scene/camera.h"

#include <cstring>

namespace vsensor
{

MapNode::MapNode(DeviceNode& device, const char* instanceName) : m_device(device)
{
    // strncpy leaves no terminator when the name fills the buffer, so the last byte is set
    // explicitly. A null name becomes empty.
    std::strncpy(m_name, instanceName ? instanceName : "", sizeof(m_name) - 1);
    m_name[sizeof(m_name) - 1] = '\0';
}

MapNode::~MapNode()
{
    // A node destroyed while still generating first drops its clock subscription, so the clock
    // stops holding a pointer to it.
    if (m_subscription)
        m_device.clock().unsubscribe(m_subscription);
}

XnBool MapNode::IsCapabilitySupported(const XnChar* capability)
{
    return std::strcmp(capability, XN_CAPABILITY_MIRROR) == 0;
}

// Runs on the clock thread with the pointer given at subscribe time. It only signals; rendering
// waits for UpdateData.
void MapNode::onTick(void* self) { fireStateChanged(static_cast<MapNode*>(self)->m_newDataListeners); }

XnStatus MapNode::StartGenerating()
{
    if (m_generating)
        return XN_STATUS_OK;
    m_generating = true;
    m_subscription = m_device.clock().subscribe(&MapNode::onTick, this, m_frame);
    fireStateChanged(m_generationListeners);
    return XN_STATUS_OK;
}

void MapNode::StopGenerating()
{
    if (!m_generating)
        return;
    m_device.clock().unsubscribe(m_subscription);
    m_subscription = 0;
    m_generating = false;
    fireStateChanged(m_generationListeners);
}

XnStatus MapNode::RegisterToGenerationRunningChange(XnModuleStateChangedHandler handler, void* cookie,
                                                    XnCallbackHandle& handle)
{
    return m_generationListeners.add(handler, cookie, handle);
}

void MapNode::UnregisterFromGenerationRunningChange(XnCallbackHandle handle) { m_generationListeners.remove(handle); }

XnStatus MapNode::RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* cookie,
                                             XnCallbackHandle& handle)
{
    return m_newDataListeners.add(handler, cookie, handle);
}

void MapNode::UnregisterFromNewDataAvailable(XnCallbackHandle handle) { m_newDataListeners.remove(handle); }

XnBool MapNode::IsNewDataAvailable(XnUInt64& timestamp)
{
    const std::int64_t latest = m_device.clock().latestFrame();
    // New data exists only while generating and once the clock is past the frame in the map. For
    // example, with m_frame 41 and latest 43 it returns TRUE with frame 43's timestamp.
    if (!m_generating || latest <= m_frame)
        return FALSE;
    timestamp = frameTimestamp(std::uint64_t(latest));
    return TRUE;
}

XnStatus MapNode::UpdateData()
{
    const std::int64_t latest = m_device.clock().latestFrame();
    if (m_generating && latest > m_frame)
    {
        // Only the latest frame is rendered, so intermediate frames are skipped. m_frame is
        // advanced after rendering, so the id and timestamp describe the map the client reads.
        render(std::uint64_t(latest));
        m_frame = latest;
        m_device.clock().taken(m_subscription, latest);
    }
    return XN_STATUS_OK;
}

XnUInt32 MapNode::GetDataSize() { return XnUInt32(kPixels) * pixelBytes(); }

// Before the first update m_frame is -1, which gives timestamp 0.
XnUInt64 MapNode::GetTimestamp() { return m_frame < 0 ? 0 : frameTimestamp(std::uint64_t(m_frame)); }

// Scene frame 0 gives id 1, and -1 before any update gives id 0.
XnUInt32 MapNode::GetFrameID() { return XnUInt32(m_frame + 1); }

XnStatus MapNode::GetSupportedMapOutputModes(XnMapOutputMode modes[], XnUInt32& count)
{
    // The one mode is written, so the caller's array needs room for one entry.
    if (count < 1)
        return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
    GetMapOutputMode(modes[0]);
    count = 1;
    return XN_STATUS_OK;
}

XnStatus MapNode::SetMapOutputMode(const XnMapOutputMode& mode)
{
    // Only the mode already in use is accepted. Nothing changes, so the mode listeners never fire.
    if (mode.nXRes != XnUInt32(kWidth) || mode.nYRes != XnUInt32(kHeight) || mode.nFPS != XnUInt32(kFps))
        return XN_STATUS_BAD_PARAM;
    return XN_STATUS_OK;
}

XnStatus MapNode::GetMapOutputMode(XnMapOutputMode& mode)
{
    mode.nXRes = kWidth;
    mode.nYRes = kHeight;
    mode.nFPS = kFps;
    return XN_STATUS_OK;
}

XnStatus MapNode::RegisterToMapOutputModeChange(XnModuleStateChangedHandler handler, void* cookie,
                                                XnCallbackHandle& handle)
{
    return m_modeListeners.add(handler, cookie, handle);
}

void MapNode::UnregisterFromMapOutputModeChange(XnCallbackHandle handle) { m_modeListeners.remove(handle); }

XnStatus MapNode::SetMirror(XnBool mirror)
{
    // Any non-zero XnBool counts as true, so setting a different non-zero value fires no
    // listeners.
    const bool m = mirror != FALSE;
    if (m != m_mirrored)
    {
        m_mirrored = m;
        fireStateChanged(m_mirrorListeners);
    }
    return XN_STATUS_OK;
}

XnStatus MapNode::RegisterToMirrorChange(XnModuleStateChangedHandler handler, void* cookie, XnCallbackHandle& handle)
{
    return m_mirrorListeners.add(handler, cookie, handle);
}

void MapNode::UnregisterFromMirrorChange(XnCallbackHandle handle) { m_mirrorListeners.remove(handle); }

} // namespace vsensor
