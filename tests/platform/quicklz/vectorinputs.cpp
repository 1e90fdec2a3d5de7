/*
 * Builds the large reference inputs from fixed formulas, so every call returns the same bytes
 * without any stored file.
 */
#include "vectorinputs.h"

#include <cmath>
#include <cstdint>
#include <cstring>

std::vector<unsigned char> makeRandom64k()
{
    std::vector<unsigned char> out(65536);
    uint32_t s = 0x12345678u;
    for (unsigned char& b : out)
    {
        // Unsigned arithmetic wraps modulo 2^32, and each output byte is the state's top eight
        // bits.
        s = s * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(s >> 24);
    }
    return out;
}

std::vector<unsigned char> makePointCloud()
{
    // Each point is three floats (12 bytes), copied row by row in the platform's native float
    // layout and byte order.
    std::vector<unsigned char> out(640 * 480 * 12);
    unsigned char* at = out.data();
    for (int r = 0; r < 480; ++r)
    {
        for (int c = 0; c < 640; ++c)
        {
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            // Rows 0, 7, 14 and so on keep all three coordinates at zero.
            if (r % 7 != 0)
            {
                const double v = 1500.0 + (300.0 * std::sin(c / 50.0)) * std::cos(r / 40.0);
                // Depth is rounded to a whole value before it is scaled; for example, v = 1500.4
                // gives 1500.
                const float df = static_cast<float>(std::floor(v + 0.5));
                xyz[0] = 2.0f * 0.1042f * 0.001f * df * static_cast<float>(c - 320) / 120.0f;
                xyz[1] = -2.0f * 0.1042f * 0.001f * df * static_cast<float>(r - 240) / 120.0f;
                xyz[2] = -0.001f * df;
            }
            std::memcpy(at, xyz, sizeof xyz);
            at += sizeof xyz;
        }
    }
    return out;
}

std::vector<unsigned char> makeRuns1m()
{
    const size_t total = 1048576;
    std::vector<unsigned char> out;
    out.reserve(total);
    for (uint64_t k = 0; out.size() < total; ++k)
    {
        // Run lengths range from 1 to 600; for example, k = 0 gives 1 and k = 1 gives 7 + 13 + 1 =
        // 21. Even k repeat one byte, while odd k write a pattern with period 61. The final run is
        // cut so the total is exactly 1 MiB.
        const uint64_t length = 1 + (7 * k * k + 13 * k) % 600;
        for (uint64_t j = 0; j < length && out.size() < total; ++j)
        {
            if (k % 2 == 0)
                out.push_back(static_cast<unsigned char>((17 * k) & 0xFF));
            else
                out.push_back(static_cast<unsigned char>((73 * (j % 61) + 11) & 0xFF));
        }
    }
    return out;
}
