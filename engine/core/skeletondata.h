// skeletonData: the tracked user's 24-slot skeleton, built on the capture thread by the
// skeleton solver and copied whole (by assignment) to every other holder under its lock.
#pragma once

#include <cstdint>

#include "core/skeletonmath.h"

constexpr int SKELETON_SLOTS = 24;

// Slot numbers are fixed; the names are the keys of the BVH offsets file.
enum skeletonSlot
{
    SLOT_WAIST = 0,
    SLOT_TORSO = 1,
    SLOT_NECK = 2,
    SLOT_HEAD = 3,
    SLOT_SHOULDER_L = 5,
    SLOT_ELBOW_L = 6,
    SLOT_WRIST_L = 7,
    SLOT_HAND_L = 8,
    SLOT_SHOULDER_R = 11,
    SLOT_ELBOW_R = 12,
    SLOT_WRIST_R = 13,
    SLOT_HAND_R = 14,
    SLOT_HIP_L = 16,
    SLOT_KNEE_L = 17,
    SLOT_FOOT_L = 19,
    SLOT_HIP_R = 20,
    SLOT_KNEE_R = 21,
    SLOT_FOOT_R = 23,
};

struct skeletonJoint
{
    vec3 position;      // millimetres, sensor space, z negative in front of the sensor
    vec3 localPosition; // millimetres, in the parent's frame (waist: global position)
    vec3 bvhOffset;     // centimetres
};

struct skeletonRotation
{
    quat globalRotation;
    quat localRotation;
};

struct skeletonData
{
    int32_t userId;
    bool updating;
    bool localsPending;
    bool calibrating;
    bool tracking;
    float hipHeight;
    float confidence[SKELETON_SLOTS];
    skeletonJoint joints[SKELETON_SLOTS];
    skeletonRotation rotations[SKELETON_SLOTS];
};

// The initial state of the solver's working record: user -1, updating and localsPending set,
// zero vectors, identity rotations.
skeletonData InitialSkeletonData();
// Every field zero, quaternions included: the state of lastSkeletonData at program start.
skeletonData ZeroSkeletonData();

// Static description of a slot.
struct skeletonSlotInfo
{
    const char* name;    // nullptr for the six slots no tracker joint feeds
    int trackerJoint;    // OpenNI joint id feeding the slot; 0 for waist (hips mean), wrists and unused
    int mirrorSlot;      // confidence[mirrorSlot] is the confidence of this slot's position
    int parent;          // -1 for the root; the hands' parent without the wrist extension
    int parentWithWrist; // the parent when the wrist extension is on
};

const skeletonSlotInfo& SkeletonSlot(int slot);
bool IsSlotUsed(int slot);
// The slot named so in the offsets file, or -1.
int SlotByName(const char* name);

// The one global copy the views and the streamer read; guarded by hOpenNI's lastSkeletonMutex.
extern skeletonData lastSkeletonData;
