// The virtual depth node: millimetre depths of the scene, the depth constants "ZPD" and
// "ZPPS", the AlternativeViewPoint capability (registered to the image node of the same
// module) and ExtendedSerialization so a recorder stores the two constants.
// Threads as in mapnode.h; the notifications of ExtendedSerialization run on the client's thread.
#pragma once

#include "mapnode.h"

#include <vector>

namespace vsensor
{

class DepthNode : public MapNode,
                  public virtual xn::ModuleDepthGenerator,
                  public xn::ModuleAlternativeViewPointInterface,
                  public xn::ModuleExtendedSerializationInterface
{
  public:
    // context: the one the node lives in (to tell a recorder from a one-off state copy).
    DepthNode(DeviceNode& device, const char* instanceName, XnContext* context);

    // The depth object behind an OpenNI node of this module (null for any other node).
    static DepthNode* fromNode(XnNodeHandle node);
    // The map's viewpoint and mirroring as rendered (they apply from the next frame on change).
    bool frameRegistered() const { return m_frameRegistered; }
    bool frameMirrored() const { return m_frameMirrored; }
    // The renderers of the node's device, for a user node built on this one.
    SharedViews& views() { return device().views(); }

    XnBool IsCapabilitySupported(const XnChar* capability) override;
    XnStatus GetIntProperty(const XnChar* name, XnUInt64& value) const override;
    XnStatus GetRealProperty(const XnChar* name, XnDouble& value) const override;
    XnStatus GetStringProperty(const XnChar* name, XnChar* value, XnUInt32 size) const override;
    XnStatus GetGeneralProperty(const XnChar* name, XnUInt32 size, void* buffer) const override;
    xn::ModuleExtendedSerializationInterface* GetExtendedSerializationInterface() override { return this; }
    XnStatus NotifyExState(XnNodeNotifications* notifications, void* cookie) override;
    void UnregisterExNotifications() override;

    const void* GetData() override { return m_depth.data(); }
    XnUInt32 GetBytesPerPixel() override { return sizeof(XnDepthPixel); }
    XnDepthPixel* GetDepthMap() override { return m_depth.data(); }
    XnDepthPixel GetDeviceMaxDepth() override { return kMaxDepth; }
    void GetFieldOfView(XnFieldOfView& fov) override;
    XnStatus RegisterToFieldOfViewChange(XnModuleStateChangedHandler handler, void* cookie,
                                         XnCallbackHandle& handle) override;
    void UnregisterFromFieldOfViewChange(XnCallbackHandle handle) override;
    xn::ModuleAlternativeViewPointInterface* GetAlternativeViewPointInterface() override { return this; }

    XnBool IsViewPointSupported(xn::ProductionNode& other) override;
    XnStatus SetViewPoint(xn::ProductionNode& other) override;
    XnBool IsViewPointAs(xn::ProductionNode& other) override;
    XnStatus ResetViewPoint() override;
    XnStatus RegisterToViewPointChange(XnModuleStateChangedHandler handler, void* cookie,
                                       XnCallbackHandle& handle) override;
    void UnregisterFromViewPointChange(XnCallbackHandle handle) override;

  protected:
    void render(std::uint64_t n) override;
    XnUInt32 pixelBytes() override { return sizeof(XnDepthPixel); }

  private:
    std::vector<XnDepthPixel> m_depth;
    bool m_registered = false, m_frameRegistered = false, m_frameMirrored = false;
    std::uint64_t m_sceneFrame = 0;
    ScenarioId m_scenario;
    XnContext* m_context;
    XnNodeNotifications* m_notifications = nullptr; // the recorder's, while it records us
    void* m_notificationsCookie = nullptr;
    bool m_copyEnding = false;        // a mock copy took the state; its unregistering follows
    bool m_unregisterSkipped = false; // an unregistering was ignored for it
    StateListeners m_fovListeners, m_viewPointListeners;
};

} // namespace vsensor
