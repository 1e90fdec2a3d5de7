// Renders the maps of one viewpoint: the static room plus the people drawn as spheres
// into a z-buffer, composed into depth (with the projector shadow), infra-red, person
// labels and colour. A renderer has no lock: one thread at a time (the nodes reach theirs
// through sharedviews.h, which serialises them).
#pragma once

#include "room.h"
#include "scene.h"
#include "splat.h"

#include <algorithm>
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
    // Depth of the people drawn, with their projector shadow: composed once per drawing,
    // then copied by every composeDepth.
    void composePeopleDepth();
    void composeLabels(std::uint8_t* actorLabels) const;
    void composeInfraRed(std::uint16_t* infraRed) const;
    // First column the people can change: their own and the shadow band left of them.
    int shadowFrom() const { return std::max(0, m_c0 - kMaxShadowBand); }

    Room m_room;
    std::vector<std::uint16_t> m_z;     // nearest person surface, kNoPerson where none
    std::vector<std::uint32_t> m_tag;   // personTag of that surface; read only where m_z is set
    std::vector<std::uint16_t> m_depth; // the depth map composed from the people drawn
    // In the rectangle's rows and the columns the people can change: 1 where a person is
    // nearer than the room, 1 where their projector shadow falls.
    std::vector<std::uint8_t> m_person, m_shadow;
    bool m_depthComposed = false; // m_depth, m_person and m_shadow follow the people drawn
    std::vector<Sphere> m_spheres;
    int m_c0 = kWidth, m_c1 = -1, m_r0 = kHeight, m_r1 = -1; // rectangle the people cover
};

} // namespace vsensor
