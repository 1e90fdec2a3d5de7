// How surfaces look to the colour and infra-red cameras: the infra-red return of a
// lit surface (projector speckles, brighter when near) and of an unlit one.
// Pure functions; safe from any thread.
#pragma once

#include "hash.h"

#include <algorithm>
#include <cstdint>

namespace vsensor
{

constexpr std::uint16_t kIrMax = 1023;

// What the projector returns from a surface with reflectance 0..1 at a pixel: the sample at
// depth z is gain / z^2. The speckle pattern is fixed per pixel, as the projector's dot
// pattern is.
inline float infraRedGain(float reflectance, int column, int row)
{
    const float h = hashUnit(std::uint32_t(column), std::uint32_t(row) + 7919u);
    const float speckle = h < 0.12f ? 2.6f : 0.35f + 0.35f * h;
    return reflectance * speckle * 1.6e9f;
}

inline std::uint16_t infraRedSample(float gain, float z)
{
    return std::uint16_t(std::min(gain / (z * z), float(kIrMax)));
}

// Infra-red sample of a surface at depth z (mm) with reflectance 0..1, lit by the projector.
inline std::uint16_t litInfraRed(float z, float reflectance, int column, int row)
{
    return infraRedSample(infraRedGain(reflectance, column, row), z);
}

// Infra-red sample where the projector's light does not arrive (shadow, open window).
inline std::uint16_t unlitInfraRed(int column, int row)
{
    return std::uint16_t(10 + (hash2(std::uint32_t(column), std::uint32_t(row)) & 15u));
}

struct Rgb
{
    std::uint8_t r = 0, g = 0, b = 0;
};

inline std::uint8_t clampByte(float v) { return std::uint8_t(std::clamp(v, 0.0f, 255.0f)); }

inline Rgb shade(Rgb base, float factor)
{
    return {clampByte(base.r * factor), clampByte(base.g * factor), clampByte(base.b * factor)};
}

} // namespace vsensor
