// Renders the maps of one viewpoint: the static room plus the people drawn as spheres
// into a z-buffer, composed into depth (with the projector shadow), infra-red, person
// labels and colour. Each node owns its renderers and calls them from its own update,
// so a renderer is used by one thread at a time and has no lock.
#pragma once

#include "room.h"
#include "scene.h"

#include <cstdint>
#include <vector>

namespace vsensor
{

class ViewRenderer
{
public:
    explicit ViewRenderer(float cameraX);

    // Draws the people of one frame; the compose calls below then use them.
    void drawPeople(const std::vector<PersonState>& people);

    // depth: 307200 millimetre values (0 = no reading). actorLabels (optional): actor index + 1
    // where a person gives the depth reading, else 0. infraRed (optional): 307200 samples.
    void composeDepth(std::uint16_t* depth, std::uint8_t* actorLabels, std::uint16_t* infraRed);
    // rgb: 921600 bytes.
    void composeColour(std::uint8_t* rgb) const;

    const Room& room() const { return m_room; }

private:
    void clearPeople();
    void splat(const Sphere& s, std::uint8_t entity);

    Room m_room;
    std::vector<std::uint16_t> m_z;     // nearest person surface, 0xFFFF where none
    std::vector<std::uint8_t> m_entity; // actor index + 1 of that surface
    std::vector<std::uint8_t> m_part;   // BodyPart of that surface
    std::vector<std::uint8_t> m_shade;  // 0..255 facing ratio of that surface
    std::vector<std::uint8_t> m_rowShadow;
    std::vector<Sphere> m_spheres;
    int m_c0 = kWidth, m_c1 = -1, m_r0 = kHeight, m_r1 = -1; // rectangle the people cover
};

} // namespace vsensor
