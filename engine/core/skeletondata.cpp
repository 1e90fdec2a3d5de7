// The skeleton record, its slot table and the global lastSkeletonData.
#include "core/skeletondata.h"

#include <cstring>

// All zeros at program start (constant initialisation: userId 0, flags false, every vector and
// every quaternion component 0, not the identity).
skeletonData lastSkeletonData{};

namespace
{
// Slot, name, tracker joint, mirror slot, parent, parent with the wrist extension.
// Unused slots: no name, no tracker joint, their own mirror, no parent.
const skeletonSlotInfo slotTable[SKELETON_SLOTS] = {
    /*  0 */ {"waist", 0, 0, -1, -1},
    /*  1 */ {"torso", 3, 1, 0, 0},
    /*  2 */ {"neck", 2, 2, 1, 1},
    /*  3 */ {"head", 1, 3, 2, 2},
    /*  4 */ {nullptr, 0, 4, -1, -1},
    /*  5 */ {"shoulder_l", 12, 11, 1, 1},
    /*  6 */ {"elbow_l", 13, 12, 5, 5},
    /*  7 */ {"wrist_l", 0, 13, 6, 6},
    /*  8 */ {"hand_l", 15, 14, 6, 7},
    /*  9 */ {nullptr, 0, 9, -1, -1},
    /* 10 */ {nullptr, 0, 10, -1, -1},
    /* 11 */ {"shoulder_r", 6, 5, 1, 1},
    /* 12 */ {"elbow_r", 7, 6, 11, 11},
    /* 13 */ {"wrist_r", 0, 7, 12, 12},
    /* 14 */ {"hand_r", 9, 8, 12, 13},
    /* 15 */ {nullptr, 0, 15, -1, -1},
    /* 16 */ {"hip_l", 21, 20, 0, 0},
    /* 17 */ {"knee_l", 22, 21, 16, 16},
    /* 18 */ {nullptr, 0, 18, -1, -1},
    /* 19 */ {"foot_l", 24, 23, 17, 17},
    /* 20 */ {"hip_r", 17, 16, 0, 0},
    /* 21 */ {"knee_r", 18, 17, 20, 20},
    /* 22 */ {nullptr, 0, 22, -1, -1},
    /* 23 */ {"foot_r", 20, 19, 21, 21},
};

const skeletonSlotInfo noSlot = {nullptr, 0, -1, -1, -1};
} // namespace

skeletonData ZeroSkeletonData()
{
    skeletonData d{};
    return d;
}

skeletonData InitialSkeletonData()
{
    skeletonData d{};
    d.userId = -1;
    d.updating = true;
    d.localsPending = true;
    for (skeletonRotation& r : d.rotations)
    {
        r.globalRotation = IdentityQuat();
        r.localRotation = IdentityQuat();
    }
    return d;
}

const skeletonSlotInfo& SkeletonSlot(int slot)
{
    if (slot < 0 || slot >= SKELETON_SLOTS)
        return noSlot;
    return slotTable[slot];
}

bool IsSlotUsed(int slot) { return SkeletonSlot(slot).name != nullptr; }

int SlotByName(const char* name)
{
    if (name == nullptr)
        return -1;
    // The keys of the offsets file: every named slot except the two wrists,
    // which have no entry there.
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        if (s == SLOT_WRIST_L || s == SLOT_WRIST_R || slotTable[s].name == nullptr)
            continue;
        if (std::strcmp(slotTable[s].name, name) == 0)
            return s;
    }
    return -1;
}
