#include "irnode.h"

namespace vsensor
{

IrNode::IrNode(DeviceNode& device, const char* instanceName)
    : MapNode(device, instanceName), m_scene(device.settings().scenario), m_view(0.0f), m_depthScratch(kPixels),
      m_ir(kPixels, 0)
{
}

void IrNode::render(std::uint64_t n)
{
    m_scene.peopleAt(n, m_people);
    m_view.drawPeople(m_people);
    m_view.composeDepth(m_depthScratch.data(), nullptr, m_ir.data());
    if (IsMirrored())
        mirrorRows(m_ir.data(), kWidth, kHeight);
}

} // namespace vsensor
