// Quads between neighbouring valid points: the fixed candidate table and the per-frame list
// with its stretch filter. Pure functions, called on the point-cloud processor thread.
#pragma once

#include <cstdint>

constexpr int QUAD_TABLE_ENTRIES = 307200;
constexpr int QUAD_GRID_ENTRIES = 479 * 639; // the rest of the table is all-zero quads

// Entry r * 639 + c (r < 479, c < 639): top-left, top-right, bottom-right, bottom-left point
// indices of that grid cell; the remaining 1119 entries (0, 0, 0, 0). table holds 4 x 307200.
void BuildQuadIndices(uint32_t* table);

// Walks every table entry (a, b, c, d) and appends d, c, b, a to faces unless a point has z = 0
// or, with stretchFilter > 0, |za - zb| + |za - zc| + |zb - zd| + |zc - zd| > stretchFilter
// (metres). Returns the number of indices written (four per quad).
int BuildQuadList(const uint32_t* table, const float* positions, double stretchFilter, uint32_t* faces);
