/*
 * Tests filling of zero (hole) depth pixels in three modes: copying the previous pixel, a weighted
 * row scan, or the row scan joined with a column scan. Each behaviour test runs through both
 * FillInvalidDepthDirect and FillInvalidDepth by its boolean parameter, and a separate test
 * demands the two agree on every pixel of random and crafted frames. A row is filled only when
 * column 8 or 632 holds depth, so the helpers build frames with that gate open.
 */
#include "capture/depthfill.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frameformat.h"

namespace
{
using Frame = std::vector<uint16_t>;

int At(int row, int column)
{
    return row * FRAME_WIDTH + column;
}

// Every row's gate open (columns 8 and 632 valid) unless a test clears them.
Frame GatedFrame(uint16_t fill)
{
    Frame f(FRAME_PIXELS, fill);
    for (int r = 0; r < FRAME_HEIGHT; ++r)
    {
        f[At(r, 8)] = 500;
        f[At(r, 632)] = 500;
    }
    return f;
}

// Takes the frame by value, so a test can fill the same input twice, or change it between fills,
// and compare the results.
Frame Filled(Frame f, int mode, bool direct)
{
    if (direct)
        FillInvalidDepthDirect(f.data(), mode);
    else
        FillInvalidDepth(f.data(), mode);
    return f;
}

class FillBothWays : public ::testing::TestWithParam<bool>
{
};

TEST_P(FillBothWays, RowScanWeightsEachSideByItsScanLength)
{
    // The expected values match each side weighted by its step count plus one, with filled pixels
    // feeding the next: pixel 101 sees 1000 one step left and 2000 three steps right, (1000*2 +
    // 2000*4)/6 = 1666; 102 then uses 1666 on its left, (1666*2 + 2000*3)/5 = 1866; 103 gives
    // (1866*2 + 2000*2)/4 = 1933.
    Frame f = GatedFrame(3000);
    f[At(5, 100)] = 1000;
    f[At(5, 101)] = f[At(5, 102)] = f[At(5, 103)] = 0;
    f[At(5, 104)] = 2000;
    const Frame out = Filled(f, FILL_ROW, GetParam());
    EXPECT_EQ(out[At(5, 101)], 1666);
    EXPECT_EQ(out[At(5, 102)], 1866);
    EXPECT_EQ(out[At(5, 103)], 1933);
}

TEST_P(FillBothWays, RowWithColumns8And632InvalidStaysUnfilled)
{
    for (int mode : {FILL_ROW, FILL_ROW_COLUMN})
    {
        // GatedFrame opens every row; clearing both gate columns of row 7 must keep its holes at 0
        // even with a value to the left and one above.
        Frame f = GatedFrame(0);
        f[At(7, 8)] = f[At(7, 632)] = 0;
        f[At(7, 50)] = 1200;
        f[At(6, 300)] = 900; // above, for mode 3
        const Frame out = Filled(f, mode, GetParam());
        for (int c = 0; c < FRAME_WIDTH; ++c)
            ASSERT_EQ(out[At(7, c)], c == 50 ? 1200 : 0) << "mode " << mode << " column " << c;
    }
}

TEST_P(FillBothWays, ValueOnlyToTheLeftIsTakenUnchanged)
{
    Frame f(FRAME_PIXELS, 0);
    f[At(3, 8)] = 1500; // opens the gate; nothing valid to its right
    const Frame out = Filled(f, FILL_ROW, GetParam());
    EXPECT_EQ(out[At(3, 639)], 1500);
    EXPECT_EQ(out[At(3, 9)], 1500);
    // Column 0 is never a left value: the pixels left of column 8 take the right value.
    EXPECT_EQ(out[At(3, 1)], 1500);
}

TEST_P(FillBothWays, ValueOnlyBelowGivesTheRowResult)
{
    // Only row 10 is filled; the rows around it keep their gates closed, so nothing lies above.
    Frame f(FRAME_PIXELS, 0);
    f[At(10, 8)] = f[At(10, 632)] = 500;
    f[At(10, 200)] = 1000;
    f[At(10, 204)] = 2000;
    const Frame row = Filled(f, FILL_ROW, GetParam());
    // Added after the row fill: in FILL_ROW_COLUMN a value found only below, with none above, must
    // leave the row result unchanged.
    f[At(20, 202)] = 4000;
    const Frame column = Filled(f, FILL_ROW_COLUMN, GetParam());
    for (int c = 201; c <= 203; ++c)
        EXPECT_EQ(column[At(10, c)], row[At(10, c)]) << c;
}

TEST_P(FillBothWays, UpAndDownJoinWhenBothFound)
{
    Frame f(FRAME_PIXELS, 0);
    f[At(10, 8)] = f[At(10, 632)] = 500;
    f[At(10, 200)] = 1000;
    f[At(10, 202)] = 1000;
    f[At(8, 201)] = 3000;  // two rows up
    f[At(13, 201)] = 6000; // three rows down
    const Frame out = Filled(f, FILL_ROW_COLUMN, GetParam());
    // (1000 * 2 + 1000 * 2 + 3000 * 2 + 6000 * 3) / 9
    EXPECT_EQ(out[At(10, 201)], (2000 + 2000 + 6000 + 18000) / 9);
}

TEST_P(FillBothWays, NeighbourModeWrapsToTheRowAbove)
{
    Frame f(FRAME_PIXELS, 0);
    f[At(4, 639)] = 777;
    f[At(5, 1)] = 999;
    const Frame out = Filled(f, FILL_NEIGHBOUR, GetParam());
    // Each hole takes the pixel before it in memory order, so column 0 of row 5 takes column 639
    // of row 4; pixel 0 has nothing before it and stays 0.
    EXPECT_EQ(out[At(5, 0)], 777);
    // Filled pixels feed the next: the rest of row 4 is still 0 before column 639.
    EXPECT_EQ(out[At(5, 2)], 999);
    EXPECT_EQ(out[0], 0);
}

TEST_P(FillBothWays, ModeZeroAndUnknownModesLeaveTheFrame)
{
    Frame f = GatedFrame(0);
    // FILL_NONE, a mode past the last one and a negative mode must all return the frame unchanged.
    for (int mode : {int(FILL_NONE), 4, -1})
        EXPECT_EQ(Filled(f, mode, GetParam()), f) << mode;
}

INSTANTIATE_TEST_SUITE_P(DirectAndOnePass, FillBothWays, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Direct" : "OnePass"; });

// The one-pass fill must equal the direct scans exactly, on frames built to hit each scan's
// edge: holes through column 0 and 639, closed gates, lone pixels, stripes, large holes.
Frame RandomFrame(std::mt19937& rng, double holes, bool gated)
{
    std::uniform_real_distribution<double> u(0, 1);
    // Starts at 1, so a drawn depth is never a hole.
    std::uniform_int_distribution<int> depth(1, 65535);
    Frame f(FRAME_PIXELS);
    for (auto& d : f)
        d = u(rng) < holes ? 0 : uint16_t(depth(rng));
    // Closes both gates on every third row.
    if (!gated)
        for (int r = 0; r < FRAME_HEIGHT; r += 3)
            f[At(r, 8)] = f[At(r, 632)] = 0;
    return f;
}

std::vector<Frame> AdversarialFrames(std::mt19937& rng)
{
    std::vector<Frame> frames;
    frames.push_back(Frame(FRAME_PIXELS, 0));
    Frame lone(FRAME_PIXELS, 0);
    lone[At(240, 320)] = 1234;
    frames.push_back(lone);
    Frame edges(FRAME_PIXELS, 0);
    for (int r = 0; r < FRAME_HEIGHT; ++r)
    {
        edges[At(r, 0)] = uint16_t(100 + r);
        if (r % 2)
            edges[At(r, 639)] = uint16_t(60000 + r);
        // Every fifth row opens its gate with the largest depth value.
        if (r % 5 == 0)
            edges[At(r, 8)] = 65535;
    }
    frames.push_back(edges);
    Frame stripes(FRAME_PIXELS, 0);
    for (int r = 0; r < FRAME_HEIGHT; ++r)
        for (int c = 0; c < FRAME_WIDTH; c += 37)
            stripes[At(r, c)] = uint16_t(1 + (c * 131 + r * 7) % 9000);
    // Gate column 632 is set only on even rows; neither 8 nor 632 is a multiple of 37, so odd rows
    // stay closed.
    for (int r = 0; r < FRAME_HEIGHT; r += 2)
        stripes[At(r, 632)] = 4000;
    frames.push_back(stripes);
    Frame bands(FRAME_PIXELS, 0); // whole valid rows between wide empty bands
    for (int r = 0; r < FRAME_HEIGHT; r += 53)
        for (int c = 0; c < FRAME_WIDTH; ++c)
            bands[At(r, c)] = uint16_t(500 + r + c);
    for (int r = 0; r < FRAME_HEIGHT; ++r)
        bands[At(r, 632)] = uint16_t(700 + r);
    frames.push_back(bands);
    Frame block = RandomFrame(rng, 0.05, true); // one large hole
    for (int r = 100; r < 400; ++r)
        for (int c = 50; c < 600; ++c)
            block[At(r, c)] = 0;
    frames.push_back(block);
    return frames;
}

TEST(FillInvalidDepth, EqualsTheDirectScansOnRandomAndAdversarialFrames)
{
    // Fixed seed, so a failing frame can be rebuilt.
    std::mt19937 rng(20240611);
    std::vector<Frame> frames = AdversarialFrames(rng);
    // Adds eight random frames: four hole rates, each gated and not.
    for (double holes : {0.01, 0.4, 0.9, 0.995})
        for (bool gated : {true, false})
            frames.push_back(RandomFrame(rng, holes, gated));

    for (size_t n = 0; n < frames.size(); ++n)
        for (int mode : {FILL_NEIGHBOUR, FILL_ROW, FILL_ROW_COLUMN})
        {
            const Frame direct = Filled(frames[n], mode, true);
            const Frame onePass = Filled(frames[n], mode, false);
            ASSERT_EQ(direct.size(), onePass.size());
            for (int i = 0; i < FRAME_PIXELS; ++i)
                ASSERT_EQ(direct[i], onePass[i]) << "frame " << n << " mode " << mode << " pixel " << i;
        }
}

TEST(InterpolateInvalidDepth, UnknownModeGivesZero)
{
    Frame f = GatedFrame(1000);
    f[At(1, 1)] = 0;
    // Row 1 has its gates open and 1000 on both sides of the hole: unknown mode 7 gives 0, while
    // FILL_ROW gives 1000.
    EXPECT_EQ(InterpolateInvalidDepth(f.data(), At(1, 1), 7), 0);
    EXPECT_EQ(InterpolateInvalidDepth(f.data(), At(1, 1), FILL_ROW), 1000);
}
} // namespace
