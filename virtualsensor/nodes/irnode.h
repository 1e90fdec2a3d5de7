// The virtual infra-red node: 16-bit samples of the projector's speckles (values above
// 255 near the sensor), dark in the projector shadow. Depth camera viewpoint only.
// Threads as in mapnode.h.
#pragma once

#include "mapnode.h"

#include <vector>

namespace vsensor
{

class IrNode : public MapNode, public virtual xn::ModuleIRGenerator
{
public:
    IrNode(DeviceNode& device, const char* instanceName);

    const void* GetData() override { return m_ir.data(); }
    XnUInt32 GetBytesPerPixel() override { return sizeof(XnIRPixel); }
    XnIRPixel* GetIRMap() override { return m_ir.data(); }

protected:
    void render(std::uint64_t n) override;
    XnUInt32 pixelBytes() override { return sizeof(XnIRPixel); }

private:
    std::vector<std::uint16_t> m_depthScratch;
    std::vector<XnIRPixel> m_ir;
};

} // namespace vsensor
