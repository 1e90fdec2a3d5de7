// Invalid-depth filling of the depth step: pixels with depth 0 take a value from their row (and
// in mode 3 their column). Pure functions over one 640 x 480 depth frame, called on the capture
// thread; any thread may call them on its own frame.
#pragma once

#include <cstdint>

// Modes: 0 none, 1 left or right neighbour, 2 left/right scan, 3 left/right/up/down scan.
enum depthFillMode
{
    FILL_NONE = 0,
    FILL_NEIGHBOUR = 1,
    FILL_ROW = 2,
    FILL_ROW_COLUMN = 3,
};

// The filled depth of invalid pixel i, scanning depth as filled so far in this pass. Each scan
// walks until it meets a valid pixel, so a frame with large holes costs up to a row (and a
// column) per pixel; FillInvalidDepth gives the same results in one pass.
uint16_t InterpolateInvalidDepth(const uint16_t* depth, int i, int mode);

// Visits every pixel in raster order and stores InterpolateInvalidDepth into each 0; a pixel
// filled earlier in the pass is a valid neighbour for the later ones.
void FillInvalidDepthDirect(uint16_t* depth, int mode);

// Same results as FillInvalidDepthDirect in O(pixels): the right and down scans only ever see
// pixels not yet visited (the original depths), the left and up scans only visited ones (the
// filled depths), so running per-row and per-column values reproduce every scan.
void FillInvalidDepth(uint16_t* depth, int mode);
