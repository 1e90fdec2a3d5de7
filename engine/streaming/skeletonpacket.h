// skeletonPacket: the 912-byte little-endian block the skeleton streamer sends every 33 ms:
// a zero 16-byte header, then 16 joint records of seven doubles
// (x, y, z in centimetres; rotation about x, y, z in degrees; confidence 0..1).
#pragma once

#include <cstdint>

constexpr int PACKET_JOINTS = 16;
constexpr int PACKET_RECORD_VALUES = 7;

struct skeletonPacket
{
    uint8_t header[16];
    double records[PACKET_JOINTS][PACKET_RECORD_VALUES];
};

static_assert(sizeof(skeletonPacket) == 912, "the wire block is 912 bytes without padding");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packet is sent as it lies in memory");

// The skeleton slot each packet record takes its values from; the hand records switch to the
// wrist slots with the wrist extension.
struct packetSlot
{
    int slot;
    int wristSlot;
};

constexpr packetSlot PACKET_SLOTS[PACKET_JOINTS] = {
    {0, 0},   // waist (hipHeight added to y)
    {1, 1},   // torso
    {2, 2},   // neck
    {3, 3},   // head
    {11, 11}, // right shoulder
    {12, 12}, // right elbow
    {14, 13}, // right hand, or right wrist
    {5, 5},   // left shoulder
    {6, 6},   // left elbow
    {8, 7},   // left hand, or left wrist
    {20, 20}, // right hip
    {21, 21}, // right knee
    {23, 23}, // right foot
    {16, 16}, // left hip
    {17, 17}, // left knee
    {19, 19}, // left foot
};
