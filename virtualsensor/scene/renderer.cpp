/*
 * Composes one viewpoint's maps each frame from the precomputed room and the people splatted as
 * spheres. drawPeople resets the z-buffer only inside the rectangle the previous people covered,
 * splats every sphere of every person with an entity number and grows that rectangle again.
 * composeDepth builds the people's depth and projector shadow once per drawing and copies it, then
 * derives labels and infra-red from the person and shadow flags that composition leaves. Outside
 * the rectangle every map is the room's own copy, so the work grows with the area people cover.
 * composeColour reads only the z-buffer, the tags and the room.
 */
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vsensor
{
namespace
{

// Every person pixel's infra-red gain uses this one reflectance, whatever colour they wear.
constexpr float kPersonReflectance = 0.65f;

// The colours people are dressed in: skins, shirts, trousers, shoes.
constexpr Rgb kPersonColours[] = {{228, 178, 146}, {190, 140, 100}, {140, 98, 70},                  // skins
                                  {200, 60, 50},   {60, 120, 200},  {70, 160, 80},  {220, 180, 60}, // shirts
                                  {150, 80, 170},  {230, 130, 40},  {50, 170, 170}, {240, 240, 240},
                                  {40, 50, 80},    {70, 70, 70},    {110, 90, 60}, // trousers
                                  {30, 28, 26}};                                   // shoes
constexpr std::size_t kPersonColourCount = sizeof(kPersonColours) / sizeof(kPersonColours[0]);

// Picks an entry of kPersonColours by cycling each group, which relies on the list holding 3
// skins, 8 shirts, 3 trousers and 1 shoe colour in that order: actor 5 wears skin 5 % 3 = 2, shirt
// 3 + 5 % 8 = 8, trousers 11 + (5 / 2) % 3 = 13 and shoes 14.
std::uint8_t personColourIndex(std::size_t actor, BodyPart part)
{
    switch (part)
    {
    case BodyPart::Skin:
        return std::uint8_t(actor % 3);
    case BodyPart::Shirt:
        return std::uint8_t(3 + actor % 8);
    case BodyPart::Trousers:
        return std::uint8_t(11 + (actor / 2) % 3);
    case BodyPart::Shoes:
        break;
    }
    // Shoes fall through to the last entry, the only shoe colour.
    return 14;
}

// Looked up per pixel instead of shaded per pixel: every colour at every facing ratio, and
// which colour each (entity, part) of a tag wears. Built once, read-only afterwards.
struct PersonPalette
{
    // Row k holds colour k shaded at facing ratio s / 255 for each byte s, so a tag's shade byte
    // indexes it directly.
    Rgb shaded[kPersonColourCount][256];
    // Entity e is actor e - 1, as drawPeople numbers them; the constructor leaves entity 0 and
    // part 0 unfilled.
    std::uint8_t colourOf[256][5]; // [entity][part]

    PersonPalette()
    {
        for (std::size_t k = 0; k < kPersonColourCount; ++k)
            for (int s = 0; s < 256; ++s)
                shaded[k][s] = shade(kPersonColours[k], float(s) * (1.0f / 255.0f));
        for (int e = 1; e < 256; ++e)
            for (int p = 1; p < 5; ++p)
                colourOf[e][p] = personColourIndex(std::size_t(e - 1), BodyPart(p));
    }

    // Two table reads per pixel, with no shading arithmetic: entity and part give the colour
    // index, the shade byte the entry.
    Rgb colour(std::uint32_t tag) const
    {
        return shaded[colourOf[tagEntity(tag)][std::uint8_t(tagPart(tag))]][tagShade(tag)];
    }
};

const PersonPalette& personPalette()
{
    // Built on first use; a function-local static is initialised once even if several threads
    // reach it together.
    static const PersonPalette palette;
    return palette;
}

// The infra-red gain of a person's surface at every pixel (the speckle pattern is the
// projector's, the same for every view). Built once, read-only afterwards.
const std::vector<float>& personInfraRedGain()
{
    // Computed once for all pixels at the person reflectance, so per frame a person pixel only
    // needs its depth to get its infra-red.
    static const std::vector<float> gain = []
    {
        std::vector<float> g(kPixels);
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                g[std::size_t(r) * kWidth + std::size_t(c)] = infraRedGain(kPersonReflectance, c, r);
        return g;
    }();
    return gain;
}

#if defined(__SSE2__)

// Bitwise blend: lanes whose mask bits are set take a, the others take b.
__m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The infra-red of the person pixels among columns [c, to) of one row, eight at a time, as
// the scalar loop after it computes them (min(v, 1023) matches std::min: v is never NaN).
// Returns the first column left to that loop.
int personInfraRedLanes(const std::uint16_t* depth, const std::uint8_t* person, const float* gain, int c,
                        int to, std::uint16_t* ir)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), irMax = _mm_set1_epi16(kIrMax);
    const __m128 irMaxF = _mm_set1_ps(float(kIrMax));
    for (; c + 8 <= to; c += 8)
    {
        // The eight person flags widened to 16-bit lanes; a flag above zero becomes an all-ones
        // lane usable as a mask.
        const __m128i isPerson = _mm_cmpgt_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(person + c)), zero), zero);
        // Groups with no person pixel keep the infra-red already copied from the room.
        if (_mm_movemask_epi8(isPerson) == 0)
            continue;
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + c));
        // A depth of 0 means no reading and would divide by zero; it is raised to 1 here and its
        // lane replaced by kIrMax before the store.
        const __m128i divisor = _mm_max_epi16(z, one); // depths stay below 32768
        const __m128 zLo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(divisor, zero));
        const __m128 zHi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(divisor, zero));
        // gain / z² clamped to kIrMax for the low and high four lanes, then truncated and packed
        // back to eight 16-bit lanes.
        const __m128 vLo = _mm_min_ps(_mm_div_ps(_mm_loadu_ps(gain + c), _mm_mul_ps(zLo, zLo)), irMaxF);
        const __m128 vHi = _mm_min_ps(_mm_div_ps(_mm_loadu_ps(gain + c + 4), _mm_mul_ps(zHi, zHi)), irMaxF);
        const __m128i lit = _mm_packs_epi32(_mm_cvttps_epi32(vLo), _mm_cvttps_epi32(vHi));
        const __m128i noReading = _mm_cmpeq_epi16(z, zero);
        __m128i* at = reinterpret_cast<__m128i*>(ir + c);
        // Non-person lanes are stored back with the values just loaded, so the room's infra-red
        // there is unchanged.
        _mm_storeu_si128(at, select(isPerson, select(noReading, irMax, lit), _mm_loadu_si128(at)));
    }
    return c;
}

#endif

} // namespace

// m_z starts all kNoPerson and the rectangle starts empty (c0 > c1, r0 > r1), so the first
// clearPeople touches no row.
ViewRenderer::ViewRenderer(float cameraX)
    : m_room(cameraX), m_z(kPixels, kNoPerson), m_tag(kPixels, 0), m_depth(kPixels, 0), m_person(kPixels, 0),
      m_shadow(kPixels, 0)
{
}

void ViewRenderer::clearPeople()
{
    // Only the last rectangle can hold person depths, so only it is reset; m_tag stays stale
    // because it is read only where m_z is set.
    for (int r = m_r0; r <= m_r1; ++r)
    {
        const std::size_t i = std::size_t(r) * kWidth + std::size_t(m_c0);
        const std::size_t n = std::size_t(m_c1 - m_c0 + 1);
        std::fill_n(&m_z[i], n, kNoPerson);
    }
    // An empty rectangle, which the first drawn sphere's bounds replace through the min and max
    // below.
    m_c0 = kWidth;
    m_c1 = -1;
    m_r0 = kHeight;
    m_r1 = -1;
}

void ViewRenderer::drawPeople(const std::vector<PersonState>& people)
{
    clearPeople();
    // Depth, person and shadow flags still describe the previous people until composeDepth
    // rebuilds them.
    m_depthComposed = false;
    const PeopleLayer layer{m_z.data(), m_tag.data()};
    for (const PersonState& person : people)
    {
        m_spheres.clear();
        bodySpheres(person.skeleton, person.scale, m_spheres);
        // Entity is actor + 1 so that 0 can mean no person; actors from 254 upwards all share
        // entity 255.
        const std::uint8_t entity = std::uint8_t(std::min<std::size_t>(person.actor + 1, 255));
        for (const Sphere& s : m_spheres)
        {
            const PixelRect drawn = splatSphere(s, entity, m_room.cameraX(), layer);
            // An inverted rectangle means nothing of the sphere was drawn, and it must not widen
            // the bounds.
            if (drawn.c0 > drawn.c1)
                continue;
            m_c0 = std::min(m_c0, drawn.c0);
            m_c1 = std::max(m_c1, drawn.c1);
            m_r0 = std::min(m_r0, drawn.r0);
            m_r1 = std::max(m_r1, drawn.r1);
        }
    }
}

void ViewRenderer::composeDepth(std::uint16_t* depth, std::uint8_t* actorLabels, std::uint16_t* infraRed)
{
    // Several composeDepth calls for one drawing reuse one composition.
    if (!m_depthComposed)
        composePeopleDepth();
    std::memcpy(depth, m_depth.data(), std::size_t(kPixels) * sizeof(std::uint16_t));
    // Labels and infra-red read m_depth, m_person and m_shadow, so they must follow the
    // composition above.
    if (actorLabels)
        composeLabels(actorLabels);
    if (infraRed)
        composeInfraRed(infraRed);
}

void ViewRenderer::composePeopleDepth()
{
    const auto& roomDepth = m_room.depth();
    const auto& shadowed = m_room.shadowedDepth();
    const auto& surface = m_room.surfaceZ();
    const int from = shadowFrom(), to = m_c1 + 1;
    for (int r = 0; r < kHeight; ++r)
    {
        const std::size_t base = std::size_t(r) * kWidth;
        std::uint16_t* row = &m_depth[base];
        // Rows the people do not reach are the room's shadowed depth unchanged.
        if (r < m_r0 || r > m_r1)
        {
            std::memcpy(row, &shadowed[base], kWidth * sizeof(std::uint16_t));
            continue;
        }
        // People hide the room where they are nearer than its first surface; the shadow is
        // cast again over the changed span (the band never reaches further).
        std::memcpy(row, &shadowed[base], std::size_t(from) * sizeof(std::uint16_t));
        // Across [from, to) the room's unshadowed depth is laid down, so the room's edges and the
        // people's there are shadowed afresh below.
        std::memcpy(row + from, &roomDepth[base + std::size_t(from)],
                    std::size_t(to - from) * sizeof(std::uint16_t));
        std::memcpy(row + to, &shadowed[base + std::size_t(to)],
                    std::size_t(kWidth - to) * sizeof(std::uint16_t));
        const std::uint16_t* z = &m_z[base];
        const std::uint16_t* room = &surface[base];
        std::uint8_t* person = &m_person[base];
        for (int c = m_c0; c < to; ++c)
        {
            // Compared with the room's first surface, window and mirror included, so a person
            // behind any surface stays hidden.
            const bool nearer = z[c] < room[c];
            const bool inRange = z[c] >= kMinDepth && z[c] < kMaxDepth;
            person[c] = nearer;
            // A visible person out of sensor range reads 0 yet stays flagged, still hiding the
            // room: z = 400 gives depth 0 with person 1.
            row[c] = nearer ? (inRange ? z[c] : 0) : row[c];
        }
        // Shadow flags are cleared over the span first because applyProjectorShadow only sets
        // them.
        std::fill_n(&m_shadow[base + std::size_t(from)], to - from, 0);
        applyProjectorShadow(row, &m_shadow[base], from, to);
    }
    m_depthComposed = true;
}

void ViewRenderer::composeLabels(std::uint8_t* actorLabels) const
{
    // Pixels outside the rectangle never carry a person label.
    std::memset(actorLabels, 0, kPixels);
    const int to = m_c1 + 1;
    for (int r = m_r0; r <= m_r1; ++r)
    {
        const std::size_t base = std::size_t(r) * kWidth;
        const std::uint16_t* depth = &m_depth[base];
        const std::uint8_t* person = &m_person[base];
        const std::uint32_t* tag = &m_tag[base];
        for (int c = m_c0; c < to; ++c)
        {
            // Branchless: keep is 0xFF only where a person gives a nonzero reading, e.g. person 1
            // and depth 1500 give -(1 & 1) = 0xFF; a shadowed or out-of-range person pixel gives
            // 0.
            const std::uint8_t keep = std::uint8_t(-(person[c] & std::uint8_t(depth[c] != 0)));
            actorLabels[base + std::size_t(c)] = tagEntity(tag[c]) & keep;
        }
    }
}

void ViewRenderer::composeInfraRed(std::uint16_t* infraRed) const
{
    const float* irGain = personInfraRedGain().data();
    // The room's infra-red already carries the room's own shadows; only person and shadow pixels
    // inside the rectangle are overwritten.
    std::memcpy(infraRed, m_room.infraRed().data(), std::size_t(kPixels) * sizeof(std::uint16_t));
    const int from = shadowFrom(), to = m_c1 + 1;
    for (int r = m_r0; r <= m_r1; ++r)
    {
        const std::size_t base = std::size_t(r) * kWidth;
        const std::uint16_t* depth = &m_depth[base];
        const std::uint8_t* person = &m_person[base];
        const float* gain = irGain + base;
        std::uint16_t* ir = infraRed + base;
        int c = m_c0;
#if defined(__SSE2__)
        // The SIMD path takes whole groups of eight columns and returns the column where the
        // scalar loop continues.
        c = personInfraRedLanes(depth, person, gain, c, to, ir);
#endif
        for (; c < to; ++c)
            if (person[c])
                ir[c] = depth[c] ? infraRedSample(gain[c], float(depth[c])) : std::uint16_t(kIrMax);
        const std::uint8_t* shadow = &m_shadow[base];
        // Runs after the person pass, so a shadowed person pixel ends unlit rather than at kIrMax.
        for (int c = from; c < to; ++c)
            if (shadow[c])
                ir[c] = unlitInfraRed(c, r);
    }
}

void ViewRenderer::composeColour(std::uint8_t* rgb) const
{
    const auto& room = m_room.colour();
    const auto& surface = m_room.surfaceZ();
    const PersonPalette& palette = personPalette();
    static_assert(sizeof(Rgb) == 3, "Rgb is packed as three bytes");
    // The room's colour is copied whole; people are painted only inside their rectangle.
    std::memcpy(rgb, room.data(), std::size_t(kPixels) * 3);
    for (int r = m_r0; r <= m_r1; ++r)
    {
        for (int c = m_c0; c <= m_c1; ++c)
        {
            const std::size_t i = std::size_t(r) * kWidth + std::size_t(c);
            // Colour compares the raw z-buffer with the room surface, with no depth range or
            // projector shadow, so a person too near for a depth reading still shows in colour.
            if (m_z[i] >= surface[i])
                continue;
            const Rgb col = palette.colour(m_tag[i]);
            rgb[3 * i] = col.r;
            rgb[3 * i + 1] = col.g;
            rgb[3 * i + 2] = col.b;
        }
    }
}

} // namespace vsensor
