#include "splat.h"

#include "camera.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define VSENSOR_AVX2_LANES 1
#endif

// Per pixel the sphere's surface is d - sqrt(h2), h2 = r^2 - dy^2 - dx^2 in millimetres, and
// the pixel takes it when that is nearer than what the pixel holds. Two shortcuts skip the
// square root without changing the outcome: a pixel already at or nearer than the row's
// front (d - sqrt(r^2 - dy^2)) cannot take it, as h2 never exceeds r^2 - dy^2; nor can a
// pixel at depth z when h2 <= (d - z)^2, as the square root of a rounded square is exact.

namespace vsensor
{
namespace
{

struct SphereOnScreen
{
    float column, row, depth, mmPerPx, pxPerMm, r2, invR;
    std::uint32_t tagBase; // entity and part; the shade is added per pixel
    PixelRect bounds;      // on screen
};

struct Chord
{
    float rowLeft;         // r^2 - dy^2
    std::uint16_t nearest; // the sphere's front on this row
    int first, last;       // columns that can be inside the sphere
};

// The columns of row r the sphere can cover; first > last where it covers none.
[[gnu::always_inline]] inline Chord chordOf(const SphereOnScreen& s, int r)
{
    const float dy = (float(r) - s.row) * s.mmPerPx;
    const float rowLeft = s.r2 - dy * dy;
    if (rowLeft <= 0)
        return {rowLeft, 0, 1, 0};
    const float halfChordMm = std::sqrt(rowLeft);
    // One pixel of slack each side keeps rounding inside the chord; the per-pixel test decides.
    const float halfChord = halfChordMm * s.pxPerMm + 1;
    return {rowLeft, std::uint16_t(std::max(1.0f, s.depth - halfChordMm)),
            std::max(s.bounds.c0, int(std::floor(s.column - halfChord))),
            std::min(s.bounds.c1, int(std::ceil(s.column + halfChord)))};
}

bool splatPixel(const SphereOnScreen& s, float rowLeft, int c, std::uint16_t& z, std::uint32_t& tag)
{
    const float dx = (float(c) - s.column) * s.mmPerPx;
    const float h2 = rowLeft - dx * dx;
    if (h2 <= 0)
        return false;
    const float margin = s.depth - float(z);
    if (margin > 0 && h2 <= margin * margin)
        return false;
    const float h = std::sqrt(h2);
    const std::uint16_t nz = std::uint16_t(std::max(1.0f, s.depth - h));
    if (nz >= z)
        return false;
    z = nz;
    tag = s.tagBase | std::uint32_t(std::uint8_t(115 + 140 * h * s.invR)) << 16;
    return true;
}

bool splatScalar(const SphereOnScreen& s, const PeopleLayer& layer)
{
    bool drawn = false;
    for (int r = s.bounds.r0; r <= s.bounds.r1; ++r)
    {
        const Chord chord = chordOf(s, r);
        std::uint16_t* z = layer.z + std::size_t(r) * kWidth;
        std::uint32_t* tag = layer.tag + std::size_t(r) * kWidth;
        for (int c = chord.first; c <= chord.last; ++c)
            if (z[c] > chord.nearest)
                drawn = splatPixel(s, chord.rowLeft, c, z[c], tag[c]) || drawn;
    }
    return drawn;
}

#if VSENSOR_AVX2_LANES

// Eight columns at a time, lane by lane the operations of splatPixel in the same order (no
// fused multiply-add, so the same bits). The last group is moved left to stay inside the
// row and masked to the chord; a pixel outside it is rewritten unchanged.
[[gnu::target("avx2")]] bool splatAvx2(const SphereOnScreen& s, const PeopleLayer& layer)
{
    const __m256 column = _mm256_set1_ps(s.column), depth = _mm256_set1_ps(s.depth);
    const __m256 mmPerPx = _mm256_set1_ps(s.mmPerPx), invR = _mm256_set1_ps(s.invR);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i tagBase = _mm256_set1_epi32(std::int32_t(s.tagBase));
    bool drawn = false;
    for (int r = s.bounds.r0; r <= s.bounds.r1; ++r)
    {
        const Chord chord = chordOf(s, r);
        const __m256 rowLeft = _mm256_set1_ps(chord.rowLeft);
        const __m128i nearest = _mm_set1_epi16(std::int16_t(chord.nearest));
        std::uint16_t* z = layer.z + std::size_t(r) * kWidth;
        std::uint32_t* tag = layer.tag + std::size_t(r) * kWidth;
        for (int c = chord.first; c <= chord.last; c += 8)
        {
            const int at = std::min(c, kWidth - 8);
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(at), lane);
            const __m128i zOld16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + at));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(zOld16, nearest), _mm_setzero_si128())) ==
                0xFFFF)
                continue;
            const __m256i inUse =
                _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(c), columns),
                                    _mm256_cmpgt_epi32(_mm256_set1_epi32(chord.last + 1), columns));
            const __m256i zOld = _mm256_cvtepu16_epi32(zOld16);
            const __m256 dx = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(columns), column), mmPerPx);
            const __m256 h2 = _mm256_sub_ps(rowLeft, _mm256_mul_ps(dx, dx));
            const __m256 margin = _mm256_sub_ps(depth, _mm256_cvtepi32_ps(zOld));
            const __m256 hidden = _mm256_and_ps(_mm256_cmp_ps(margin, zero, _CMP_GT_OQ),
                                                _mm256_cmp_ps(h2, _mm256_mul_ps(margin, margin), _CMP_LE_OQ));
            const __m256i open = _mm256_and_si256(
                inUse, _mm256_castps_si256(_mm256_andnot_ps(hidden, _mm256_cmp_ps(h2, zero, _CMP_GT_OQ))));
            if (_mm256_testz_si256(open, open))
                continue;
            const __m256 h = _mm256_sqrt_ps(_mm256_max_ps(h2, zero));
            // max(d - h, 1), truncated to 16 bits as the scalar conversion does.
            const __m256 zf = _mm256_max_ps(_mm256_sub_ps(depth, h), _mm256_set1_ps(1.0f));
            const __m256i zNew = _mm256_and_si256(_mm256_cvttps_epi32(zf), _mm256_set1_epi32(0xFFFF));
            const __m256i take = _mm256_and_si256(open, _mm256_cmpgt_epi32(zOld, zNew));
            if (_mm256_testz_si256(take, take))
                continue;
            drawn = true;
            const __m256i zOut = _mm256_blendv_epi8(zOld, zNew, take);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(zOut, zOut), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(z + at), _mm256_castsi256_si128(packed));
            const __m256 shadeF = _mm256_add_ps(
                _mm256_set1_ps(115.0f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(140.0f), h), invR));
            const __m256i shade = _mm256_and_si256(_mm256_cvttps_epi32(shadeF), _mm256_set1_epi32(0xFF));
            const __m256i tagNew = _mm256_or_si256(tagBase, _mm256_slli_epi32(shade, 16));
            __m256i* tagAt = reinterpret_cast<__m256i*>(tag + at);
            _mm256_storeu_si256(tagAt, _mm256_blendv_epi8(_mm256_loadu_si256(tagAt), tagNew, take));
        }
    }
    return drawn;
}

#endif

bool splat(const SphereOnScreen& s, const PeopleLayer& layer, SplatLanes lanes)
{
#if VSENSOR_AVX2_LANES
    if (lanes == SplatLanes::Widest && vectorSplatAvailable())
        return splatAvx2(s, layer);
#endif
    (void)lanes;
    return splatScalar(s, layer);
}

} // namespace

bool vectorSplatAvailable()
{
#if VSENSOR_AVX2_LANES
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

PixelRect splatSphere(const Sphere& sphere, std::uint8_t entity, float cameraX, const PeopleLayer& layer,
                      SplatLanes lanes)
{
    const Projection p = project(sphere.centre, cameraX);
    if (p.depth < 200)
        return {};
    const float radiusPx = sphere.radius * kFocalPixels / p.depth;
    const int c0 = std::max(0, int(std::floor(p.column - radiusPx)));
    const int c1 = std::min(kWidth - 1, int(std::ceil(p.column + radiusPx)));
    const int r0 = std::max(0, int(std::floor(p.row - radiusPx)));
    const int r1 = std::min(kHeight - 1, int(std::ceil(p.row + radiusPx)));
    if (c0 > c1 || r0 > r1)
        return {};
    const float mmPerPx = p.depth * kPixelScale;
    const PixelRect bounds{c0, c1, r0, r1};
    SphereOnScreen s{};
    s.column = p.column;
    s.row = p.row;
    s.depth = p.depth;
    s.mmPerPx = mmPerPx;
    s.pxPerMm = 1.0f / mmPerPx;
    s.r2 = sphere.radius * sphere.radius;
    s.invR = 1.0f / sphere.radius;
    s.tagBase = personTag(entity, sphere.part, 0);
    s.bounds = bounds;
    return splat(s, layer, lanes) ? bounds : PixelRect{};
}

} // namespace vsensor
