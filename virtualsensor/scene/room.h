// The static room as one camera sees it: floor, walls, ceiling, a cabinet and a ball,
// an open window (out of range) and a mirror (no return). Built once per viewpoint on
// the creating thread, read-only afterwards, so any thread may read it.
#pragma once

#include "camera.h"
#include "surface.h"

#include <cstdint>
#include <vector>

namespace vsensor
{

class Room
{
public:
    explicit Room(float cameraX);

    float cameraX() const { return m_cameraX; }
    // Distance along z to the first surface (mm, saturated at 65535); used to hide people
    // behind furniture even where the sensor gets no reading.
    const std::vector<std::uint16_t>& surfaceZ() const { return m_surfaceZ; }
    // Depth the sensor reports without people and without the projector shadow: 0 for the
    // window, the mirror and anything outside the working range.
    const std::vector<std::uint16_t>& depth() const { return m_depth; }
    // The same with the projector shadow of the furniture applied.
    const std::vector<std::uint16_t>& shadowedDepth() const { return m_shadowedDepth; }
    const std::vector<std::uint16_t>& infraRed() const { return m_infraRed; }
    const std::vector<Rgb>& colour() const { return m_colour; }

private:
    float m_cameraX;
    std::vector<std::uint16_t> m_surfaceZ, m_depth, m_shadowedDepth, m_infraRed;
    std::vector<Rgb> m_colour;
};

// Projector shadow on one row of depths: beside the left edge of every nearer surface the
// background receives no projector light and reads 0. Marks the pixels it clears in
// shadowed (when given). The band width follows the baseline and the two depths.
// Only edges at columns [from, to) are considered; the band reaches at most kMaxShadowBand
// pixels to the left of its edge.
void applyProjectorShadow(std::uint16_t* row, std::uint8_t* shadowed, int from = 1, int to = kWidth);
constexpr int kMaxShadowBand = int(kProjectorBaseline * kFocalPixels / kMinDepth) + 1;

} // namespace vsensor
