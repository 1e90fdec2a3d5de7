// Integer hashing for textures and speckle patterns: the scene uses no random numbers,
// only these seeded, repeatable functions of position and frame. Pure functions.
#pragma once

#include <cstdint>

namespace vsensor
{

inline std::uint32_t hash32(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

inline std::uint32_t hash2(std::uint32_t a, std::uint32_t b) { return hash32(a * 0x9e3779b9u ^ hash32(b)); }

// A value in [0, 1) from two integers.
inline float hashUnit(std::uint32_t a, std::uint32_t b) { return float(hash2(a, b) >> 8) * (1.0f / 16777216.0f); }

} // namespace vsensor
