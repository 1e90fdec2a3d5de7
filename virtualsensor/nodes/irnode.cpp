/*
 * Renders the IR map from the depth-camera view, composing depth into a scratch buffer that is
 * then ignored, and mirrors the rows when asked.
 */
#include "irnode.h"

namespace vsensor
{

IrNode::IrNode(DeviceNode& device, const char* instanceName)
    : MapNode(device, instanceName), m_depthScratch(kPixels), m_ir(kPixels, 0)
{
    device.views().prepare(Viewpoint::DepthCamera);
}

void IrNode::render(std::uint64_t n)
{
    device().views().compose(Viewpoint::DepthCamera, n, [this](ViewRenderer& view) {
        view.composeDepth(m_depthScratch.data(), nullptr, m_ir.data());
    });
    if (IsMirrored())
        mirrorRows(m_ir.data(), kWidth, kHeight);
}

} // namespace vsensor
