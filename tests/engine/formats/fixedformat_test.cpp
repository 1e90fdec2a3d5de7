// The text writers format with std::to_chars and an exact integer path for floats; these cases
// show both give printf's "%f" and "%d".
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/pointcloudtext.h"
#include "formatstestutil.h"

namespace
{

// AppendFixed6 writes into the buffer and returns its end, so the string is built from that range
// and needs no terminator.
std::string ToChars(double value)
{
    char text[formats::kMaxFixedChars];
    return std::string(text, formats::AppendFixed6(text, value));
}

// The float form, whose integer path must give the same digits as well.
std::string FloatToChars(float value)
{
    char text[formats::kMaxFixedChars];
    return std::string(text, formats::AppendFixed6(text, value));
}

// 512 chars are enough for "%f" of the float maximum, whose 39 integer digits print in full.
std::string Printf(double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

TEST(FixedFormat, SpecialValuesMatchPrintf)
{
    // Signed zeros, values near a rounding step at the sixth decimal, float limits, infinities and
    // NaNs of both signs: each one must print exactly as printf prints it.
    const double cases[] = {0.0,
                            -0.0,
                            0.0000005,
                            -0.0000005,
                            0.0000015,
                            0.0078125, // exact tie at the sixth decimal
                            0.0234375,
                            2.5e-7,
                            0.9999995,
                            479.002083,
                            1.0 - 479.0 / 480.0,
                            double(std::numeric_limits<float>::max()),
                            double(-std::numeric_limits<float>::max()),
                            double(std::numeric_limits<float>::min()),
                            double(std::numeric_limits<float>::denorm_min()),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
    for (double value : cases)
    {
        // The sign bit is streamed because 0.0 and -0.0 look alike in the message.
        EXPECT_EQ(ToChars(value), Printf(value)) << "value bits " << std::signbit(value) << " " << value;
        // Casting to float checks the float overload against printf as well.
        EXPECT_EQ(FloatToChars(float(value)), Printf(float(value))) << value;
    }
}

TEST(FixedFormat, EveryKindOfFloatMatchesPrintf)
{
    // Random bit patterns cover every exponent; the depth range is sampled densely, and every
    // texture coordinate of the grid is checked.
    std::mt19937 random(12345);
    int checked = 0;
    for (int i = 0; i < 400000; ++i)
    {
        // Each random pattern is checked through both overloads; on a failure, the hex bits let
        // the value be reproduced.
        const uint32_t bits = uint32_t(random());
        float value;
        std::memcpy(&value, &bits, 4);
        ASSERT_EQ(ToChars(value), Printf(value)) << "bits 0x" << std::hex << bits;
        ASSERT_EQ(FloatToChars(value), Printf(value)) << "bits 0x" << std::hex << bits;
        ++checked;
    }
    std::uniform_real_distribution<float> depth(-12.0f, 12.0f);
    for (int i = 0; i < 400000; ++i)
    {
        const float value = depth(random);
        ASSERT_EQ(ToChars(value), Printf(value)) << value;
        ASSERT_EQ(FloatToChars(value), Printf(value)) << value;
    }
    // Every float whose six decimals end in an exact tie (k / 2^7 for small k), and the
    // neighbours of the 2^32 boundary of the integer path.
    for (int k = -5000; k <= 5000; ++k)
    {
        // k / 128 is exact in float and its decimal expansion ends at the seventh place. So for
        // odd k the value lies exactly halfway between two sixth-decimal outputs, e.g. 1/128 =
        // 0.0078125.
        const float tie = float(k) / 128.0f;
        ASSERT_EQ(FloatToChars(tie), Printf(tie)) << tie;
    }
    // nextafter toward zero gives the largest float below 2^32. At 8388608 floats lie one apart,
    // so 8388608.5f holds a whole number.
    for (float edge : {4294967296.0f, std::nextafter(4294967296.0f, 0.0f), -4294967296.0f, 8388608.5f})
        EXPECT_EQ(FloatToChars(edge), Printf(edge)) << edge;
    // Every index of the 640 × 480 grid is checked for both coordinates, and V also in its double
    // form.
    for (int i = 0; i < kFramePoints; ++i)
    {
        ASSERT_EQ(FloatToChars(formats::TextureU(i)), Printf(formats::TextureU(i))) << i;
        ASSERT_EQ(FloatToChars(formats::TextureV(i)), Printf(formats::TextureV(i))) << i;
        ASSERT_EQ(FloatToChars(formats::TextureVDouble(i)), Printf(formats::TextureVDouble(i))) << i;
    }
    // Confirms that the random loop ran all of its passes.
    EXPECT_EQ(checked, 400000);
}

TEST(FixedFormat, IntegersMatchPrintf)
{
    const int32_t cases[] = {0,
                             1,
                             -1,
                             9,
                             10,
                             307199,
                             307200,
                             1228800,
                             std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
    for (int32_t value : cases)
    {
        // 12 chars fit the longest int32_t text, "-2147483648" with its 11 chars, since AppendInt
        // writes no terminator.
        char text[12];
        char expected[16];
        std::snprintf(expected, sizeof expected, "%d", value);
        EXPECT_EQ(std::string(text, formats::AppendInt(text, value)), expected);
    }
}

TEST(TextureCoordinates, RowZeroAtTheTopInsideTheUnitSquare)
{
    EXPECT_EQ(Printf(formats::TextureU(0)), "0.000000");
    EXPECT_EQ(Printf(formats::TextureV(0)), "1.000000");
    // Index 307199 is column 639 of row 479 on the 640-wide grid. The printed values agree with
    // 639/640 and 1/480, so V falls as the row grows.
    EXPECT_EQ(Printf(formats::TextureU(307199)), "0.998438");
    EXPECT_EQ(Printf(formats::TextureV(307199)), "0.002083");
    for (int i = 0; i < kFramePoints; i += 641)
    {
        EXPECT_GE(formats::TextureV(i), 0.0f);
        EXPECT_LE(formats::TextureV(i), 1.0f);
        // The double form of V must stay within 1e-6 of the float one.
        EXPECT_NEAR(formats::TextureVDouble(i), formats::TextureV(i), 1e-6);
    }
}

} // namespace
