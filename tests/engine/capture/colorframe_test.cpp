/*
 * Checks the two writers of the three-bytes-per-pixel colour buffer: infrared samples become grey
 * from each sample's low byte, and a colour image is copied byte for byte.
 */
#include "capture/colorframe.h"

#include <vector>

#include <gtest/gtest.h>

#include "capture/frameformat.h"

TEST(ColorFrame, InfraRedShowsItsLowByteAsGrey)
{
    std::vector<uint16_t> ir(FRAME_PIXELS, 0);
    // 300 keeps its low byte 44 and 0xFFFF its low byte 255, repeated in all three channels.
    ir[0] = 300;
    ir[1] = 0xFFFF;
    ir[FRAME_PIXELS - 1] = 255;
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES, 1);
    ConvertIRFrame(ir.data(), rgb.data());
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(rgb[k], 44);
        EXPECT_EQ(rgb[3 + k], 255);
        EXPECT_EQ(rgb[6 + k], 0);
        EXPECT_EQ(rgb[COLOR_FRAME_BYTES - 3 + k], 255);
    }
}

TEST(ColorFrame, ImageIsCopiedTripleByTriple)
{
    std::vector<uint8_t> image(COLOR_FRAME_BYTES);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES, 0);
    CopyColorFrame(image.data(), rgb.data());
    EXPECT_EQ(rgb, image);
}
