// Sizes of the sensor frames every engine stage works on: 640 x 480 pixels in raster order
// (row by row from the top-left pixel), pixel index i = row * 640 + column.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int FRAME_WIDTH = 640;
constexpr int FRAME_HEIGHT = 480;
constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr size_t COLOR_FRAME_BYTES = size_t(FRAME_PIXELS) * 3;
constexpr size_t DEPTH_FRAME_BYTES = size_t(FRAME_PIXELS) * sizeof(uint16_t);
