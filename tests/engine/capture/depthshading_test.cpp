/*
 * Tests depth shading: BuildShadeTable turns a depth histogram into a shade per depth, nearest
 * brightest, and ShadeDepth writes that shade as grey, or in a colour per label when labels are
 * given. The helper prefills the buffer with 0xAA, so any byte left unwritten fails the checks.
 */
#include "capture/depthshading.h"

#include <vector>

#include <gtest/gtest.h>

#include "capture/frameformat.h"

namespace
{
using Rgb = std::vector<uint8_t>;

Rgb Shaded(const std::vector<uint16_t>& depth, const std::vector<uint16_t>* labels = nullptr)
{
    Rgb rgb(COLOR_FRAME_BYTES, 0xAA);
    ShadeDepth(depth.data(), labels ? labels->data() : nullptr, rgb.data());
    return rgb;
}

TEST(DepthShading, FrameWithoutDepthRendersBlack)
{
    const Rgb rgb = Shaded(std::vector<uint16_t>(FRAME_PIXELS, 0));
    EXPECT_EQ(rgb, Rgb(COLOR_FRAME_BYTES, 0));
}

TEST(DepthShading, OneDepthEverywhereRendersAtZero)
{
    // With every counted pixel at one depth, the shade there is 256 * (1 - N/N) = 0.
    const Rgb rgb = Shaded(std::vector<uint16_t>(FRAME_PIXELS, 1234));
    EXPECT_EQ(rgb, Rgb(COLOR_FRAME_BYTES, 0));
}

TEST(DepthShading, NearestShadesBrightestAndFarDepthsAreNotCounted)
{
    // A quarter each at 1000, 2000, 3000 mm and a quarter at 10 m (neither counted nor shaded).
    std::vector<uint16_t> depth(FRAME_PIXELS);
    const uint16_t values[4] = {1000, 2000, 3000, 10000};
    for (int i = 0; i < FRAME_PIXELS; ++i)
        depth[i] = values[i % 4];
    float shade[DEPTH_HISTOGRAM_SIZE];
    BuildShadeTable(depth.data(), shade);
    EXPECT_EQ(shade[0], 0.0f);
    EXPECT_EQ(shade[999], 256.0f);  // nothing nearer than 1000: 256, whose low byte renders 0
    EXPECT_EQ(shade[1000], 170.0f); // 256 * (1 - 1/3), truncated
    // Two thirds of the counted pixels lie at 2000 or nearer: 256 * 1/3 truncates to 85.
    EXPECT_EQ(shade[2000], 85.0f);
    EXPECT_EQ(shade[3000], 0.0f);

    const Rgb rgb = Shaded(depth);
    EXPECT_EQ(rgb[0], 170);
    EXPECT_EQ(rgb[3], 85);
    EXPECT_EQ(rgb[6], 0);
    // Pixel 3 is at 10000 mm and gets no shade.
    EXPECT_EQ(rgb[9], 0);
    EXPECT_EQ(rgb[10], 0);
}

TEST(DepthShading, LabelsPickTheirColourModuloTen)
{
    std::vector<uint16_t> depth(FRAME_PIXELS, 3000);
    depth[0] = depth[1] = depth[2] = depth[3] = 1000; // shade 255 (256 * (1 - 4/N))
    std::vector<uint16_t> labels(FRAME_PIXELS, 0);
    labels[1] = 1;
    labels[2] = 5;
    labels[3] = 10;
    const Rgb coloured = Shaded(depth, &labels);
    const Rgb grey = Shaded(depth);
    struct Case
    {
        int pixel;
        uint8_t r, g, b;
    };
    // Labels 0 and 10 give the same white, since 10 modulo 10 is 0; labels 1 and 5 give the listed
    // channel values.
    for (const Case& c :
         {Case{0, 255, 255, 255}, Case{1, 0, 0, 255}, Case{2, 255, 127, 0}, Case{3, 255, 255, 255}})
    {
        EXPECT_EQ(coloured[3 * c.pixel], c.r) << c.pixel;
        EXPECT_EQ(coloured[3 * c.pixel + 1], c.g) << c.pixel;
        EXPECT_EQ(coloured[3 * c.pixel + 2], c.b) << c.pixel;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(grey[3 * c.pixel + k], 255) << "without labels every user is grey";
    }
}
} // namespace
