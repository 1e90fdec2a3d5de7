// The skeleton record, its slot table and lastSkeletonData.
#include "core/skeletondata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// The slot numbers with no joint; the other 18 of the 24 slots are checked as used.
const std::set<int> unusedSlots = {4, 9, 10, 15, 18, 22};

void ExpectZero(const vec3& v)
{
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

void ExpectQuat(const quat& q, float x, float y, float z, float w)
{
    EXPECT_EQ(q.x, x);
    EXPECT_EQ(q.y, y);
    EXPECT_EQ(q.z, z);
    EXPECT_EQ(q.w, w);
}

// Swaps a trailing "_l" with "_r" and the reverse, for example "hip_l" to "hip_r"; trunk names and
// names of two characters or fewer come back unchanged.
std::string MirrorName(const std::string& name)
{
    const size_t n = name.size();
    if (n > 2 && name.compare(n - 2, 2, "_l") == 0)
        return name.substr(0, n - 2) + "_r";
    if (n > 2 && name.compare(n - 2, 2, "_r") == 0)
        return name.substr(0, n - 2) + "_l";
    return name;
}
} // namespace

// AssignmentCopiesEveryField relies on plain assignment copying the whole record, arrays included.
static_assert(std::is_trivially_copyable<skeletonData>::value, "the record is copied whole by assignment");
static_assert(SKELETON_SLOTS == 24, "24 slots");

TEST(SkeletonData, LastSkeletonDataIsAllZeroAtStart)
{
    // The global lives in static storage, so at start every field is zero, including each
    // quaternion's w.
    const skeletonData& d = lastSkeletonData;
    EXPECT_EQ(d.userId, 0);
    EXPECT_FALSE(d.updating);
    EXPECT_FALSE(d.localsPending);
    EXPECT_FALSE(d.calibrating);
    EXPECT_FALSE(d.tracking);
    EXPECT_EQ(d.hipHeight, 0.0f);
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_EQ(d.confidence[s], 0.0f);
        ExpectZero(d.joints[s].position);
        ExpectZero(d.joints[s].localPosition);
        ExpectZero(d.joints[s].bvhOffset);
        ExpectQuat(d.rotations[s].globalRotation, 0, 0, 0, 0); // not the identity
        ExpectQuat(d.rotations[s].localRotation, 0, 0, 0, 0);
    }
}

TEST(SkeletonData, ZeroSkeletonData)
{
    const skeletonData d = ZeroSkeletonData();
    EXPECT_EQ(d.userId, 0);
    EXPECT_FALSE(d.updating || d.localsPending || d.calibrating || d.tracking);
    EXPECT_EQ(d.hipHeight, 0.0f);
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_EQ(d.confidence[s], 0.0f);
        ExpectZero(d.joints[s].position);
        ExpectZero(d.joints[s].localPosition);
        ExpectZero(d.joints[s].bvhOffset);
        ExpectQuat(d.rotations[s].globalRotation, 0, 0, 0, 0);
        ExpectQuat(d.rotations[s].localRotation, 0, 0, 0, 0);
    }
}

TEST(SkeletonData, InitialSkeletonData)
{
    // Marks no user (id -1) and a record waiting for an update with its locals pending, and sets
    // every rotation to the identity (w = 1) rather than zero.
    const skeletonData d = InitialSkeletonData();
    EXPECT_EQ(d.userId, -1);
    EXPECT_TRUE(d.updating);
    EXPECT_TRUE(d.localsPending);
    EXPECT_FALSE(d.calibrating);
    EXPECT_FALSE(d.tracking);
    EXPECT_EQ(d.hipHeight, 0.0f);
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_EQ(d.confidence[s], 0.0f);
        ExpectZero(d.joints[s].position);
        ExpectZero(d.joints[s].localPosition);
        ExpectZero(d.joints[s].bvhOffset);
        ExpectQuat(d.rotations[s].globalRotation, 0, 0, 0, 1);
        ExpectQuat(d.rotations[s].localRotation, 0, 0, 0, 1);
    }
}

TEST(SkeletonData, AssignmentCopiesEveryField)
{
    skeletonData a = InitialSkeletonData();
    a.userId = 3;
    a.tracking = true;
    a.hipHeight = 912.5f;
    a.confidence[5] = 1.0f;
    a.joints[11].position = vec3{1, 2, -3};
    a.joints[23].bvhOffset = vec3{-4, 5, 6};
    a.rotations[7].localRotation = quat{0.5f, 0.5f, 0.5f, 0.5f};
    skeletonData b = ZeroSkeletonData();
    // b starts all zero, so fields of a that the test never set (rotations[0] still the identity
    // from InitialSkeletonData) show the copy covers the whole record and not only the changed
    // fields.
    b = a;
    EXPECT_EQ(b.userId, 3);
    EXPECT_TRUE(b.tracking);
    EXPECT_TRUE(b.updating);
    EXPECT_EQ(b.hipHeight, 912.5f);
    EXPECT_EQ(b.confidence[5], 1.0f);
    EXPECT_EQ(b.joints[11].position.z, -3.0f);
    EXPECT_EQ(b.joints[23].bvhOffset.x, -4.0f);
    ExpectQuat(b.rotations[7].localRotation, 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectQuat(b.rotations[0].globalRotation, 0, 0, 0, 1);
}

TEST(SkeletonData, SlotEnumNumbers)
{
    const std::vector<std::pair<int, const char*>> named = {
        {SLOT_WAIST, "waist"},         {SLOT_TORSO, "torso"},     {SLOT_NECK, "neck"},
        {SLOT_HEAD, "head"},           {SLOT_SHOULDER_L, "shoulder_l"}, {SLOT_ELBOW_L, "elbow_l"},
        {SLOT_WRIST_L, "wrist_l"},     {SLOT_HAND_L, "hand_l"},   {SLOT_SHOULDER_R, "shoulder_r"},
        {SLOT_ELBOW_R, "elbow_r"},     {SLOT_WRIST_R, "wrist_r"}, {SLOT_HAND_R, "hand_r"},
        {SLOT_HIP_L, "hip_l"},         {SLOT_KNEE_L, "knee_l"},   {SLOT_FOOT_L, "foot_l"},
        {SLOT_HIP_R, "hip_r"},         {SLOT_KNEE_R, "knee_r"},   {SLOT_FOOT_R, "foot_r"},
    };
    for (const auto& n : named)
    {
        ASSERT_NE(SkeletonSlot(n.first).name, nullptr) << n.first;
        EXPECT_STREQ(SkeletonSlot(n.first).name, n.second);
    }
}

struct slotCase
{
    int slot;
    const char* name;
    int trackerJoint;
    int mirror;
    int parent;
    int parentWithWrist;
};

TEST(SkeletonData, SlotTable)
{
    // Example: hand_l (8) hangs from elbow_l (6), or from wrist_l (7) with the wrist extension,
    // and mirrors slot 14; the wrists have tracker joint 0, so no tracker reading feeds them.
    const std::vector<slotCase> cases = {
        {0, "waist", 0, 0, -1, -1},         {1, "torso", 3, 1, 0, 0},
        {2, "neck", 2, 2, 1, 1},            {3, "head", 1, 3, 2, 2},
        {5, "shoulder_l", 12, 11, 1, 1},    {6, "elbow_l", 13, 12, 5, 5},
        {7, "wrist_l", 0, 13, 6, 6},        {8, "hand_l", 15, 14, 6, 7},
        {11, "shoulder_r", 6, 5, 1, 1},     {12, "elbow_r", 7, 6, 11, 11},
        {13, "wrist_r", 0, 7, 12, 12},      {14, "hand_r", 9, 8, 12, 13},
        {16, "hip_l", 21, 20, 0, 0},        {17, "knee_l", 22, 21, 16, 16},
        {19, "foot_l", 24, 23, 17, 17},     {20, "hip_r", 17, 16, 0, 0},
        {21, "knee_r", 18, 17, 20, 20},     {23, "foot_r", 20, 19, 21, 21},
    };
    for (const slotCase& c : cases)
    {
        SCOPED_TRACE(c.slot);
        const skeletonSlotInfo& info = SkeletonSlot(c.slot);
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.trackerJoint, c.trackerJoint);
        EXPECT_EQ(info.mirrorSlot, c.mirror);
        EXPECT_EQ(info.parent, c.parent);
        EXPECT_EQ(info.parentWithWrist, c.parentWithWrist);
        EXPECT_TRUE(IsSlotUsed(c.slot));
    }
}

TEST(SkeletonData, TrackerJointToSlotMapOfTheSolver)
{
    // The solver's tracker joint -> slot map.
    const std::vector<std::pair<int, int>> map = {{3, 1},   {1, 3},   {2, 2},   {6, 11},  {7, 12},
                                                  {9, 14},  {12, 5},  {13, 6},  {15, 8},  {17, 20},
                                                  {18, 21}, {20, 23}, {21, 16}, {22, 17}, {24, 19}};
    // Collects the slots the solver's map feeds; every slot left out, wrists and unused slots
    // included, must have tracker joint 0.
    std::set<int> fed;
    for (const auto& m : map)
    {
        EXPECT_EQ(SkeletonSlot(m.second).trackerJoint, m.first) << "slot " << m.second;
        fed.insert(m.second);
    }
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        if (!fed.count(s))
        {
            EXPECT_EQ(SkeletonSlot(s).trackerJoint, 0) << "slot " << s;
        }
    }
}

// Out-of-range slot numbers below behave like unused slots: not used, with a null name.
TEST(SkeletonData, UnusedSlots)
{
    int used = 0;
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        SCOPED_TRACE(s);
        const bool unused = unusedSlots.count(s) > 0;
        EXPECT_EQ(IsSlotUsed(s), !unused);
        if (unused)
        {
            EXPECT_EQ(SkeletonSlot(s).name, nullptr);
            EXPECT_EQ(SkeletonSlot(s).trackerJoint, 0);
            EXPECT_EQ(SkeletonSlot(s).parent, -1);
            EXPECT_EQ(SkeletonSlot(s).parentWithWrist, -1);
        }
        else
            ++used;
    }
    EXPECT_EQ(used, 18);
    for (int s : {-1, 24, 100})
    {
        EXPECT_FALSE(IsSlotUsed(s));
        EXPECT_EQ(SkeletonSlot(s).name, nullptr);
    }
}

// Unused slots still carry identity rotations in the initial record, since InitialSkeletonData
// sets all 24 slots alike.
TEST(SkeletonData, InitialRecordKeepsUnusedSlotsAtZeroWithIdentityRotations)
{
    const skeletonData d = InitialSkeletonData();
    for (int s : unusedSlots)
    {
        SCOPED_TRACE(s);
        EXPECT_EQ(d.confidence[s], 0.0f);
        ExpectZero(d.joints[s].position);
        ExpectQuat(d.rotations[s].globalRotation, 0, 0, 0, 1);
    }
}

TEST(SkeletonData, MirrorSlotsArePairedAndSymmetric)
{
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        if (!IsSlotUsed(s))
            continue;
        SCOPED_TRACE(s);
        // Example: shoulder_l (5) mirrors shoulder_r (11) and 11 mirrors 5, and the names differ
        // only in their suffix.
        const int m = SkeletonSlot(s).mirrorSlot;
        ASSERT_GE(m, 0);
        ASSERT_LT(m, SKELETON_SLOTS);
        EXPECT_TRUE(IsSlotUsed(m));
        EXPECT_EQ(SkeletonSlot(m).mirrorSlot, s);            // an involution
        EXPECT_EQ(MirrorName(SkeletonSlot(s).name), SkeletonSlot(m).name); // left <-> right
        if (s <= SLOT_HEAD)
            EXPECT_EQ(m, s); // the trunk is its own mirror
        else
            EXPECT_NE(m, s);
    }
}

TEST(SkeletonData, LimbConfidenceSitsAtTheMirrorSlot)
{
    // A limb reading's confidence is stored at confidence[joint - 1] by the solver and belongs to
    // slot s through confidence[mirror(s)]; the trunk slots 0 to 3 use confidence[s].
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        // Example: shoulder_l (5) has tracker joint 12 and mirror slot 11, so its confidence sits
        // at confidence[11].
        const skeletonSlotInfo& info = SkeletonSlot(s);
        if (s <= SLOT_HEAD)
        {
            EXPECT_EQ(info.mirrorSlot, s);
        }
        else if (info.trackerJoint != 0)
        {
            EXPECT_EQ(info.mirrorSlot, info.trackerJoint - 1) << "slot " << s;
        }
    }
    // The wrist estimates: confidence[13] for wrist_l, confidence[7] for wrist_r.
    EXPECT_EQ(SkeletonSlot(SLOT_WRIST_L).mirrorSlot, 13);
    EXPECT_EQ(SkeletonSlot(SLOT_WRIST_R).mirrorSlot, 7);
}

TEST(SkeletonData, ParentsFormATreeRootedAtTheWaist)
{
    for (bool wrists : {false, true})
        for (int s = 0; s < SKELETON_SLOTS; ++s)
        {
            if (!IsSlotUsed(s))
                continue;
            SCOPED_TRACE(testing::Message() << "slot " << s << " wrists " << wrists);
            // The walk is capped at SKELETON_SLOTS steps, so a parent cycle ends the loop and
            // fails the check below rather than running forever; a parent of -1 fails at the
            // IsSlotUsed assertion.
            int p = s, steps = 0;
            while (p != SLOT_WAIST && steps < SKELETON_SLOTS)
            {
                const skeletonSlotInfo& info = SkeletonSlot(p);
                p = wrists ? info.parentWithWrist : info.parent;
                ASSERT_TRUE(IsSlotUsed(p));
                ++steps;
            }
            EXPECT_EQ(p, SLOT_WAIST);
        }
    // Only the hands change parent with the wrist extension; no joint has a wrist as parent
    // without it.
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        const skeletonSlotInfo& info = SkeletonSlot(s);
        if (s == SLOT_HAND_L || s == SLOT_HAND_R)
            EXPECT_NE(info.parent, info.parentWithWrist);
        else
            EXPECT_EQ(info.parent, info.parentWithWrist) << s;
        EXPECT_NE(info.parent, SLOT_WRIST_L);
        EXPECT_NE(info.parent, SLOT_WRIST_R);
    }
    EXPECT_EQ(SkeletonSlot(SLOT_HAND_L).parentWithWrist, SLOT_WRIST_L);
    EXPECT_EQ(SkeletonSlot(SLOT_HAND_R).parentWithWrist, SLOT_WRIST_R);
    EXPECT_EQ(SkeletonSlot(SLOT_HAND_L).parent, SLOT_ELBOW_L);
    EXPECT_EQ(SkeletonSlot(SLOT_HAND_R).parent, SLOT_ELBOW_R);
    // Mirror slots have mirrored parents.
    for (int s = 0; s < SKELETON_SLOTS; ++s)
    {
        // The waist is skipped because its parent is -1, which has no slot to mirror; for example
        // elbow_l (6) has parent 5, whose mirror 11 is the parent of elbow_r (12).
        if (!IsSlotUsed(s) || s == SLOT_WAIST)
            continue;
        const skeletonSlotInfo& info = SkeletonSlot(s);
        const skeletonSlotInfo& mirror = SkeletonSlot(info.mirrorSlot);
        EXPECT_EQ(SkeletonSlot(info.parent).mirrorSlot, mirror.parent) << s;
        EXPECT_EQ(SkeletonSlot(info.parentWithWrist).mirrorSlot, mirror.parentWithWrist) << s;
    }
}

TEST(SkeletonData, SlotByNameKnowsTheOffsetsFileKeys)
{
    // The 16 used slots other than the two wrists, each with its table name as key.
    const std::vector<std::pair<const char*, int>> keys = {
        {"waist", 0},       {"hip_l", 16},      {"hip_r", 20},   {"knee_l", 17},
        {"knee_r", 21},     {"foot_l", 19},     {"foot_r", 23},  {"torso", 1},
        {"shoulder_l", 5},  {"shoulder_r", 11}, {"elbow_l", 6},  {"elbow_r", 12},
        {"hand_l", 8},      {"hand_r", 14},     {"neck", 2},     {"head", 3},
    };
    for (const auto& k : keys)
        EXPECT_EQ(SlotByName(k.first), k.second) << k.first;
}

TEST(SkeletonData, SlotByNameRejectsOtherKeys)
{
    // The wrists have no entry in the offsets file; keys outside the table are ignored.
    for (const char* key : {"wrist_l", "wrist_r", "", "Waist", "waist ", "hand", "hip_l\t", "shoulder"})
        EXPECT_EQ(SlotByName(key), -1) << '"' << key << '"';
    // The keys are matched exactly, with case and surrounding whitespace counting, and a null
    // pointer is handled like an unknown key.
    EXPECT_EQ(SlotByName(nullptr), -1);
}
