/*
 * Checks that ProcessPosition_Serial and ProcessPositionsParallel turn a depth frame into the same
 * float triples bit for bit, and that these follow both a long-double version of the formula and
 * PixelPosition. Further cases fix the depth window's inclusive edges, the centre pixel's zero x
 * and y, a zero-plane distance of 0 giving no points, positive zeros for pixels without depth, and
 * the grid steps of FillTexCoords.
 */
#include "pointcloud/depthtopoints.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frameformat.h"
#include "pointcloud/pixelposition.h"

namespace
{
constexpr uint64_t kZPD = 120;
constexpr double kPixelSize = 0.2084 * 2;

struct converted
{
    std::vector<float> serial, parallel;
};

converted Convert(const std::vector<uint16_t>& depth, double minDepth, double maxDepth, uint64_t zpd = kZPD)
{
    // Both outputs start filled with -7, so a pixel the conversion skips cannot pass for a zero.
    converted out{std::vector<float>(3 * FRAME_PIXELS, -7.0f), std::vector<float>(3 * FRAME_PIXELS, -7.0f)};
    ProcessPosition_Serial(out.serial.data(), depth.data(), kPixelSize, minDepth, maxDepth, zpd);
    ProcessPositionsParallel(out.parallel.data(), depth.data(), kPixelSize, minDepth, maxDepth, zpd);
    return out;
}

// The conversion written out independently, in long double.
void Expected(unsigned d, int c, int r, float* xyz)
{
    const long double f = kPixelSize * 0.001L;
    // x grows with the column's distance from 320 and y, negated, with the row's distance from
    // 240: depth 1000 at column 0 gives 1000 * -320 * 0.0004168 / 120, about -1.1115.
    xyz[0] = float((long double)d * (c - 320) * f / kZPD);
    xyz[1] = float(-((long double)d * (r - 240) * f) / kZPD);
    xyz[2] = float(-0.001L * d);
}

// Every pixel follows the formula, and to the bit (zeros' signs included) as PixelPosition gives
// it, which the depth images use: a frame of depths inside and outside the window, with rows
// that have none, rows with every depth valid and rows whose holes start halfway.
TEST(DepthToPoints, EveryPixelFollowsTheFormulaSeriallyAndInParallel)
{
    // A fixed seed builds the same frame on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> depth(0, 12000), validDepth(500, 10000);
    std::vector<uint16_t> frame(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        // Rows cycle through seven kinds: kind 3 is all zero, kind 5 all inside the window, kind 6
        // inside it only for columns below 333, and the rest any depth up to 12000.
        const int c = i % FRAME_WIDTH, kind = (i / FRAME_WIDTH) % 7;
        const bool valid = kind == 5 || (kind == 6 && c < 333);
        frame[i] = kind == 3 ? 0 : uint16_t(valid ? validDepth(rng) : depth(rng));
    }
    const converted out = Convert(frame, 0.5, 10.0);
    // memcmp compares bits, so even the signs of zeros must agree between the two converters.
    EXPECT_EQ(std::memcmp(out.serial.data(), out.parallel.data(), out.serial.size() * sizeof(float)), 0);
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        const unsigned d = frame[i];
        // The window 0.5 to 10.0 corresponds to depths 500 to 10000, both ends included.
        const bool valid = d >= 500 && d <= 10000;
        float e[3] = {0, 0, 0}, own[3];
        if (valid)
            Expected(d, i % FRAME_WIDTH, i / FRAME_WIDTH, e);
        // PixelPosition is given depth 0 for a pixel outside the window, which is what the
        // converters must write there.
        PixelPosition(valid ? d : 0, i % FRAME_WIDTH, i / FRAME_WIDTH, kZPD, kPixelSize, own);
        ASSERT_EQ(std::memcmp(&out.serial[3 * i], own, sizeof own), 0) << "pixel " << i;
        for (int k = 0; k < 3; ++k)
            ASSERT_FLOAT_EQ(out.serial[3 * i + k], e[k]) << "pixel " << i << " axis " << k;
    }
}

TEST(DepthToPoints, CentreColumnAndRowAndTheDepthWindow)
{
    struct Case
    {
        uint16_t depth;
        double minDepth, maxDepth;
        bool valid;
    };
    // A window whose minimum exceeds its maximum accepts nothing; 65535, the largest depth, is
    // valid inside a window up to 70.
    const Case cases[] = {
        {1000, 0.0, 10.0, true},  {0, 0.0, 10.0, false},    {1500, 1.5, 10.0, true}, // min edge is valid
        {1499, 1.5, 10.0, false}, {4000, 0.0, 4.0, true},   {4001, 0.0, 4.0, false}, // max edge is valid
        {2000, 3.0, 1.0, false},  {65535, 0.0, 70.0, true},
    };
    for (const Case& c : cases)
    {
        const converted out = Convert(std::vector<uint16_t>(FRAME_PIXELS, c.depth), c.minDepth, c.maxDepth);
        EXPECT_EQ(out.serial, out.parallel);
        const int centre = 240 * FRAME_WIDTH + 320, corner = 0;
        EXPECT_EQ(out.serial[3 * centre], 0.0f);
        EXPECT_EQ(out.serial[3 * centre + 1], 0.0f);
        EXPECT_EQ(out.serial[3 * centre + 2], c.valid ? float(-0.001 * c.depth) : 0.0f) << c.depth;
        // The corner's x is nonzero exactly when its depth is valid.
        EXPECT_EQ(out.serial[3 * corner] != 0.0f, c.valid) << c.depth;
        if (c.valid)
        {
            EXPECT_LT(out.serial[3 * corner], 0.0f) << "left of centre is negative x";
            EXPECT_GT(out.serial[3 * corner + 1], 0.0f) << "the top row is positive y";
        }
    }
    const converted oneMetre = Convert(std::vector<uint16_t>(FRAME_PIXELS, 1000), 0.0, 10.0);
    EXPECT_EQ(oneMetre.serial[2], -1.0f);
}

TEST(DepthToPoints, NoZeroPlaneDistanceGivesNoPoints)
{
    // With zpd 0 every entry must be 0, the -7 fill included.
    const converted out = Convert(std::vector<uint16_t>(FRAME_PIXELS, 1000), 0.0, 10.0, 0);
    EXPECT_EQ(out.serial, std::vector<float>(3 * FRAME_PIXELS, 0.0f));
    EXPECT_EQ(out.parallel, out.serial);
}

TEST(DepthToPoints, PointsWithoutDepthArePositiveZeros)
{
    std::vector<uint16_t> depth(FRAME_PIXELS, 0);
    depth[1] = 2000;
    const converted out = Convert(depth, 0.0, 10.0);
    for (const std::vector<float>* points : {&out.serial, &out.parallel})
        for (int k = 0; k < 3; ++k)
        {
            // Pixel 5 and the last pixel have depth 0 and must hold +0.0, not -0.0.
            EXPECT_FALSE(std::signbit((*points)[3 * 5 + k])) << "the files would show -0.000000";
            EXPECT_FALSE(std::signbit((*points)[3 * (FRAME_PIXELS - 1) + k]));
        }
}

TEST(DepthToPoints, TextureCoordinatesRunAcrossTheGrid)
{
    std::vector<float> uv(2 * FRAME_PIXELS, -1.0f);
    FillTexCoords(uv.data());
    EXPECT_EQ(uv[0], 0.0f);
    EXPECT_EQ(uv[1], 0.0f);
    const int last = FRAME_PIXELS - 1;
    // U steps by 0.0015625 per column and V by 0.0020833334 per row, so the last pixel holds 639
    // and 479 of those steps.
    EXPECT_EQ(uv[2 * last], 639.0f * 0.0015625f);
    EXPECT_EQ(uv[2 * last + 1], 479.0f * 0.0020833334f);
    EXPECT_EQ(uv[2 * (5 * FRAME_WIDTH + 7)], 7.0f * 0.0015625f);
    EXPECT_EQ(uv[2 * (5 * FRAME_WIDTH + 7) + 1], 5.0f * 0.0020833334f);
}
} // namespace
