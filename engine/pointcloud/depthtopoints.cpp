#include "pointcloud/depthtopoints.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// minDepth * 1000 <= d <= maxDepth * 1000 and d != 0, as whole millimetres.
struct depthWindow
{
    unsigned low, high;

    depthWindow(double minDepth, double maxDepth)
    {
        const double lo = std::max(std::ceil(minDepth * 1000.0), 1.0);
        const double hi = std::min(std::floor(maxDepth * 1000.0), 65535.0);
        low = lo <= hi ? unsigned(lo) : 1;
        high = lo <= hi ? unsigned(hi) : 0; // empty window
    }
    bool Valid(unsigned d) const { return d - low <= high - low && high >= low; }
};

// One pixel as PixelPosition gives it, (0, 0, 0) outside the window.
inline void ConvertPixel(unsigned raw, int c, int r, const depthWindow& window, double scale, float* p)
{
    PixelPosition(window.Valid(raw) ? raw : 0, c, r, scale, p);
}

#if defined(__SSE2__)
constexpr unsigned kBlock = 8; // pixels per step; a row holds a whole number of them

// The SSE2 form of PixelPosition, eight pixels of one row at a time, two values per register in
// the output's x, y, z order. Every value is PixelPosition's to the bit: d * (c - 320) and
// d * (240 - r) are exact in double as the integer products are, the product with the scale and
// the conversion to float are the same IEEE operations, and in a block with pixels without depth
// adding +0.0f, which changes no other value, turns the -0.0 of a product 0 * (c - 320) < 0 into
// the +0.0 the integer product gives. That holds for a scale of at least 1e-30 (so no product of
// a valid depth underflows to a zero of either sign); other scales take PixelPosition itself.
class blockConverter
{
  public:
    blockConverter(const depthWindow& window, double scale)
        : low(_mm_set1_epi16(short(window.low))), high(_mm_set1_epi16(short(window.high))),
          byScale(_mm_set1_pd(scale)), oneThenScale(_mm_set_pd(scale, 1.0)),
          scaleThenOne(_mm_set_pd(1.0, scale))
    {
    }
    static bool Exact(double scale) { return scale >= 1e-30 && scale <= 1e300; }

    // Columns c .. c + 8 * blocks - 1 of row r (c a multiple of 8): depths from depth, points to p.
    void ConvertRow(const uint16_t* depth, unsigned c, unsigned blocks, int r, float* p) const
    {
        const __m128d rowFactor = _mm_set1_pd(double(240 - r));
        // The multipliers of the first pixel pair, (c - 320, 240 - r) and (-0.001, c + 1 - 320),
        // move 2 columns on with every pair.
        __m128d xy = _mm_unpacklo_pd(_mm_set_sd(double(int(c) - 320)), rowFactor);
        __m128d zx = _mm_set_pd(double(int(c) + 1 - 320), -0.001);
        const __m128d yz = _mm_unpacklo_pd(rowFactor, _mm_set_sd(-0.001));
        const __m128d eightColumnsXY = _mm_set_pd(0.0, 8.0), eightColumnsZX = _mm_set_pd(8.0, 0.0);
        bool clean = true; // every pixel so far with a valid depth
        for (unsigned k = 0; k < blocks; ++k, depth += kBlock, p += 3 * kBlock)
        {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
            const __m128i zero = _mm_setzero_si128();
            const __m128i valid = _mm_and_si128(_mm_cmpeq_epi16(_mm_subs_epu16(low, raw), zero),
                                                _mm_cmpeq_epi16(_mm_subs_epu16(raw, high), zero));
            const int validBytes = _mm_movemask_epi8(valid);
            if (validBytes == 0)
            {
                // No valid pixel (a far wall, a shadow): zeros, which the block's points would be.
                const __m128 none = _mm_setzero_ps();
                _mm_storeu_ps(p, none);
                _mm_storeu_ps(p + 4, none);
                _mm_storeu_ps(p + 8, none);
                _mm_storeu_ps(p + 12, none);
                _mm_storeu_ps(p + 16, none);
                _mm_storeu_ps(p + 20, none);
            }
            else if (clean && validBytes == 0xFFFF)
                Block<false>(raw, xy, zx, yz, p);
            else
            {
                // From the first pixel without depth on, the row takes the form for holes: where
                // holes are scattered, a choice block by block would be a coin toss.
                clean = false;
                Block<true>(_mm_and_si128(raw, valid), xy, zx, yz, p);
            }
            xy = _mm_add_pd(xy, eightColumnsXY);
            zx = _mm_add_pd(zx, eightColumnsZX);
        }
    }

  private:
    // Eight pixels, depth 0 where one has no valid depth (holes) or every depth valid.
    template <bool holes> void Block(__m128i d, __m128d xy, __m128d zx, const __m128d& yz, float* p) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i d0123 = _mm_unpacklo_epi16(d, zero), d4567 = _mm_unpackhi_epi16(d, zero);
        Quad<holes>(_mm_cvtepi32_pd(d0123),
                    _mm_cvtepi32_pd(_mm_shuffle_epi32(d0123, _MM_SHUFFLE(3, 2, 3, 2))), xy, zx, yz, p);
        Quad<holes>(_mm_cvtepi32_pd(d4567),
                    _mm_cvtepi32_pd(_mm_shuffle_epi32(d4567, _MM_SHUFFLE(3, 2, 3, 2))), xy, zx, yz, p + 12);
    }
    // Two pixels: (x0, y0), (z0, x1), (y1, z1) as floats in the low halves.
    void Pair(__m128d d01, __m128d& xy, __m128d& zx, const __m128d& yz, __m128& f0, __m128& f1,
              __m128& f2) const
    {
        f0 = _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(_mm_unpacklo_pd(d01, d01), xy), byScale));
        f1 = _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(d01, zx), oneThenScale));
        f2 = _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(_mm_unpackhi_pd(d01, d01), yz), scaleThenOne));
        xy = _mm_add_pd(xy, _mm_set_pd(0.0, 2.0));
        zx = _mm_add_pd(zx, _mm_set_pd(2.0, 0.0));
    }
    // Four pixels, twelve floats. Only a depth of 0 can give a -0.0 to correct.
    template <bool holes>
    void Quad(__m128d d01, __m128d d23, __m128d& xy, __m128d& zx, const __m128d& yz, float* p) const
    {
        __m128 a0, a1, a2, b0, b1, b2;
        Pair(d01, xy, zx, yz, a0, a1, a2);
        Pair(d23, xy, zx, yz, b0, b1, b2);
        const auto positive = [](__m128 v) { return holes ? _mm_add_ps(v, _mm_setzero_ps()) : v; };
        _mm_storeu_ps(p, positive(_mm_movelh_ps(a0, a1)));
        _mm_storeu_ps(p + 4, positive(_mm_movelh_ps(a2, b0)));
        _mm_storeu_ps(p + 8, positive(_mm_movelh_ps(b1, b2)));
    }

    __m128i low, high;
    __m128d byScale, oneThenScale, scaleThenOne;
};
#endif

// Pixels first .. last - 1, which may span rows.
inline void ConvertPixels(unsigned first, unsigned last, float* positions, const uint16_t* depth,
                          const depthWindow& window, uint64_t zpd, double pixelSize)
{
    float* p = positions + 3 * size_t(first);
    if (zpd == 0) // no depth generator: no valid pixel
    {
        std::fill(p, positions + 3 * size_t(last), 0.0f);
        return;
    }
    const double scale = PixelScale(zpd, pixelSize);
    unsigned i = first;
#if defined(__SSE2__)
    if (blockConverter::Exact(scale))
    {
        const blockConverter block(window, scale);
        // Up to the first whole block, the whole blocks row by row, then the rest.
        for (; i != last && i % kBlock != 0; ++i)
            ConvertPixel(depth[i], int(i % FRAME_WIDTH), int(i / FRAME_WIDTH), window, scale,
                         positions + 3 * size_t(i));
        while (last - i >= kBlock)
        {
            const unsigned c = i % FRAME_WIDTH, r = i / FRAME_WIDTH;
            const unsigned blocks = std::min(FRAME_WIDTH - c, last - i) / kBlock;
            block.ConvertRow(depth + i, c, blocks, int(r), positions + 3 * size_t(i));
            i += blocks * kBlock;
        }
    }
#endif
    for (; i != last; ++i)
        ConvertPixel(depth[i], int(i % FRAME_WIDTH), int(i / FRAME_WIDTH), window, scale,
                     positions + 3 * size_t(i));
}
} // namespace

void ProcessPosition_Serial(float* positions, const uint16_t* depth, double pixelSize, double minDepth,
                            double maxDepth, uint64_t ZPD)
{
    ConvertPixels(0, unsigned(FRAME_PIXELS), positions, depth, depthWindow(minDepth, maxDepth), ZPD,
                  pixelSize);
}

void ProcessPosition_Parallel::operator()(const tbb::blocked_range<unsigned int>& range) const
{
    DC_TSAN_ACQUIRE(positions); // the fork
    ConvertPixels(range.begin(), range.end(), positions, depth, depthWindow(minDepth, maxDepth), ZPD,
                  pixelSize);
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
