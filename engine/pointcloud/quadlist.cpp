/*
 * Builds the fixed quad table once and filters it each frame into the face list the view and
 * exporter use.
 */
#include "pointcloud/quadlist.h"

#include <cmath>
#include <cstring>

void BuildQuadIndices(uint32_t* table)
{
    // Clearing first leaves the 1119 entries past 479 x 639 = 306081 as (0, 0, 0, 0).
    std::memset(table, 0, sizeof(uint32_t) * 4 * QUAD_TABLE_ENTRIES);
    for (uint32_t r = 0; r < 479; ++r)
        for (uint32_t c = 0; c < 639; ++c)
        {
            uint32_t* q = table + 4 * (r * 639 + c);
            // Cell r = 0, c = 0 gives 0, 1, 641, 640.
            q[0] = r * 640 + c;
            q[1] = r * 640 + c + 1;
            q[2] = (r + 1) * 640 + c + 1;
            q[3] = (r + 1) * 640 + c;
        }
}

int BuildQuadList(const uint32_t* table, const float* positions, double stretchFilter, uint32_t* faces)
{
    int count = 0;
    for (int e = 0; e < QUAD_TABLE_ENTRIES; ++e)
    {
        const uint32_t* q = table + 4 * e;
        const float za = positions[3 * q[0] + 2], zb = positions[3 * q[1] + 2];
        const float zc = positions[3 * q[2] + 2], zd = positions[3 * q[3] + 2];
        if (za == 0.0f || zb == 0.0f || zc == 0.0f || zd == 0.0f)
            continue;
        if (stretchFilter > 0.0)
        {
            // Top edge, both diagonals, bottom edge: za -1.00, zb -1.02, zc -1.05, zd -1.03 sum to
            // 0.10, dropped at a filter of 0.08.
            const double s =
                std::fabs(za - zb) + std::fabs(za - zc) + std::fabs(zb - zd) + std::fabs(zc - zd);
            if (s > stretchFilter)
                continue;
        }
        // Reversed corner order; faces needs room for 4 x 307200 indices.
        faces[count++] = q[3];
        faces[count++] = q[2];
        faces[count++] = q[1];
        faces[count++] = q[0];
    }
    return count;
}
