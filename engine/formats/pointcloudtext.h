// Shared by the OBJ, OFF and PLY writers: texture coordinates of a grid point and the exact
// "%f"/"%d" number formatting they write with. Pure functions, safe on any thread.
#pragma once

#include <charconv>
#include <cstdint>

namespace formats
{

constexpr int kGridWidth = 640;
constexpr int kGridHeight = 480;

// u = column * (1/640) and v = 1 - row * (1/480), the reciprocals in single precision; row 0 is
// at the top of the texture (v = 1).
inline float TextureU(int32_t i)
{
    return float(i % kGridWidth) * (1.0f / 640.0f);
}
inline float TextureV(int32_t i)
{
    return 1.0f - float(i / kGridWidth) * (1.0f / 480.0f);
}

// The same coordinates computed in double precision and rounded to float, as the cloud merge
// program's OBJ writer does: u = column / 640.0, v = 1 - row / 480.0.
inline float TextureUDouble(int32_t i)
{
    return float(double(i % kGridWidth) / 640.0);
}
inline float TextureVDouble(int32_t i)
{
    return float(1.0 - double(i / kGridWidth) / 480.0);
}

// Longest text of one "%f" value this system writes from a float: sign, 39 integer digits,
// point, six decimals.
constexpr int kMaxFixedChars = 48;

// Appends value as printf("%f") would (six decimals, "nan"/"inf" spelled the same way) and
// returns the end. out must hold kMaxFixedChars characters.
inline char* AppendFixed6(char* out, double value)
{
    return std::to_chars(out, out + kMaxFixedChars, value, std::chars_format::fixed, 6).ptr;
}

// The same digits for a float, the type of every coordinate written. Floats below 2^32 in
// magnitude are converted exactly in integer arithmetic (value * 10^6 rounded half to even, as
// printf and to_chars round); larger values, infinities and NaNs go through to_chars.
char* AppendFixed6(char* out, float value);

// Appends value as printf("%d") would; out must hold 11 characters.
inline char* AppendInt(char* out, int32_t value)
{
    return std::to_chars(out, out + 11, value).ptr;
}

} // namespace formats
