#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vsensor
{
namespace
{

constexpr std::uint16_t kNoPerson = 0xFFFF;

Rgb personColour(std::size_t actor, BodyPart part)
{
    static const Rgb shirts[] = {{200, 60, 50},  {60, 120, 200}, {70, 160, 80},  {220, 180, 60},
                                 {150, 80, 170}, {230, 130, 40}, {50, 170, 170}, {240, 240, 240}};
    static const Rgb trousers[] = {{40, 50, 80}, {70, 70, 70}, {110, 90, 60}};
    static const Rgb skins[] = {{228, 178, 146}, {190, 140, 100}, {140, 98, 70}};
    switch (part)
    {
    case BodyPart::Skin:
        return skins[actor % 3];
    case BodyPart::Shirt:
        return shirts[actor % 8];
    case BodyPart::Trousers:
        return trousers[(actor / 2) % 3];
    case BodyPart::Shoes:
        return {30, 28, 26};
    }
    return {};
}

} // namespace

ViewRenderer::ViewRenderer(float cameraX)
    : m_room(cameraX), m_z(kPixels, kNoPerson), m_entity(kPixels, 0), m_part(kPixels, 0), m_shade(kPixels, 0),
      m_rowShadow(kWidth, 0)
{
}

void ViewRenderer::clearPeople()
{
    for (int r = m_r0; r <= m_r1; ++r)
    {
        const std::size_t i = std::size_t(r) * kWidth + std::size_t(m_c0);
        const std::size_t n = std::size_t(m_c1 - m_c0 + 1);
        std::fill_n(&m_z[i], n, kNoPerson);
        std::fill_n(&m_entity[i], n, 0);
    }
    m_c0 = kWidth;
    m_c1 = -1;
    m_r0 = kHeight;
    m_r1 = -1;
}

void ViewRenderer::splat(const Sphere& s, std::uint8_t entity)
{
    const Projection p = project(s.centre, m_room.cameraX());
    if (p.depth < 200)
        return;
    const float radiusPx = s.radius * kFocalPixels / p.depth;
    const int c0 = std::max(0, int(std::floor(p.column - radiusPx)));
    const int c1 = std::min(kWidth - 1, int(std::ceil(p.column + radiusPx)));
    const int r0 = std::max(0, int(std::floor(p.row - radiusPx)));
    const int r1 = std::min(kHeight - 1, int(std::ceil(p.row + radiusPx)));
    if (c0 > c1 || r0 > r1)
        return;
    const float mmPerPx = p.depth * kPixelScale;
    const float r2 = s.radius * s.radius, invR = 1.0f / s.radius;
    bool drawn = false;
    for (int r = r0; r <= r1; ++r)
    {
        const float dy = (float(r) - p.row) * mmPerPx;
        const float rowLeft = r2 - dy * dy;
        if (rowLeft <= 0)
            continue;
        const std::size_t base = std::size_t(r) * kWidth;
        for (int c = c0; c <= c1; ++c)
        {
            const float dx = (float(c) - p.column) * mmPerPx;
            const float h2 = rowLeft - dx * dx;
            if (h2 <= 0)
                continue;
            const std::size_t i = base + std::size_t(c);
            const float margin = p.depth - float(m_z[i]); // the surface must rise above this
            if (margin > 0 && h2 <= margin * margin)
                continue;
            const float h = std::sqrt(h2);
            const std::uint16_t z = std::uint16_t(std::max(1.0f, p.depth - h));
            if (z < m_z[i])
            {
                m_z[i] = z;
                m_entity[i] = entity;
                m_part[i] = std::uint8_t(s.part);
                m_shade[i] = std::uint8_t(115 + 140 * h * invR);
                drawn = true;
            }
        }
    }
    if (drawn)
    {
        m_c0 = std::min(m_c0, c0);
        m_c1 = std::max(m_c1, c1);
        m_r0 = std::min(m_r0, r0);
        m_r1 = std::max(m_r1, r1);
    }
}

void ViewRenderer::drawPeople(const std::vector<PersonState>& people)
{
    clearPeople();
    for (const PersonState& person : people)
    {
        m_spheres.clear();
        bodySpheres(person.skeleton, person.scale, m_spheres);
        const std::uint8_t entity = std::uint8_t(std::min<std::size_t>(person.actor + 1, 255));
        for (const Sphere& s : m_spheres)
            splat(s, entity);
    }
}

void ViewRenderer::composeDepth(std::uint16_t* depth, std::uint8_t* actorLabels, std::uint16_t* infraRed)
{
    const auto& roomDepth = m_room.depth();
    const auto& shadowed = m_room.shadowedDepth();
    const auto& surface = m_room.surfaceZ();
    const auto& roomIr = m_room.infraRed();
    // Where people can change the row: their columns and the shadow band left of them.
    const int from = std::max(0, m_c0 - kMaxShadowBand), to = m_c1 + 1;
    for (int r = 0; r < kHeight; ++r)
    {
        const std::size_t base = std::size_t(r) * kWidth;
        std::uint16_t* row = depth + base;
        std::memcpy(row, &shadowed[base], kWidth * sizeof(std::uint16_t));
        if (actorLabels)
            std::memset(actorLabels + base, 0, kWidth);
        if (infraRed)
            std::memcpy(infraRed + base, &roomIr[base], kWidth * sizeof(std::uint16_t));
        if (r < m_r0 || r > m_r1)
            continue;
        // People hide the room where they are nearer than its first surface; the shadow is
        // cast again over the changed span (the band never reaches further).
        std::memcpy(row + from, &roomDepth[base + std::size_t(from)], std::size_t(to - from) * sizeof(std::uint16_t));
        for (int c = m_c0; c < to; ++c)
        {
            const std::size_t i = base + std::size_t(c);
            const std::uint16_t z = m_z[i];
            if (z < surface[i])
                row[c] = (z >= kMinDepth && z < kMaxDepth) ? z : 0;
        }
        std::fill(m_rowShadow.begin() + from, m_rowShadow.begin() + to, 0);
        applyProjectorShadow(row, m_rowShadow.data(), from, to);
        for (int c = from; c < to; ++c)
        {
            const std::size_t i = base + std::size_t(c);
            const bool person = c >= m_c0 && m_z[i] < surface[i];
            if (actorLabels && person && row[c] != 0)
                actorLabels[i] = m_entity[i];
            if (!infraRed)
                continue;
            if (m_rowShadow[std::size_t(c)])
                infraRed[i] = unlitInfraRed(c, r);
            else if (person)
                infraRed[i] = row[c] ? litInfraRed(float(row[c]), 0.65f, c, r) : std::uint16_t(kIrMax);
        }
    }
}

void ViewRenderer::composeColour(std::uint8_t* rgb) const
{
    const auto& room = m_room.colour();
    const auto& surface = m_room.surfaceZ();
    static_assert(sizeof(Rgb) == 3, "Rgb is packed as three bytes");
    std::memcpy(rgb, room.data(), std::size_t(kPixels) * 3);
    for (int r = m_r0; r <= m_r1; ++r)
    {
        for (int c = m_c0; c <= m_c1; ++c)
        {
            const std::size_t i = std::size_t(r) * kWidth + std::size_t(c);
            if (m_z[i] >= surface[i])
                continue;
            const Rgb col = shade(personColour(std::size_t(m_entity[i] - 1), BodyPart(m_part[i])),
                                  float(m_shade[i]) * (1.0f / 255.0f));
            rgb[3 * i] = col.r;
            rgb[3 * i + 1] = col.g;
            rgb[3 * i + 2] = col.b;
        }
    }
}

} // namespace vsensor
