/*
 * Renders the image node's RGB24 map from the shared scene views at the colour camera's viewpoint.
 * It accepts only RGB24 as a pixel format and keeps pixel-format listeners, which nothing in this
 * file fires.
 */
#include "imagenode.h"

namespace vsensor
{

ImageNode::ImageNode(DeviceNode& device, const char* instanceName)
    : MapNode(device, instanceName), m_rgb(std::size_t(kPixels) * 3, 0)
{
    // Readies the colour-camera view once, before any render() composes from it.
    device.views().prepare(Viewpoint::ColourCamera);
}

XnStatus ImageNode::SetPixelFormat(XnPixelFormat format)
{
    // Only RGB24 is accepted and nothing is stored, since the map holds no other format to switch
    // to.
    return format == XN_PIXEL_FORMAT_RGB24 ? XnStatus(XN_STATUS_OK) : XnStatus(XN_STATUS_BAD_PARAM);
}

XnStatus ImageNode::RegisterToPixelFormatChange(XnModuleStateChangedHandler handler, void* cookie,
                                                XnCallbackHandle& handle)
{
    return m_formatListeners.add(handler, cookie, handle);
}

void ImageNode::UnregisterFromPixelFormatChange(XnCallbackHandle handle) { m_formatListeners.remove(handle); }

void ImageNode::render(std::uint64_t n)
{
    // Composes scene frame n straight into m_rgb, overwriting the previous frame.
    device().views().compose(Viewpoint::ColourCamera, n,
                             [this](const ViewRenderer& view) { view.composeColour(m_rgb.data()); });
    // The bytes are reinterpreted as Rgb, so reversing kWidth elements per row swaps whole 3-byte
    // pixels rather than single bytes.
    if (IsMirrored())
        mirrorRows(reinterpret_cast<Rgb*>(m_rgb.data()), kWidth, kHeight);
}

} // namespace vsensor
