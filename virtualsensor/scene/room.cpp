/*
 * Ray-traces a fixed furnished room once per camera position and keeps per-pixel maps of the first
 * surface's depth, the depth the sensor reports, that depth with the projector shadow cut in,
 * infra-red and colour. trace finds the nearest of floor, ceiling, walls, a box and a ball for the
 * ray through a pixel, and surfaceColour textures the hit with hashes of position and pixel, so
 * every map is repeatable. applyProjectorShadow finds the depth edges along a row and clears the
 * band each edge hides from the projector. The constructor runs it on every row; the renderer runs
 * it again over the span people change.
 */
#include "room.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vsensor
{
namespace
{

// Room bounds in millimetres with the camera at height 0; the floor matches kFloorHeight and the
// back wall stands 3800 mm ahead.
constexpr float kFloorY = -900, kCeilingY = 1700, kBackZ = 3800, kLeftX = -2300, kRightX = 2300;
constexpr Vec3 kBoxMin{-2000, -900, 2700}, kBoxMax{-1300, -150, 3400};
// Centre height -650 and radius 250 put the ball's bottom on the floor at -900.
constexpr Vec3 kBallCentre{1300, -650, 2300};
constexpr float kBallRadius = 250;

enum class Surface
{
    Floor,
    Ceiling,
    BackWall,
    SideWall,
    Window,
    Mirror,
    Cabinet,
    Ball
};

struct Hit
{
    // Starts at the largest float so any positive hit replaces it.
    float t = std::numeric_limits<float>::max();
    Surface surface = Surface::BackWall;
    Vec3 point;
};

void consider(Hit& best, float t, Surface s)
{
    // Hits at or behind the ray's start (t <= 0) are ignored; on a tie the surface considered
    // first is kept.
    if (t > 0 && t < best.t)
    {
        best.t = t;
        best.surface = s;
    }
}

// The ray's parameter t equals the depth z because its direction has z = 1.
Hit trace(Vec3 origin, Vec3 dir)
{
    Hit hit;
    if (dir.y < 0)
        consider(hit, kFloorY / dir.y, Surface::Floor);
    if (dir.y > 0)
        consider(hit, kCeilingY / dir.y, Surface::Ceiling);
    // The back wall is reached at t = kBackZ because dir.z is 1.
    consider(hit, kBackZ, Surface::BackWall);
    if (dir.x < 0)
        consider(hit, (kLeftX - origin.x) / dir.x, Surface::SideWall);
    if (dir.x > 0)
        consider(hit, (kRightX - origin.x) / dir.x, Surface::SideWall);

    // Cabinet: slab test.
    float tNear = 0, tFar = std::numeric_limits<float>::max();
    // Slab test: per axis, the range of t between the box's two planes; the ray hits the box where
    // all three ranges overlap, first at tNear. tNear starts at 0, so a ray starting inside gives
    // 0, which consider rejects.
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {kBoxMin.x, kBoxMin.y, kBoxMin.z}, hi[3] = {kBoxMax.x, kBoxMax.y, kBoxMax.z};
    bool inBox = true;
    for (int a = 0; a < 3 && inBox; ++a)
    {
        // A ray parallel to an axis's planes can only hit if its origin lies between them.
        if (std::fabs(d[a]) < 1e-9f)
        {
            inBox = o[a] >= lo[a] && o[a] <= hi[a];
            continue;
        }
        float t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2)
            std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        inBox = tNear <= tFar;
    }
    if (inBox)
        consider(hit, tNear, Surface::Cabinet);

    // Ball.
    const Vec3 oc = origin - kBallCentre;
    // Ray–sphere quadratic a t² + b t + c = 0; a negative discriminant is a miss, and the smaller
    // root is the nearer hit.
    const float a = dot(dir, dir), b = 2 * dot(oc, dir), c = dot(oc, oc) - kBallRadius * kBallRadius;
    const float disc = b * b - 4 * a * c;
    if (disc >= 0)
        consider(hit, (-b - std::sqrt(disc)) / (2 * a), Surface::Ball);

    // Window and mirror are rectangles on the back wall, chosen after the nearest hit so that the
    // cabinet or ball in front of them still hides them.
    hit.point = origin + dir * hit.t;
    if (hit.surface == Surface::BackWall && hit.point.x > 700 && hit.point.x < 1700 && hit.point.y > 100 &&
        hit.point.y < 1100)
        hit.surface = Surface::Window;
    if (hit.surface == Surface::BackWall && hit.point.x > -1150 && hit.point.x < -450 && hit.point.y > 150 &&
        hit.point.y < 1050)
        hit.surface = Surface::Mirror;
    return hit;
}

float textureNoise(Vec3 p, float cell)
{
    // Constant over square cells of the given size in x and in z + y; on the back wall z is fixed,
    // so the cells follow x and y.
    return hashUnit(std::uint32_t(std::int32_t(std::floor(p.x / cell)) + 100000),
                    std::uint32_t(std::int32_t(std::floor(p.z / cell + p.y / cell)) + 200000));
}

Rgb surfaceColour(const Hit& h, int column, int row)
{
    const Vec3 p = h.point;
    // Per-pixel grain between 0.94 and 1.06, tied to the pixel rather than to the surface point.
    const float grain = 0.94f + 0.12f * hashUnit(std::uint32_t(column), std::uint32_t(row));
    switch (h.surface)
    {
    case Surface::Floor:
    {
        // Planks along z, 150 mm wide, joints staggered every 1200 mm.
        const int plank = int(std::floor(p.x / 150));
        // Each plank's joint offset, 0 to 1199 mm, is hashed from its index so that neighbouring
        // planks' joints differ.
        const float offset = float(hash32(std::uint32_t(plank + 1000)) % 1200);
        // x = 302 gives fmod 2 < 6, the gap between planks; x = 310 gives 10, the surface of plank
        // 2.
        const bool gap = std::fmod(std::fabs(p.x), 150.0f) < 6 || std::fmod(p.z + offset, 1200.0f) < 8;
        // Per-plank tone between 0.8 and 1.15.
        const float tone = 0.8f + 0.35f * hashUnit(std::uint32_t(plank + 1000), 3);
        return gap ? Rgb{60, 40, 25} : shade(Rgb{160, 110, 68}, tone * grain);
    }
    case Surface::Ceiling:
        return shade(Rgb{235, 235, 230}, grain);
    case Surface::BackWall:
    case Surface::SideWall:
    {
        // Stripes 120 mm wide repeat every 240 mm, along x on the back wall and along z on the
        // side walls.
        const float along = h.surface == Surface::BackWall ? p.x : p.z;
        const bool stripe = std::fmod(std::fabs(along), 240.0f) < 120;
        return shade(stripe ? Rgb{214, 202, 178} : Rgb{196, 186, 164}, grain);
    }
    case Surface::Window:
        return shade(Rgb{172, 204, 240}, 0.97f + 0.06f * textureNoise(p, 300));
    case Surface::Mirror:
        return shade(Rgb{128, 136, 146}, grain);
    case Surface::Cabinet:
    {
        // A darker 15 mm band along the cabinet's top face and its +x face.
        const bool edge = std::fabs(p.y - kBoxMax.y) < 15 || std::fabs(p.x - kBoxMax.x) < 15;
        return shade(edge ? Rgb{50, 62, 84} : Rgb{72, 94, 126}, grain);
    }
    case Surface::Ball:
    {
        const Vec3 n = normalized(p - kBallCentre);
        // Brighter where the ball faces the camera (n.z < 0) and upwards: straight at the camera,
        // n = (0, 0, -1) gives 0.45 + 0.6 × 0.8 = 0.93.
        return shade(Rgb{205, 42, 38}, 0.45f + 0.6f * std::max(0.0f, -n.z * 0.8f + n.y * 0.4f));
    }
    }
    return {};
}

constexpr int kShadowEdge = 100; // mm of depth step that counts as an occluding edge

// The shadow band left of the edge at column c (row[c] nearer than row[c - 1]).
void castShadow(std::uint16_t* row, std::uint8_t* shadowed, int c)
{
    const int near = row[c], far = row[c - 1];
    // The difference in projector disparity between the near and far surfaces, in pixels: with
    // kFocalPixels ≈ 575.8, near 1000 and far 3000 give 75 × 575.8 × (1/1000 - 1/3000) ≈ 28.8, so
    // 29 columns.
    const float width = kProjectorBaseline * kFocalPixels * (1.0f / near - 1.0f / far);
    const int band = int(width + 0.5f);
    for (int j = c - 1; j >= 0 && j >= c - band; --j)
    {
        // Within the band only readings more than kShadowEdge behind the occluder are cleared;
        // nearer surfaces and existing zeros stay as they are.
        if (row[j] > near + kShadowEdge)
        {
            row[j] = 0;
            if (shadowed)
                shadowed[j] = 1;
        }
    }
}

float reflectance(Surface s)
{
    switch (s)
    {
    case Surface::Floor:
        return 0.55f;
    case Surface::Cabinet:
        return 0.45f;
    case Surface::Ball:
        return 0.7f;
    default:
        return 0.8f;
    }
}

} // namespace

void applyProjectorShadow(std::uint16_t* row, std::uint8_t* shadowed, int from, int to)
{
    // An edge: a reading more than kShadowEdge nearer than its left neighbour. A band only
    // clears columns left of its edge, so edges found before any band is cast are the same.
    const int end = std::min(to, kWidth);
    // Column 0 has no left neighbour to compare with.
    int c = std::max(from, 1);
#if defined(__SSE2__)
    // Edges are rare: eight columns at a time, only the edges found are cast one by one.
    const __m128i zero = _mm_setzero_si128(), edgeStep = _mm_set1_epi16(kShadowEdge);
    for (; c + 8 <= end; c += 8)
    {
        const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c - 1));
        // far - near > kShadowEdge also means far is a reading.
        const __m128i flat = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_subs_epu16(far, near), edgeStep), zero);
        // A column with no reading is never the near side of an edge.
        const __m128i notEdge = _mm_or_si128(flat, _mm_cmpeq_epi16(near, zero));
        // Packing with signed saturation keeps each 0 or -1 lane as one byte, so the low 8
        // movemask bits give one bit per column; inverted, they mark the edges.
        unsigned edges = ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(notEdge, notEdge))) & 0xFFu;
        // Lowest bit first casts the edges left to right, in the scalar loop's order.
        for (; edges != 0; edges &= edges - 1)
            castShadow(row, shadowed, c + __builtin_ctz(edges));
    }
#endif
    for (; c < end; ++c)
    {
        const int near = row[c], far = row[c - 1];
        // Both sides must be readings: a hole beside a surface casts no shadow.
        if (near != 0 && far != 0 && far > near + kShadowEdge)
            castShadow(row, shadowed, c);
    }
}

Room::Room(float cameraX)
    : m_cameraX(cameraX), m_surfaceZ(kPixels), m_depth(kPixels), m_shadowedDepth(kPixels), m_infraRed(kPixels),
      m_colour(kPixels)
{
    const Vec3 origin{cameraX, 0, 0};
    for (int r = 0; r < kHeight; ++r)
    {
        for (int c = 0; c < kWidth; ++c)
        {
            const int i = r * kWidth + c;
            // Ray through pixel (c, r) with dir.z = 1, so the hit's t is its depth in millimetres.
            const Vec3 dir{(c - kWidth / 2) * kPixelScale, -(r - kHeight / 2) * kPixelScale, 1};
            const Hit h = trace(origin, dir);
            // Clamped so that the conversion to 16 bits stays in range.
            const float z = std::min(h.t, 65535.0f);
            // The first surface is kept even where no depth is reported; the renderer compares
            // people against it for occlusion.
            m_surfaceZ[i] = std::uint16_t(z);
            // Window and mirror give no depth reading, nor do surfaces outside [kMinDepth,
            // kMaxDepth).
            const bool noReturn = h.surface == Surface::Window || h.surface == Surface::Mirror;
            const bool inRange = z >= kMinDepth && z < kMaxDepth;
            m_depth[i] = (!noReturn && inRange) ? std::uint16_t(z) : 0;
            m_colour[i] = surfaceColour(h, c, r);
            if (h.surface == Surface::Mirror)
                m_infraRed[i] = kIrMax; // the projector's glare
            else if (h.surface == Surface::Window)
                m_infraRed[i] = unlitInfraRed(c, r);
            else
                m_infraRed[i] = litInfraRed(z, reflectance(h.surface), c, r);
        }
    }
    // The unshadowed depth is kept so that the renderer can recast shadows from it where people
    // change a row.
    m_shadowedDepth = m_depth;
    std::vector<std::uint8_t> mask(kWidth);
    for (int r = 0; r < kHeight; ++r)
    {
        // Cleared for each row because applyProjectorShadow only sets flags.
        std::fill(mask.begin(), mask.end(), 0);
        applyProjectorShadow(&m_shadowedDepth[std::size_t(r) * kWidth], mask.data());
        // Shadowed pixels get the unlit infra-red in place of the lit value set above.
        for (int c = 0; c < kWidth; ++c)
            if (mask[c])
                m_infraRed[std::size_t(r) * kWidth + c] = unlitInfraRed(c, r);
    }
}

} // namespace vsensor
