#include "pointcloud/depthtopoints.h"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "capture/frameformat.h"
#include "pointcloud/pixelposition.h"

// TBB's scheduler (libtbb) is not instrumented for the thread sanitizer, so it cannot see that
// parallel_for orders the caller's writes before every body and every body before its return.
// These annotations state exactly that fork and join; they compile to nothing otherwise.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define DC_TSAN_ACQUIRE(addr) __tsan_acquire(addr)
#define DC_TSAN_RELEASE(addr) __tsan_release(addr)
#else
#define DC_TSAN_ACQUIRE(addr) ((void)(addr))
#define DC_TSAN_RELEASE(addr) ((void)(addr))
#endif

namespace
{
// minDepth * 1000 <= d <= maxDepth * 1000 and d != 0, as whole millimetres.
struct depthWindow
{
    unsigned low, high;

    depthWindow(double minDepth, double maxDepth)
    {
        const double lo = std::max(std::ceil(minDepth * 1000.0), 1.0);
        const double hi = std::min(std::floor(maxDepth * 1000.0), 65535.0);
        low = lo <= hi ? unsigned(lo) : 1;
        high = lo <= hi ? unsigned(hi) : 0; // empty window
    }
    bool Valid(unsigned d) const { return d - low <= high - low && high >= low; }
};

// Pixels first .. last - 1, which may span rows; the column and row advance with the index.
inline void ConvertPixels(unsigned first, unsigned last, float* positions, const uint16_t* depth,
                          const depthWindow& window, uint64_t zpd, double pixelSize)
{
    float* p = positions + 3 * size_t(first);
    if (zpd == 0) // no depth generator: no valid pixel
    {
        std::fill(p, positions + 3 * size_t(last), 0.0f);
        return;
    }
    const double scale = PixelScale(zpd, pixelSize);
    int c = int(first % FRAME_WIDTH), r = int(first / FRAME_WIDTH);
    for (unsigned i = first; i != last; ++i, p += 3)
    {
        // Branch-free: holes are scattered, so a branch would mispredict.
        const unsigned raw = depth[i];
        const unsigned d = window.Valid(raw) ? raw : 0;
        PixelPosition(d, c, r, scale, p);
        if (++c == FRAME_WIDTH)
        {
            c = 0;
            ++r;
        }
    }
}
} // namespace

void ProcessPosition_Serial(float* positions, const uint16_t* depth, double pixelSize, double minDepth,
                            double maxDepth, uint64_t ZPD)
{
    ConvertPixels(0, unsigned(FRAME_PIXELS), positions, depth, depthWindow(minDepth, maxDepth), ZPD,
                  pixelSize);
}

void ProcessPosition_Parallel::operator()(const tbb::blocked_range<unsigned int>& range) const
{
    DC_TSAN_ACQUIRE(positions); // the fork
    ConvertPixels(range.begin(), range.end(), positions, depth, depthWindow(minDepth, maxDepth), ZPD,
                  pixelSize);
    DC_TSAN_RELEASE(positions + 1); // towards the join
}

void ProcessPositionsParallel(float* positions, const uint16_t* depth, double pixelSize, double minDepth,
                              double maxDepth, uint64_t ZPD)
{
    const ProcessPosition_Parallel body{positions, depth, pixelSize, minDepth, maxDepth, ZPD};
    DC_TSAN_RELEASE(positions);
    tbb::parallel_for(tbb::blocked_range<unsigned int>(0, unsigned(FRAME_PIXELS), 1), body,
                      tbb::auto_partitioner());
    DC_TSAN_ACQUIRE(positions + 1);
}

void FillTexCoords(float* texCoords)
{
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        texCoords[2 * i] = float(i % FRAME_WIDTH) * 0.0015625f;
        texCoords[2 * i + 1] = float(i / FRAME_WIDTH) * 0.0020833334f;
    }
}
