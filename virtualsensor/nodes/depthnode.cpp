/*
 * The depth node composes the scene into m_depth once per frame, from the depth-camera or the
 * colour-camera viewpoint, and then mirrors the rows if mirroring is on. SetViewPoint and
 * ResetViewPoint only flip m_registered; render copies it into m_frameRegistered, so a change
 * takes effect with the next frame. Through ExtendedSerialization a recorder receives the constant
 * properties once and then the registration and scene-frame number from each render. A one-off
 * state copy into a mock node is told apart from a recorder, so that its closing unregister does
 * not drop a recorder's notifications.
 */
#include "depthnode.h"

#include "names.h"

#include <cmath>
#include <cstring>

namespace vsensor
{

namespace
{

// True when cookie is the handle of a node of the context: OpenNI copies a node's state into
// a mock node that way, once, and unregisters as the copy ends (three times, for its parts).
bool isNodeOf(XnContext* context, const void* cookie)
{
    // Failure to enumerate, or a null context, counts as "not a node"; the loop stops at the first
    // match and releases each reference handle it took.
    XnNodeInfoList* list = nullptr;
    if (context == nullptr || xnEnumerateExistingNodes(context, &list) != XN_STATUS_OK)
        return false;
    bool found = false;
    for (XnNodeInfoListIterator it = xnNodeInfoListGetFirst(list);
         xnNodeInfoListIteratorIsValid(it) && !found; it = xnNodeInfoListGetNext(it))
    {
        XnNodeHandle node = xnNodeInfoGetRefHandle(xnNodeInfoListGetCurrent(it));
        found = node == cookie;
        if (node != nullptr)
            xnProductionNodeRelease(node);
    }
    xnNodeInfoListFree(list);
    return found;
}

bool hasRecorder(XnContext* context)
{
    // True when at least one recorder node exists; an enumeration failure counts as none.
    XnNodeInfoList* list = nullptr;
    if (context == nullptr ||
        xnEnumerateExistingNodesByType(context, XN_NODE_TYPE_RECORDER, &list) != XN_STATUS_OK)
        return false;
    const bool any = xnNodeInfoListIteratorIsValid(xnNodeInfoListGetFirst(list));
    xnNodeInfoListFree(list);
    return any;
}

} // namespace

DepthNode::DepthNode(DeviceNode& device, const char* instanceName, XnContext* context)
    : MapNode(device, instanceName), m_depth(kPixels, 0), m_scenario(device.settings().scenario),
      m_context(context)
{
    // Sets up the depth-camera viewpoint at creation; the colour-camera one is used only once
    // registration is set.
    device.views().prepare(Viewpoint::DepthCamera);
}

DepthNode* DepthNode::fromNode(XnNodeHandle node)
{
    // The type check makes the static_cast valid, because selfOf only checks the vendor and the
    // self property.
    if (node == nullptr || xnNodeInfoGetDescription(xnGetNodeInfo(node))->Type != XN_NODE_TYPE_DEPTH)
        return nullptr;
    return static_cast<DepthNode*>(selfOf(node));
}

XnBool DepthNode::IsCapabilitySupported(const XnChar* capability)
{
    return MapNode::IsCapabilitySupported(capability) ||
           std::strcmp(capability, XN_CAPABILITY_ALTERNATIVE_VIEW_POINT) == 0 ||
           std::strcmp(capability, XN_CAPABILITY_EXTENDED_SERIALIZATION) == 0;
}

XnStatus DepthNode::GetIntProperty(const XnChar* name, XnUInt64& value) const
{
    if (std::strcmp(name, kZpdProperty) == 0)
        value = kZeroPlaneDistance;
    else if (std::strcmp(name, kRegisteredProperty) == 0)
        value = m_frameRegistered ? 1 : 0;
    else if (std::strcmp(name, kSceneFrameProperty) == 0)
        value = m_sceneFrame;
    else
        return XN_STATUS_NO_MATCH;
    return XN_STATUS_OK;
}

XnStatus DepthNode::GetRealProperty(const XnChar* name, XnDouble& value) const
{
    if (std::strcmp(name, kZppsProperty) != 0)
        return XN_STATUS_NO_MATCH;
    value = kZeroPlanePixelSize;
    return XN_STATUS_OK;
}

XnStatus DepthNode::GetStringProperty(const XnChar* name, XnChar* value, XnUInt32 size) const
{
    if (std::strcmp(name, kScenarioProperty) != 0)
        return XN_STATUS_NO_MATCH;
    // copyString writes the length back into its size argument, so it gets a local copy of the
    // caller's size.
    XnUInt32 length = size;
    return copyString(scenarioName(m_scenario), value, length);
}

XnStatus DepthNode::GetGeneralProperty(const XnChar* name, XnUInt32 size, void* buffer) const
{
    // This property publishes the object's own address so that fromNode and selfOf can recover it
    // from a handle; any other size is refused.
    if (std::strcmp(name, kSelfProperty) != 0 || size != sizeof(void*))
        return XN_STATUS_NO_MATCH;
    const DepthNode* self = this;
    std::memcpy(buffer, &self, sizeof(self));
    return XN_STATUS_OK;
}

XnStatus DepthNode::NotifyExState(XnNodeNotifications* notifications, void* cookie)
{
    // The recorder asks when it starts; the constants and the scenario never change
    // afterwards, the frame and viewpoint follow from render().
    XnStatus status =
        notifications->OnNodeIntPropChanged(cookie, instanceName(), kZpdProperty, kZeroPlaneDistance);
    // The chain stops at the first failed notification and returns that status.
    if (status == XN_STATUS_OK)
        status =
            notifications->OnNodeRealPropChanged(cookie, instanceName(), kZppsProperty, kZeroPlanePixelSize);
    if (status == XN_STATUS_OK)
        status = notifications->OnNodeIntPropChanged(cookie, instanceName(), kRegisteredProperty,
                                                     m_frameRegistered);
    if (status == XN_STATUS_OK)
        status =
            notifications->OnNodeIntPropChanged(cookie, instanceName(), kSceneFrameProperty, m_sceneFrame);
    if (status == XN_STATUS_OK)
        status = notifications->OnNodeStringPropChanged(cookie, instanceName(), kScenarioProperty,
                                                        scenarioName(m_scenario));
    if (status != XN_STATUS_OK)
        return status;
    // A mock node based on this one takes the state once: its handle would dangle after its
    // release, and the unregistering that ends the copy must not cut a recorder off.
    if (isNodeOf(m_context, cookie))
    {
        m_copyEnding = true;
        return XN_STATUS_OK;
    }
    // A later recorder replaces the earlier one's notifications and cookie; a new registration
    // clears any pending copy state.
    m_notifications = notifications;
    m_notificationsCookie = cookie;
    m_copyEnding = m_unregisterSkipped = false;
    return XN_STATUS_OK;
}

void DepthNode::UnregisterExNotifications()
{
    // The unregister that closes a mock copy is ignored; render decides later whether a recorder
    // is still there.
    if (m_copyEnding)
    {
        m_unregisterSkipped = true;
        return;
    }
    m_notifications = nullptr;
    m_notificationsCookie = nullptr;
}

void DepthNode::GetFieldOfView(XnFieldOfView& fov)
{
    // Each angle is 2 * atan(half the size in pixels * kPixelScale); kWidth / 2 and kHeight / 2
    // are integer divisions.
    fov.fHFOV = 2.0 * std::atan(double(kWidth / 2) * double(kPixelScale));
    fov.fVFOV = 2.0 * std::atan(double(kHeight / 2) * double(kPixelScale));
}

XnStatus DepthNode::RegisterToFieldOfViewChange(XnModuleStateChangedHandler handler, void* cookie,
                                                XnCallbackHandle& handle)
{
    return m_fovListeners.add(handler, cookie, handle);
}

void DepthNode::UnregisterFromFieldOfViewChange(XnCallbackHandle handle)
{
    m_fovListeners.remove(handle);
}

XnBool DepthNode::IsViewPointSupported(xn::ProductionNode& other)
{
    const XnNodeHandle h = other.GetHandle();
    if (h == nullptr)
        return FALSE;
    const XnProductionNodeDescription* d = xnNodeInfoGetDescription(xnGetNodeInfo(h));
    return d->Type == XN_NODE_TYPE_IMAGE && std::strcmp(d->strVendor, kVendor) == 0;
}

XnStatus DepthNode::SetViewPoint(xn::ProductionNode& other)
{
    if (!IsViewPointSupported(other))
        return XN_STATUS_BAD_PARAM;
    // Listeners fire only on a real change; a repeated SetViewPoint is a no-op.
    if (!m_registered)
    {
        m_registered = true;
        fireStateChanged(m_viewPointListeners);
    }
    return XN_STATUS_OK;
}

XnBool DepthNode::IsViewPointAs(xn::ProductionNode& other)
{
    return m_registered && IsViewPointSupported(other);
}

XnStatus DepthNode::ResetViewPoint()
{
    if (m_registered)
    {
        m_registered = false;
        fireStateChanged(m_viewPointListeners);
    }
    return XN_STATUS_OK;
}

XnStatus DepthNode::RegisterToViewPointChange(XnModuleStateChangedHandler handler, void* cookie,
                                              XnCallbackHandle& handle)
{
    return m_viewPointListeners.add(handler, cookie, handle);
}

void DepthNode::UnregisterFromViewPointChange(XnCallbackHandle handle)
{
    m_viewPointListeners.remove(handle);
}

void DepthNode::render(std::uint64_t n)
{
    // The viewpoint is chosen from m_registered as it is now, so a change made between frames
    // shows in this frame.
    device().views().compose(m_registered ? Viewpoint::ColourCamera : Viewpoint::DepthCamera, n,
                             [this](ViewRenderer& view)
                             { view.composeDepth(m_depth.data(), nullptr, nullptr); });
    // This must be computed before m_frameRegistered is overwritten; it decides whether the
    // recorder is told about the registration.
    const bool viewpointChanged = m_frameRegistered != m_registered;
    m_frameRegistered = m_registered;
    m_frameMirrored = IsMirrored();
    m_sceneFrame = n;
    if (m_copyEnding)
    {
        // A recorder released right after a copy took its unregistering with it.
        m_copyEnding = false;
        // If the skipped unregister belonged to a recorder that is now gone, its notifications are
        // dropped here.
        if (m_unregisterSkipped && !hasRecorder(m_context))
            m_notifications = nullptr;
        m_unregisterSkipped = false;
    }
    // Mirroring runs after composition, on the finished map.
    if (m_frameMirrored)
        mirrorRows(m_depth.data(), kWidth, kHeight);
    if (m_notifications)
    {
        if (viewpointChanged)
            m_notifications->OnNodeIntPropChanged(m_notificationsCookie, instanceName(), kRegisteredProperty,
                                                  m_frameRegistered);
        // The scene-frame number goes to the recorder on every frame.
        m_notifications->OnNodeIntPropChanged(m_notificationsCookie, instanceName(), kSceneFrameProperty, n);
    }
}

} // namespace vsensor
