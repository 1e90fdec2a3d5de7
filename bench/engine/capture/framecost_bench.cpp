/*
 * Times the per-frame work of capture and point conversion on synthetic depth frames that all come
 * from one seeded generator, DepthFrame. Depth-to-points conversion runs three ways (the serial
 * converter, a plain float loop as baseline, and the parallel converter) on full, scattered-hole
 * and empty frames. The direct and one-pass hole fills run on a frame with large block holes, and
 * shading runs with a label buffer. BM_WholeFrame chains one frame's copies, fill, shading,
 * parallel conversion and, optionally, quad building. Every call with the same arguments yields
 * the same frame, so all variants are measured on identical input.
 */
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "capture/colorframe.h"
#include "capture/depthfill.h"
#include "capture/depthshading.h"
#include "capture/frameformat.h"
#include "pointcloud/depthtopoints.h"
#include "pointcloud/quadlist.h"

namespace
{
// Conversion parameters, passed unchanged to every converter; PlainFloatLoop folds them with
// pixelSize into its single scale k.
constexpr uint64_t kZPD = 120;
constexpr double kPixelSize = 0.2084;

// A room-like frame: a sloped floor and walls, with holes (0) where wanted.
std::vector<uint16_t> DepthFrame(double holes, bool blobs)
{
    // Fixed seed: each call with the same holes and blobs arguments builds the same frame, so the
    // compared benchmarks see identical input.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<uint16_t> depth(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; ++i)
        depth[i] = uint16_t(1500 + (i / FRAME_WIDTH) * 6 + (i % FRAME_WIDTH));
    if (!blobs)
    {
        // Scattered mode: each pixel is zeroed on its own with probability holes, so 0.1 leaves
        // about a tenth without depth.
        for (auto& d : depth)
            if (u(rng) < holes)
                d = 0;
        return depth;
    }
    // Large holes (shadows, far walls): rectangles until the share of holes is reached.
    int invalid = 0;
    // Rectangles 20 to 219 pixels wide and 10 to 159 high, each placed wholly inside the frame;
    // only pixels newly zeroed are counted, so overlaps don't inflate the share, and the loop
    // stops after the rectangle that reaches holes × FRAME_PIXELS, overshooting by at most that
    // rectangle.
    while (invalid < holes * FRAME_PIXELS)
    {
        const int w = 20 + int(u(rng) * 200), h = 10 + int(u(rng) * 150);
        const int c0 = int(u(rng) * (FRAME_WIDTH - w)), r0 = int(u(rng) * (FRAME_HEIGHT - h));
        for (int r = r0; r < r0 + h; ++r)
            for (int c = c0; c < c0 + w; ++c)
                if (depth[r * FRAME_WIDTH + c] != 0)
                {
                    depth[r * FRAME_WIDTH + c] = 0;
                    ++invalid;
                }
    }
    return depth;
}

// The frame kinds of the depth-to-points runs: 0 every pixel with depth, 1 a tenth of them
// without, scattered, 2 none with depth.
std::vector<uint16_t> ConversionFrame(int64_t kind)
{
    // Kind 2 is all zeros, so the converters meet only pixels without depth.
    if (kind == 2)
        return std::vector<uint16_t>(FRAME_PIXELS, 0);
    return DepthFrame(kind == 0 ? 0.0 : 0.1, false);
}
const char* const kConversionFrames[] = {"full", "scattered holes", "empty"};

// The plain loop one writes first, the yardstick of the serial conversion: single precision,
// one pixel after the other, a branch for the pixels without depth.
void PlainFloatLoop(float* p, const uint16_t* depth, double pixelSize, double minDepth, double maxDepth,
                    uint64_t zpd)
{
    // With the bench's values, k = 0.2084 × 0.001 / 120 ≈ 1.737e-6; low and high turn the metre
    // limits into raw depth units (0 to 10 m gives 0 to 10000).
    const float k = float(pixelSize * 0.001 / double(zpd));
    const float low = float(minDepth * 1000.0), high = float(maxDepth * 1000.0);
    for (int r = 0; r < FRAME_HEIGHT; ++r)
        for (int c = 0; c < FRAME_WIDTH; ++c, p += 3)
        {
            const float d = depth[r * FRAME_WIDTH + c];
            // Pixels with no depth or outside the range become (0, 0, 0), so every output triple
            // is written and the buffer never keeps stale values.
            if (d == 0.0f || d < low || d > high)
            {
                p[0] = p[1] = p[2] = 0.0f;
                continue;
            }
            // x grows with the column offset from 320, y with 240 − row so up is positive, z is
            // negative depth in metres: depth 2000 at column 420 gives x ≈ 2000 × 100 × 1.737e-6 ≈
            // 0.347 and z = −2.0.
            p[0] = d * float(c - 320) * k;
            p[1] = d * float(240 - r) * k;
            p[2] = -0.001f * d;
        }
}

using conversion = void (*)(float*, const uint16_t*, double, double, double, uint64_t);

// The frame kind comes from range(0), 0 to 2 through DenseRange; DoNotOptimize and ClobberMemory
// make the point writes count as observed so the conversion can't be dropped.
void DepthToPoints(benchmark::State& state, conversion convert)
{
    const std::vector<uint16_t> depth = ConversionFrame(state.range(0));
    std::vector<float> points(3 * FRAME_PIXELS);
    for (auto _ : state)
    {
        convert(points.data(), depth.data(), kPixelSize, 0.0, 10.0, kZPD);
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    // Labels each row with the frame kind's name from kConversionFrames.
    state.SetLabel(kConversionFrames[state.range(0)]);
}

void BM_DepthToPointsSerial(benchmark::State& state)
{
    DepthToPoints(state, ProcessPosition_Serial);
}
BENCHMARK(BM_DepthToPointsSerial)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DepthToPointsPlainFloatLoop(benchmark::State& state)
{
    DepthToPoints(state, PlainFloatLoop);
}
BENCHMARK(BM_DepthToPointsPlainFloatLoop)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DepthToPointsParallel(benchmark::State& state)
{
    DepthToPoints(state, ProcessPositionsParallel);
}
// Real time, because the parallel converter's worker threads don't show in the calling thread's
// CPU time.
BENCHMARK(BM_DepthToPointsParallel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Filling modes 2 and 3 on a frame with 40% holes in large blocks: the scans as written
// (direct) against the one-pass fill.
void BM_FillDirect(benchmark::State& state)
{
    const std::vector<uint16_t> source = DepthFrame(0.4, true);
    std::vector<uint16_t> depth;
    for (auto _ : state)
    {
        // Each fill works in place, so the holed frame is restored first; the copy is timed in
        // both fill benchmarks alike.
        depth = source;
        FillInvalidDepthDirect(depth.data(), int(state.range(0)));
        benchmark::DoNotOptimize(depth.data());
    }
}
// Arguments 2 and 3 are the fill modes passed to FillInvalidDepthDirect.
BENCHMARK(BM_FillDirect)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_FillOnePass(benchmark::State& state)
{
    const std::vector<uint16_t> source = DepthFrame(0.4, true);
    std::vector<uint16_t> depth;
    for (auto _ : state)
    {
        depth = source;
        FillInvalidDepth(depth.data(), int(state.range(0)));
        benchmark::DoNotOptimize(depth.data());
    }
}
BENCHMARK(BM_FillOnePass)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_HistogramShading(benchmark::State& state)
{
    const std::vector<uint16_t> depth = DepthFrame(0.1, false);
    std::vector<uint16_t> labels(FRAME_PIXELS, 0);
    // Every third pixel gets a label from 0 to 6 (i % 7), the rest 0.
    for (int i = 0; i < FRAME_PIXELS; i += 3)
        labels[i] = uint16_t(i % 7);
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES);
    for (auto _ : state)
    {
        ShadeDepth(depth.data(), labels.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_HistogramShading)->Unit(benchmark::kMillisecond);

// Everything one frame costs the capture thread and the processor: colour copy, depth copy,
// filling (mode 3), shading, the three published copies, the processor's hand-off copy and the
// conversion with quads.
void BM_WholeFrame(benchmark::State& state)
{
    // 15% of pixels without depth, in blocks, as the fill sees from a sensor.
    const std::vector<uint16_t> sensorDepth = DepthFrame(0.15, true);
    std::vector<uint8_t> sensorRgb(COLOR_FRAME_BYTES, 90);
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES), view(COLOR_FRAME_BYTES), published(3 * COLOR_FRAME_BYTES);
    std::vector<uint16_t> depth(FRAME_PIXELS), handedDepth(FRAME_PIXELS);
    std::vector<uint8_t> handedRgb(COLOR_FRAME_BYTES);
    std::vector<float> points(3 * FRAME_PIXELS);
    std::vector<uint32_t> table(4 * QUAD_TABLE_ENTRIES), faces(4 * QUAD_TABLE_ENTRIES);
    // The quad index table is built once, outside the timing, and reused by every BuildQuadList
    // call.
    BuildQuadIndices(table.data());
    // range(0) is 0 for conversion alone and 1 for conversion plus quads.
    const bool quads = state.range(0) != 0;
    for (auto _ : state)
    {
        CopyColorFrame(sensorRgb.data(), rgb.data());
        std::copy(sensorDepth.begin(), sensorDepth.end(), depth.begin());
        FillInvalidDepth(depth.data(), FILL_ROW_COLUMN);
        ShadeDepth(depth.data(), nullptr, view.data());
        std::copy(rgb.begin(), rgb.end(), published.begin());
        std::copy(view.begin(), view.end(), published.begin() + COLOR_FRAME_BYTES);
        // The depth frame follows the two colour frames in the published buffer, written as 16-bit
        // values from byte 2 × COLOR_FRAME_BYTES.
        std::copy(depth.begin(), depth.end(),
                  reinterpret_cast<uint16_t*>(published.data() + 2 * COLOR_FRAME_BYTES));
        std::copy(rgb.begin(), rgb.end(), handedRgb.begin());
        std::copy(depth.begin(), depth.end(), handedDepth.begin());
        ProcessPositionsParallel(points.data(), handedDepth.data(), kPixelSize, 0.0, 10.0, kZPD);
        if (quads)
            benchmark::DoNotOptimize(BuildQuadList(table.data(), points.data(), 0.1, faces.data()));
        benchmark::DoNotOptimize(points.data());
    }
}
// Real time, as the parallel conversion inside the loop runs on other threads.
BENCHMARK(BM_WholeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
