// The virtual sensor's optics: 640 x 480 maps at 30 frames per second, the depth
// constants the depth node reports, and the pinhole projection they imply.
// Constants and pure functions only; safe from any thread.
#pragma once

#include "vec3.h"

#include <cstdint>

namespace vsensor
{

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPixels = kWidth * kHeight;
constexpr int kFps = 30;

constexpr std::uint64_t kZeroPlaneDistance = 120; // "ZPD", millimetres
constexpr double kZeroPlanePixelSize = 0.1042;    // "ZPPS", millimetres

// Millimetres per pixel per millimetre of depth: a pixel's footprint at depth d is d * kPixelScale.
constexpr float kPixelScale = float(2.0 * kZeroPlanePixelSize / double(kZeroPlaneDistance));
constexpr float kFocalPixels = 1.0f / kPixelScale;

constexpr std::uint16_t kMinDepth = 500;   // nearer surfaces give no reading
constexpr std::uint16_t kMaxDepth = 10000; // farther surfaces give no reading
constexpr float kProjectorBaseline = 75.0f; // projector to the right of the depth camera

// Horizontal offset of the colour camera from the depth camera; depth registered to the
// image viewpoint is rendered from here.
constexpr float kColourCameraOffset = 25.0f;

// Timestamp (microseconds) of scene frame n.
inline std::uint64_t frameTimestamp(std::uint64_t n) { return n * 1000000ull / kFps; }

struct Projection
{
    float column = 0, row = 0, depth = 0;
};

// Projects a world point for a camera at (cameraX, 0, 0) looking along +z.
inline Projection project(Vec3 p, float cameraX)
{
    if (p.z <= 1.0f)
        return {-1e6f, -1e6f, p.z};
    const float inv = kFocalPixels / p.z;
    return {kWidth / 2 + (p.x - cameraX) * inv, kHeight / 2 - p.y * inv, p.z};
}

// World point of pixel (column, row) at depth z for a camera at (cameraX, 0, 0).
inline Vec3 unproject(float column, float row, float z, float cameraX)
{
    return {cameraX + (column - kWidth / 2) * z * kPixelScale, -(row - kHeight / 2) * z * kPixelScale, z};
}

} // namespace vsensor
