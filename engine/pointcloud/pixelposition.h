// The position of one depth pixel, shared by the point buffer and the depth images so both
// carry the same numbers. Pure, any thread.
#pragma once

#include <cstdint>

// Column c, row r (0 at the top), depth d millimetres, zero-plane distance zpd (mm) and pixel
// size (twice the generator's ZPPS): metres, z negative in front of the sensor. Integer
// products d * (c - 320) and d * (r - 240), the rest in double precision.
inline void PixelPosition(unsigned d, int c, int r, uint64_t zpd, double pixelSize, float* xyz)
{
    const double f = pixelSize * 0.001;
    const double z = double(zpd);
    xyz[0] = float(double(int64_t(d) * (c - 320)) * f / z);
    xyz[1] = float(-(double(int64_t(d) * (r - 240)) * f) / z);
    xyz[2] = float(-0.001 * double(d));
}
