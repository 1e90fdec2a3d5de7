/*
 * Formats a float with exactly six decimals using exact integer arithmetic on its bits. The value
 * times a million is rounded half to even. It is then printed as the whole part, a point and three
 * digit pairs from kDigitPairs, where pair n sits at offset 2n.
 */
#include "formats/pointcloudtext.h"

#include <cstring>

namespace formats
{
namespace
{

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* PutPair(char* out, unsigned pair)
{
    std::memcpy(out, kDigitPairs + 2 * pair, 2);
    return out + 2;
}

} // namespace

char* AppendFixed6(char* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t biased = (bits >> 23) & 0xFF;
    // Magnitudes from 2^32 up, infinities and NaNs.
    if (biased >= 127 + 32)
        return AppendFixed6(out, double(value));

    // value = mantissa * 2^exponent exactly.
    const uint64_t mantissa = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    // For 1.5f, biased 127 gives mantissa 12582912 and exponent -23; the product shifted right 23
    // is 1500000 with no rest, printed as 1.500000.
    const int exponent = biased == 0 ? -149 : int(biased) - 150;
    uint64_t scaled; // value * 10^6, rounded half to even
    if (exponent >= 0)
    {
        scaled = (mantissa << exponent) * 1000000u; // below 2^32 * 10^6
    }
    else
    {
        const uint64_t product = mantissa * 1000000u; // below 2^44
        const int shift = -exponent;
        // Shifting a 64-bit value by 64 or more is undefined, hence the separate branch.
        if (shift >= 64)
        {
            scaled = 0; // below 2^-20 of a millionth: rounds to 0
        }
        else
        {
            scaled = product >> shift;
            const uint64_t rest = product & ((uint64_t(1) << shift) - 1);
            const uint64_t half = uint64_t(1) << (shift - 1);
            if (rest > half || (rest == half && (scaled & 1)))
                ++scaled;
        }
    }

    // The sign bit is read on its own, so -0.0 and negatives that round to zero print as
    // -0.000000.
    if (bits >> 31)
        *out++ = '-';
    const uint64_t whole = scaled / 1000000u;
    const unsigned fraction = unsigned(scaled % 1000000u);
    // Coordinates and texture values mostly have a one-digit whole part.
    if (whole < 10)
        *out++ = char('0' + whole);
    else
        out = std::to_chars(out, out + 20, whole).ptr;
    *out++ = '.';
    // 500000 splits into the pairs 50, 00, 00.
    out = PutPair(out, fraction / 10000);
    out = PutPair(out, fraction / 100 % 100);
    return PutPair(out, fraction % 100);
}

} // namespace formats
