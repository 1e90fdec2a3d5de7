// Histogram shading of the depth step: nearest depths brightest, each grey level spread evenly
// over the frame's pixels, users in their label colour. Pure functions, called on the capture
// thread (any thread may call them on its own buffers).
#pragma once

#include <cstdint>

// Label colour factors (R, G, B), indexed by label modulo 10; entry 0 (no user) is grey.
extern const float userColors[10][3];

constexpr int DEPTH_HISTOGRAM_SIZE = 10000;

// Fills shade[d] for d = 0 .. 9999: the whole part of 256 * (1 - cumulative(d) / N) over the
// pixels with 0 < d < 10000 (N of them); all zero when N is 0. shade[0] is 0.
void BuildShadeTable(const uint16_t* depth, float* shade);

// Renders 640 x 480 RGB from depth and the shade table; labels (one per pixel, or nullptr for
// none) pick the colour entry. Depths of 10000 mm or more render black.
void RenderShadedDepth(const uint16_t* depth, const uint16_t* labels, const float* shade, uint8_t* rgb);

// Both steps, with the table on the caller's stack.
void ShadeDepth(const uint16_t* depth, const uint16_t* labels, uint8_t* rgb);
