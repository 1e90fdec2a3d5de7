#include "pointcloud/depthtopoints.h"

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
struct depthWindow
{
    double low, high; // millimetres

    depthWindow(double minDepth, double maxDepth) : low(minDepth * 1000.0), high(maxDepth * 1000.0) {}
    bool Valid(unsigned d) const { return d != 0 && double(d) >= low && double(d) <= high; }
};

inline void ConvertPixel(unsigned i, float* positions, const uint16_t* depth, const depthWindow& window,
                         uint64_t zpd, double pixelSize)
{
    float* p = positions + 3 * size_t(i);
    const unsigned d = depth[i];
    if (zpd == 0 || !window.Valid(d))
    {
        p[0] = p[1] = p[2] = 0.0f;
        return;
    }
    PixelPosition(d, int(i % FRAME_WIDTH), int(i / FRAME_WIDTH), zpd, pixelSize, p);
}
} // namespace

void ProcessPosition_Serial(float* positions, const uint16_t* depth, double pixelSize, double minDepth,
                            double maxDepth, uint64_t ZPD)
{
    const depthWindow window(minDepth, maxDepth);
    static_assert(FRAME_PIXELS % 6 == 0, "six pixels per step");
    for (unsigned i = 0; i < unsigned(FRAME_PIXELS); i += 6)
    {
        ConvertPixel(i, positions, depth, window, ZPD, pixelSize);
        ConvertPixel(i + 1, positions, depth, window, ZPD, pixelSize);
        ConvertPixel(i + 2, positions, depth, window, ZPD, pixelSize);
        ConvertPixel(i + 3, positions, depth, window, ZPD, pixelSize);
        ConvertPixel(i + 4, positions, depth, window, ZPD, pixelSize);
        ConvertPixel(i + 5, positions, depth, window, ZPD, pixelSize);
    }
}

void ProcessPosition_Parallel::operator()(const tbb::blocked_range<unsigned int>& range) const
{
    DC_TSAN_ACQUIRE(positions); // the fork
    const depthWindow window(minDepth, maxDepth);
    for (unsigned i = range.begin(); i != range.end(); ++i)
        ConvertPixel(i, positions, depth, window, ZPD, pixelSize);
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
