#include "skeleton/localtransforms.h"

namespace
{
// The joint tree in walking order; each joint is gated by its mirror slot's confidence.
const int treeOrder[18] = {SLOT_WAIST,   SLOT_TORSO,   SLOT_NECK,   SLOT_HEAD,       SLOT_SHOULDER_L,
                           SLOT_ELBOW_L, SLOT_WRIST_L, SLOT_HAND_L, SLOT_SHOULDER_R, SLOT_ELBOW_R,
                           SLOT_WRIST_R, SLOT_HAND_R,  SLOT_HIP_L,  SLOT_KNEE_L,     SLOT_FOOT_L,
                           SLOT_HIP_R,   SLOT_KNEE_R,  SLOT_FOOT_R};

// Slots whose offsets are measured, in the order of the readiness test.
const int readinessSlots[14] = {SLOT_WAIST,   SLOT_HIP_L,   SLOT_HIP_R, SLOT_KNEE_L,     SLOT_KNEE_R,
                                SLOT_FOOT_L,  SLOT_FOOT_R,  SLOT_TORSO, SLOT_SHOULDER_L, SLOT_SHOULDER_R,
                                SLOT_ELBOW_L, SLOT_ELBOW_R, SLOT_NECK,  SLOT_HEAD};
const int offsetSlots[16] = {SLOT_WAIST,      SLOT_HIP_L,      SLOT_HIP_R,   SLOT_KNEE_L,
                             SLOT_KNEE_R,     SLOT_FOOT_L,     SLOT_FOOT_R,  SLOT_TORSO,
                             SLOT_SHOULDER_L, SLOT_SHOULDER_R, SLOT_ELBOW_L, SLOT_ELBOW_R,
                             SLOT_HAND_L,     SLOT_HAND_R,     SLOT_NECK,    SLOT_HEAD};
const int plausibilitySlots[16] = {SLOT_WAIST,      SLOT_TORSO,      SLOT_HIP_L,   SLOT_HIP_R,
                                   SLOT_KNEE_L,     SLOT_KNEE_R,     SLOT_FOOT_L,  SLOT_FOOT_R,
                                   SLOT_SHOULDER_L, SLOT_SHOULDER_R, SLOT_ELBOW_L, SLOT_ELBOW_R,
                                   SLOT_HAND_L,     SLOT_HAND_R,     SLOT_NECK,    SLOT_HEAD};

bool IsWrist(int slot)
{
    return slot == SLOT_WRIST_L || slot == SLOT_WRIST_R;
}
} // namespace

void ComputeLocalTransforms(skeletonData& data, bool wristsOn, float confidenceThreshold)
{
    // Every global pose first, so a joint's parent is never one already rewritten.
    mat4 global[SKELETON_SLOTS];
    for (int slot : treeOrder)
        global[slot] = PoseMatrix(data.joints[slot].position, data.rotations[slot].globalRotation);

    for (int slot : treeOrder)
    {
        if (IsWrist(slot) && !wristsOn)
            continue;
        const skeletonSlotInfo& info = SkeletonSlot(slot);
        if (!(data.confidence[info.mirrorSlot] > confidenceThreshold))
            continue;
        skeletonJoint& joint = data.joints[slot];
        skeletonRotation& rotation = data.rotations[slot];
        if (slot == SLOT_WAIST)
        {
            joint.localPosition = joint.position;
            rotation.localRotation = MatrixToQuat4(global[slot]);
            continue;
        }
        const int parent = wristsOn ? info.parentWithWrist : info.parent;
        const mat4 local = RelativeTransform(global[slot], global[parent]);
        joint.localPosition = MatrixTranslation(local);
        rotation.localRotation = MatrixToQuat4(local);
    }
    data.localsPending = false;
}

bool CalculateBVHOffsets(skeletonData& data, bool wristsOn, float confidenceThreshold)
{
    if (data.localsPending)
        ComputeLocalTransforms(data, wristsOn, confidenceThreshold);

    // A joint never seen keeps its local position at (0, 0, 0) (-0.0 counts as zero). A single
    // zero component proves nothing: a limb's child lies on its frame's y axis, so x and z are zero
    // up to rounding and often exactly zero.
    for (int slot : readinessSlots)
    {
        const vec3& p = data.joints[slot].localPosition;
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f)
            return false;
    }

    for (int slot : offsetSlots)
        data.joints[slot].bvhOffset = Scale(data.joints[slot].localPosition, 0.1f);

    data.hipHeight = data.joints[SLOT_WAIST].position.y -
                     (data.joints[SLOT_FOOT_R].position.y + data.joints[SLOT_FOOT_L].position.y) * 0.5f;

    // The root's offset is its global position, so a user left of, below and in front of the
    // sensor fails here until they move.
    for (int slot : plausibilitySlots)
    {
        const vec3& o = data.joints[slot].bvhOffset;
        if (AllBelowZero(o.x, o.y, o.z))
            return false;
    }
    return true;
}
