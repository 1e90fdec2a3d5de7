// Depth frame to point buffer (307200 x, y, z floats, metres, pixel order; (0, 0, 0) for a pixel
// without valid depth), serially or with a TBB loop, and the fixed texture coordinates. Called
// on the point-cloud processor thread; the parallel body runs on TBB workers on disjoint ranges.
#pragma once

#include <cstdint>

#include <tbb/blocked_range.h>

// Valid when d != 0 and minDepth * 1000 <= d <= maxDepth * 1000 (metres to millimetres). A
// zero-plane distance of 0 (no depth generator) makes every pixel invalid.
void ProcessPosition_Serial(float* positions, const uint16_t* depth, double pixelSize, double minDepth,
                            double maxDepth, uint64_t ZPD);

struct ProcessPosition_Parallel
{
    float* positions;
    const uint16_t* depth;
    double pixelSize;
    double minDepth;
    double maxDepth;
    uint64_t ZPD;

    void operator()(const tbb::blocked_range<unsigned int>& range) const;
};

// The whole frame through tbb::parallel_for, grain size 1, automatic partitioner.
void ProcessPositionsParallel(float* positions, const uint16_t* depth, double pixelSize, double minDepth,
                              double maxDepth, uint64_t ZPD);

// u = column * 0.0015625, v = row * 0.0020833334 (single precision), 307200 pairs.
void FillTexCoords(float* texCoords);
