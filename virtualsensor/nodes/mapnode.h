// What the depth, image and infra-red nodes share: 640 x 480 at 30 fps, generation
// start/stop, new-data signalling from the scene clock, frame ids and timestamps, Mirror.
// Threads: OpenNI calls every method on the client's thread; the clock thread only calls
// onTick, which fires the new-data listeners. A derived node renders in render(), called
// from UpdateData on the client's thread.
#pragma once

#include "devicenode.h"
#include "listeners.h"

#include <XnModuleCppInterface.h>

#include <algorithm>
#include <cstdint>

namespace vsensor
{

class MapNode : public virtual xn::ModuleMapGenerator, public xn::ModuleMirrorInterface
{
public:
    MapNode(DeviceNode& device, const char* instanceName);
    ~MapNode() override;

    XnBool IsCapabilitySupported(const XnChar* capability) override;

    XnStatus StartGenerating() override;
    XnBool IsGenerating() override { return m_generating; }
    void StopGenerating() override;
    XnStatus RegisterToGenerationRunningChange(XnModuleStateChangedHandler handler, void* cookie,
                                               XnCallbackHandle& handle) override;
    void UnregisterFromGenerationRunningChange(XnCallbackHandle handle) override;
    XnStatus RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* cookie,
                                        XnCallbackHandle& handle) override;
    void UnregisterFromNewDataAvailable(XnCallbackHandle handle) override;
    XnBool IsNewDataAvailable(XnUInt64& timestamp) override;
    XnStatus UpdateData() override;
    XnUInt32 GetDataSize() override;
    XnUInt64 GetTimestamp() override;
    XnUInt32 GetFrameID() override;
    xn::ModuleMirrorInterface* GetMirrorInterface() override { return this; }

    XnUInt32 GetSupportedMapOutputModesCount() override { return 1; }
    XnStatus GetSupportedMapOutputModes(XnMapOutputMode modes[], XnUInt32& count) override;
    XnStatus SetMapOutputMode(const XnMapOutputMode& mode) override;
    XnStatus GetMapOutputMode(XnMapOutputMode& mode) override;
    XnStatus RegisterToMapOutputModeChange(XnModuleStateChangedHandler handler, void* cookie,
                                           XnCallbackHandle& handle) override;
    void UnregisterFromMapOutputModeChange(XnCallbackHandle handle) override;

    XnStatus SetMirror(XnBool mirror) override;
    XnBool IsMirrored() override { return m_mirrored; }
    XnStatus RegisterToMirrorChange(XnModuleStateChangedHandler handler, void* cookie,
                                    XnCallbackHandle& handle) override;
    void UnregisterFromMirrorChange(XnCallbackHandle handle) override;

protected:
    // Fills the node's map with scene frame n (mirrored when the node is).
    virtual void render(std::uint64_t n) = 0;
    virtual XnUInt32 pixelBytes() = 0;

    DeviceNode& device() { return m_device; }
    const char* instanceName() const { return m_name; }

    template <class T>
    static void mirrorRows(T* map, int width, int height)
    {
        for (int r = 0; r < height; ++r)
            std::reverse(map + std::size_t(r) * std::size_t(width), map + std::size_t(r + 1) * std::size_t(width));
    }

private:
    static void onTick(void* self);

    DeviceNode& m_device;
    char m_name[XN_MAX_NAME_LENGTH];
    bool m_generating = false;
    bool m_mirrored = false;
    int m_subscription = 0;
    std::int64_t m_frame = -1; // scene frame in the map, -1 before the first update
    StateListeners m_generationListeners, m_newDataListeners, m_modeListeners, m_mirrorListeners;
};

} // namespace vsensor
