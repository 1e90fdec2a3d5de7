// cloudSlot: one cloud of the cloud merge program's worker (current, master or preview), sized
// for one 640 x 480 frame. The arrays are allocated once, by the constructor, and never resized,
// so views may show them by pointer. Each slot is used by one thread at a time. A smaller slot
// (fewer points) holds only clouds up to its size; the readers refuse larger ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kSlotPoints = 307200;
constexpr uint32_t kSlotEmpty = 0xFFFFFFFF; // point count until the slot first holds a file

struct cloudSlot
{
    uint32_t pointCount = kSlotEmpty;
    std::vector<float> points;      // kSlotPoints x (x, y, z) in metres, row-major grid
    uint64_t zeroPlaneDistance = 0; // millimetres
    double pixelSize = 0.0;         // millimetres
    std::vector<uint8_t> colors;    // kSlotPoints x (R, G, B), in the order of the points

    explicit cloudSlot(uint32_t capacity = kSlotPoints)
        : points(size_t(capacity) * 3, 0.0f), colors(size_t(capacity) * 3, 0)
    {
    }

    uint32_t Capacity() const { return uint32_t(points.size() / 3); }

    // True once a file has been read into the slot and it holds at least one point.
    bool HasPoints() const { return pointCount != kSlotEmpty && pointCount != 0; }
};
