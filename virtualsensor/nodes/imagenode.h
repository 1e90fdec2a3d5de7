// The virtual image node: RGB24 colour of the scene from the colour camera's viewpoint.
// Threads as in mapnode.h.
#pragma once

#include "mapnode.h"

#include <vector>

namespace vsensor
{

// Image generator built on MapNode. MapNode supplies timing, mirroring and the output mode; this
// class adds the 3-byte-per-pixel map and the fixed pixel format.
class ImageNode : public MapNode, public virtual xn::ModuleImageGenerator
{
public:
    ImageNode(DeviceNode& device, const char* instanceName);

    // GetData and GetImageMap both point into m_rgb, which render() rewrites on each update that
    // takes a new frame.
    const void* GetData() override { return m_rgb.data(); }
    XnUInt32 GetBytesPerPixel() override { return 3; }
    XnUInt8* GetImageMap() override { return m_rgb.data(); }
    XnBool IsPixelFormatSupported(XnPixelFormat format) override { return format == XN_PIXEL_FORMAT_RGB24; }
    XnStatus SetPixelFormat(XnPixelFormat format) override;
    XnPixelFormat GetPixelFormat() override { return XN_PIXEL_FORMAT_RGB24; }
    XnStatus RegisterToPixelFormatChange(XnModuleStateChangedHandler handler, void* cookie,
                                         XnCallbackHandle& handle) override;
    void UnregisterFromPixelFormatChange(XnCallbackHandle handle) override;

protected:
    void render(std::uint64_t n) override;
    XnUInt32 pixelBytes() override { return 3; }

private:
    // kPixels * 3 bytes, zeroed at construction, so a map read before the first update is black.
    std::vector<XnUInt8> m_rgb;
    StateListeners m_formatListeners;
};

} // namespace vsensor
