// The position of one depth pixel, shared by the point buffer and the depth images so both
// carry the same numbers. Pure, any thread.
#pragma once

#include <cstdint>

// Metres per unit of d * (c - 320): pixel size (twice the generator's ZPPS) * 0.001 / zpd.
inline double PixelScale(uint64_t zpd, double pixelSize)
{
    return pixelSize * 0.001 / double(zpd);
}

// Column c, row r (0 at the top), depth d millimetres: metres, z negative in front of the
// sensor. Integer products d * (c - 320) and d * (240 - r), the rest in double precision.
// Depth 0 gives (+0, +0, +0): no negative zeros reach the files.
inline void PixelPosition(unsigned d, int c, int r, double scale, float* xyz)
{
    xyz[0] = float(double(int(d) * (c - 320)) * scale);
    xyz[1] = float(double(int(d) * (240 - r)) * scale);
    xyz[2] = float(-0.001 * double(d)) + 0.0f;
}

inline void PixelPosition(unsigned d, int c, int r, uint64_t zpd, double pixelSize, float* xyz)
{
    PixelPosition(d, c, r, PixelScale(zpd, pixelSize), xyz);
}
