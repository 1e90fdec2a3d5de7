/*
 * Turns the solver's skeletonData into BVH text from one static joint table. Each row gives a
 * joint's depth, its names per preset, whose bvhOffset becomes its OFFSET and how, which slot
 * drives its rotation, and its End Site. BVHHeaderText nests the rows by depth, and BVHMotionLine
 * walks the same rows, so motion values follow the header's channel order. Rotations go from the
 * slot's quaternion to a matrix, to X-Y-Z angles, to the Z-X-Y angles the channels name.
 */
#include "skeleton/bvhformat.h"

#include <cmath>

#include "skeleton/numbertext.h"

const char* const BVHFramesPlaceholder = "Frames:\t1";

namespace
{
enum offsetKind
{
    OFFSET_FULL,   // bvhOffset of the slot
    OFFSET_SCALED, // factor x bvhOffset
    OFFSET_COLLAR, // (0, y, 0) of the shoulder slot
    OFFSET_ARM,    // (x, 0, z) of the shoulder slot
};

enum endSiteKind
{
    END_NONE,
    END_FOOT, // the rest of the shin, turned to point forward
    END_REST, // the remaining 0.4 of the bone
};

struct bvhJoint
{
    int depth;
    const char* names[3]; // preset 0, preset 1, presets 2 and 3
    int offsetSlot;
    offsetKind offset;
    float factor;
    int motionSlot; // -1: no source, every value 0
    int wristSlot;  // motion source with the wrist extension on, -1 when the same
    endSiteKind endSite;
};

// Rows are in depth-first order: a row's parent is the nearest earlier row one level shallower, so
// reordering rows changes the hierarchy.
const bvhJoint joints[BVH_JOINTS] = {
    {0, {"Hips", "Hips", "hip"}, SLOT_WAIST, OFFSET_FULL, 1.0f, SLOT_WAIST, -1, END_NONE},
    {1, {"LeftUpLeg", "LeftHip", "lThigh"}, SLOT_HIP_L, OFFSET_FULL, 1.0f, SLOT_HIP_L, -1, END_NONE},
    {2, {"LeftLeg", "LeftKnee", "lShin"}, SLOT_KNEE_L, OFFSET_FULL, 1.0f, SLOT_KNEE_L, -1, END_NONE},
    {3, {"LeftFoot", "LeftAnkle", "lFoot"}, SLOT_FOOT_L, OFFSET_SCALED, 0.65f, SLOT_FOOT_L, -1, END_FOOT},
    {1, {"RightUpLeg", "RightHip", "rThigh"}, SLOT_HIP_R, OFFSET_FULL, 1.0f, SLOT_HIP_R, -1, END_NONE},
    {2, {"RightLeg", "RightKnee", "rShin"}, SLOT_KNEE_R, OFFSET_FULL, 1.0f, SLOT_KNEE_R, -1, END_NONE},
    {3, {"RightFoot", "RightAnkle", "rFoot"}, SLOT_FOOT_R, OFFSET_SCALED, 0.65f, SLOT_FOOT_R, -1, END_FOOT},
    {1, {"Spine", "Chest", "chest"}, SLOT_TORSO, OFFSET_FULL, 1.0f, SLOT_TORSO, -1, END_NONE},
    {2, {"LeftShoulder", "LeftCollar", "lCollar"}, SLOT_SHOULDER_L, OFFSET_COLLAR, 1.0f, -1, -1, END_NONE},
    {3,
     {"LeftArm", "LeftShoulder", "lShldr"},
     SLOT_SHOULDER_L,
     OFFSET_ARM,
     1.0f,
     SLOT_SHOULDER_L,
     -1,
     END_NONE},
    {4,
     {"LeftForeArm", "LeftElbow", "lForeArm"},
     SLOT_ELBOW_L,
     OFFSET_FULL,
     1.0f,
     SLOT_ELBOW_L,
     -1,
     END_NONE},
    {5,
     {"LeftHand", "LeftWrist", "lHand"},
     SLOT_HAND_L,
     OFFSET_SCALED,
     0.6f,
     SLOT_HAND_L,
     SLOT_WRIST_L,
     END_REST},
    {2, {"RightShoulder", "RightCollar", "rCollar"}, SLOT_SHOULDER_R, OFFSET_COLLAR, 1.0f, -1, -1, END_NONE},
    {3,
     {"RightArm", "RightShoulder", "rShldr"},
     SLOT_SHOULDER_R,
     OFFSET_ARM,
     1.0f,
     SLOT_SHOULDER_R,
     -1,
     END_NONE},
    {4,
     {"RightForeArm", "RightElbow", "rForeArm"},
     SLOT_ELBOW_R,
     OFFSET_FULL,
     1.0f,
     SLOT_ELBOW_R,
     -1,
     END_NONE},
    {5,
     {"RightHand", "RightWrist", "rHand"},
     SLOT_HAND_R,
     OFFSET_SCALED,
     0.6f,
     SLOT_HAND_R,
     SLOT_WRIST_R,
     END_REST},
    {2, {"Neck", "Neck", "neck"}, SLOT_NECK, OFFSET_FULL, 1.0f, SLOT_NECK, -1, END_NONE},
    {3, {"Head", "Head", "head"}, SLOT_HEAD, OFFSET_SCALED, 0.6f, SLOT_HEAD, -1, END_REST},
};

const char* const rotationChannels = "    CHANNELS 3 Zrotation Xrotation Yrotation";
const char* const allChannels = "    CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation";

std::string F3(double v)
{
    return FixedText(v, 3);
}

std::string OffsetLine(float x, float y, float z)
{
    return "OFFSET " + F3(x) + " " + F3(y) + " " + F3(z);
}

void AddLine(std::string& text, int indent, const std::string& line)
{
    text.append(static_cast<size_t>(indent), ' ');
    text += line;
    text += '\n';
}

std::string JointOffsetLine(const skeletonData& data, const bvhJoint& j)
{
    const vec3& o = data.joints[j.offsetSlot].bvhOffset;
    switch (j.offset)
    {
    // Collar and arm split the shoulder offset: (15, 5, 2) gives the collar (0, 5, 0) and the arm
    // (15, 0, 2), which add back to the whole.
    case OFFSET_COLLAR:
        return "OFFSET 0 " + F3(o.y) + " 0";
    case OFFSET_ARM:
        return "OFFSET " + F3(o.x) + " 0.000 " + F3(o.z);
    // Foot, hand and head rows scale by 0.65 or 0.6; their End Sites add the remaining 0.35 or
    // 0.4.
    case OFFSET_SCALED:
        return OffsetLine(j.factor * o.x, j.factor * o.y, j.factor * o.z);
    case OFFSET_FULL:
        break;
    }
    return OffsetLine(o.x, o.y, o.z);
}

// For a foot, y and z trade places and the new z is negated, so an offset (0, -40, 0) gives an End
// Site (0, 0, 14).
std::string EndSiteOffsetLine(const skeletonData& data, const bvhJoint& j)
{
    const vec3& o = data.joints[j.offsetSlot].bvhOffset;
    // Subtracted from zero so a zero offset prints 0.000, not -0.000.
    if (j.endSite == END_FOOT)
        return OffsetLine(0.35f * o.x, 0.35f * o.z, 0.0f - 0.35f * o.y);
    // Other End Sites continue along the bone with 0.4 of the offset, the part the joint's 0.6
    // scaling left out.
    return OffsetLine(0.4f * o.x, 0.4f * o.y, 0.4f * o.z);
}

int PresetColumn(int bvhType)
{
    if (bvhType == 1)
        return 1;
    if (bvhType == 2 || bvhType == 3)
        return 2;
    return 0;
}

// Six values from "%1 %2 %3 %6 %4 %5 " filled with px, py, pz, rx, ry, rz.
void AddSixGroup(std::string& line, const vec3& p, float rx, float ry, float rz)
{
    // Positions first, then rotations in Z, X, Y order, matching the six-channel line.
    const double values[6] = {p.x, p.y, p.z, rz, rx, ry};
    for (double v : values)
    {
        line += GeneralText(v);
        line += ' ';
    }
}

// Three values from "%3 %1 %2 " filled with rx, ry, rz.
void AddThreeGroup(std::string& line, float rx, float ry, float rz)
{
    const double values[3] = {rz, rx, ry};
    for (double v : values)
    {
        line += GeneralText(v);
        line += ' ';
    }
}
} // namespace

const char* BVHJointName(int joint, int bvhType)
{
    if (joint < 0 || joint >= BVH_JOINTS)
        return "";
    return joints[joint].names[PresetColumn(bvhType)];
}

std::string BVHHeaderText(const skeletonData& data, int bvhType, bool writePositions)
{
    std::string text;
    text.reserve(4096);
    const bvhJoint& root = joints[0];
    AddLine(text, 0, "HIERARCHY");
    AddLine(text, 0, std::string("ROOT ") + BVHJointName(0, bvhType));
    AddLine(text, 0, "{");
    AddLine(text, 2, JointOffsetLine(data, root));
    // The root always carries position channels, whatever writePositions says, and row 0 of the
    // motion line always writes six values to match.
    AddLine(text, 0, "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation");

    // Depth-first rows: before a joint opens, every open block at its depth or deeper closes.
    int openDepths[BVH_JOINTS];
    int open = 0;
    for (int i = 1; i < BVH_JOINTS; ++i)
    {
        const bvhJoint& j = joints[i];
        // When RightUpLeg (depth 1) follows LeftFoot (depth 3), the blocks of LeftFoot, LeftLeg
        // and LeftUpLeg close, in that order, before it opens.
        while (open > 0 && openDepths[open - 1] >= j.depth)
            AddLine(text, 2 * openDepths[--open], "}");
        const int d = j.depth;
        AddLine(text, 2 * d, std::string("JOINT ") + BVHJointName(i, bvhType));
        AddLine(text, 2 * d, "{");
        AddLine(text, 2 * d + 2, JointOffsetLine(data, j));
        // The channel strings carry their own leading spaces, so they go in at indent 0.
        AddLine(text, 0, writePositions ? allChannels : rotationChannels);
        if (j.endSite != END_NONE)
        {
            AddLine(text, 2 * d + 2, "End Site");
            AddLine(text, 2 * d + 2, "{");
            AddLine(text, 2 * d + 4, EndSiteOffsetLine(data, j));
            AddLine(text, 2 * d + 2, "}");
        }
        // At most 17 rows are pushed, so the 18 slots of openDepths suffice.
        openDepths[open++] = d;
    }
    // After the last row this closes Head, Neck and Spine before the root's own brace.
    while (open > 0)
        AddLine(text, 2 * openDepths[--open], "}");
    AddLine(text, 0, "}");
    AddLine(text, 0, "MOTION");
    AddLine(text, 0, BVHFramesPlaceholder);
    AddLine(text, 0, "Frame Time:\t0.0333333");
    return text;
}

void ConvertEuler(float a, float b, float c, float& x, float& y, float& z)
{
    // Degrees go to radians here and come back as degrees; a = 30, b = c = 0 gives x = asin(0.5) =
    // 30, y = 0, z = 0, so a pure X rotation is unchanged.
    const float A = a * 0.017453292f, B = b * 0.017453292f, C = c * 0.017453292f;
    const float sa = std::sin(A), ca = std::cos(A);
    const float sb = std::sin(B), cb = std::cos(B);
    const float sc = std::sin(C), cc = std::cos(C);
    x = std::asin(sa * cb) * 57.29578f;
    y = std::atan2(sb, ca * cb) * 57.29578f;
    z = std::atan2(ca * sc - sa * sb * cc, ca * cc + sa * sb * sc) * 57.29578f;
}

void GetBVHRotation(const skeletonData& data, int slot, float& x, float& y, float& z)
{
    const mat3 m = QuatToMatrix(data.rotations[slot].localRotation);
    float a = 0, b = 0, c = 0;
    // MatrixToEuler's angles are taken as radians and turned into degrees before the reordering.
    MatrixToEuler(m, 0, 0.0001f, a, b, c);
    ConvertEuler(a * 57.29578f, b * 57.29578f, c * 57.29578f, x, y, z);
}

vec3 GetBVHPosition(const skeletonData& data, int slot)
{
    vec3 p = Scale(data.joints[slot].localPosition, 0.1f);
    // Only the root adds the hip height: localPosition y 50 with hipHeight 900 becomes 5 + 90 =
    // 95.
    if (slot == SLOT_WAIST)
        p.y += 0.1f * data.hipHeight;
    return p;
}

std::string BVHMotionLine(const skeletonData& data, bool writePositions, bool useWrists)
{
    std::string line;
    line.reserve(1536);
    for (int i = 0; i < BVH_JOINTS; ++i)
    {
        const bvhJoint& j = joints[i];
        // Hand rows switch to the wrist slots with useWrists; collar rows have no slot in either
        // case and write zero rotations.
        const int slot = (useWrists && j.wristSlot >= 0) ? j.wristSlot : j.motionSlot;
        vec3 p;
        float rx = 0, ry = 0, rz = 0;
        if (slot >= 0)
        {
            GetBVHRotation(data, slot, rx, ry, rz);
            if (i == 0 || writePositions)
                p = GetBVHPosition(data, slot);
        }
        // Six values for the root and, with writePositions, for every joint, three otherwise: 6 +
        // 17 x 3 = 57 values per line, or 108 with positions.
        if (i == 0 || writePositions)
            AddSixGroup(line, p, rx, ry, rz);
        else
            AddThreeGroup(line, rx, ry, rz);
    }
    return line;
}
