// Draws one sphere of a person into the people layer: a z-buffer of the nearest person
// surface and, per pixel, a tag saying whose surface it is and how it is lit. Only the
// pixels the sphere covers are touched. Pure function of its arguments; the caller owns
// the buffers, so one thread at a time per layer.
#pragma once

#include "body.h"

#include <cstdint>

namespace vsensor
{

constexpr std::uint16_t kNoPerson = 0xFFFF;

// Tag of a person pixel: actor index + 1, BodyPart and the 0..255 facing ratio.
inline std::uint32_t personTag(std::uint8_t entity, BodyPart part, std::uint8_t shade)
{
    return std::uint32_t(entity) | std::uint32_t(part) << 8 | std::uint32_t(shade) << 16;
}
inline std::uint8_t tagEntity(std::uint32_t tag)
{
    return std::uint8_t(tag);
}
inline BodyPart tagPart(std::uint32_t tag)
{
    return BodyPart(std::uint8_t(tag >> 8));
}
inline std::uint8_t tagShade(std::uint32_t tag)
{
    return std::uint8_t(tag >> 16);
}

struct PixelRect
{
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1; // inclusive; empty when c0 > c1
};

struct PeopleLayer
{
    std::uint16_t* z;   // kPixels: nearest person surface (mm), kNoPerson where none
    std::uint32_t* tag; // kPixels: personTag of that surface
};

// Widest: eight pixels at a time where the processor has AVX2, else one; Scalar: one at a
// time. Both give the same bits.
enum class SplatLanes
{
    Widest,
    Scalar
};
bool vectorSplatAvailable();

// Splats the sphere seen from a camera at (cameraX, 0, 0). A pixel takes the sphere's
// surface where it is nearer than what the layer holds. Returns the sphere's screen
// rectangle when it changed a pixel, an empty one otherwise.
PixelRect splatSphere(const Sphere& s, std::uint8_t entity, float cameraX, const PeopleLayer& layer,
                      SplatLanes lanes = SplatLanes::Widest);

} // namespace vsensor
