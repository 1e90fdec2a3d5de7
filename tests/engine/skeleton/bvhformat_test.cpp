// The text of a BVH take: the exact header of every preset, the motion line's groups and numbers,
// and the Euler conversion checked against the rotation a BVH reader rebuilds.
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <random>
#include <sstream>

#include "bvhparser.h"
#include "skeleton/bvhformat.h"

namespace
{
skeletonData OffsetsRecord()
{
    skeletonData d = InitialSkeletonData();
    // Sets only a slot's bvhOffset; everything else in each joint stays as InitialSkeletonData
    // made it.
    auto set = [&](int slot, float x, float y, float z) { d.joints[slot].bvhOffset = vec3{x, y, z}; };
    set(SLOT_WAIST, 1, 2, 3);
    set(SLOT_HIP_L, 10, 0.5f, 0.25f);
    set(SLOT_KNEE_L, 0.125f, -42, 0.375f);
    set(SLOT_FOOT_L, 10, -40, 2);
    set(SLOT_HIP_R, -10, 0.5f, 0.25f);
    set(SLOT_KNEE_R, -0.125f, -42, 0.375f);
    set(SLOT_FOOT_R, -10, -40, 2);
    set(SLOT_TORSO, 0.5f, 25, -1);
    set(SLOT_SHOULDER_L, 17, 15, -2);
    set(SLOT_ELBOW_L, 0.25f, -28, 0.75f);
    set(SLOT_HAND_L, 2, -20, 4);
    set(SLOT_SHOULDER_R, -17, 15, -2);
    set(SLOT_ELBOW_R, -0.25f, -28, 0.75f);
    set(SLOT_HAND_R, -2, -20, 4);
    set(SLOT_NECK, 0, 20, 0.5f);
    set(SLOT_HEAD, 0, 15, 1);
    return d;
}

// Preset 0 without position channels, written out from the format's description.
const char* const goldenHeader = R"(HIERARCHY
ROOT Hips
{
  OFFSET 1.000 2.000 3.000
  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation
  JOINT LeftUpLeg
  {
    OFFSET 10.000 0.500 0.250
    CHANNELS 3 Zrotation Xrotation Yrotation
    JOINT LeftLeg
    {
      OFFSET 0.125 -42.000 0.375
    CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT LeftFoot
      {
        OFFSET 6.500 -26.000 1.300
    CHANNELS 3 Zrotation Xrotation Yrotation
        End Site
        {
          OFFSET 3.500 0.700 14.000
        }
      }
    }
  }
  JOINT RightUpLeg
  {
    OFFSET -10.000 0.500 0.250
    CHANNELS 3 Zrotation Xrotation Yrotation
    JOINT RightLeg
    {
      OFFSET -0.125 -42.000 0.375
    CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT RightFoot
      {
        OFFSET -6.500 -26.000 1.300
    CHANNELS 3 Zrotation Xrotation Yrotation
        End Site
        {
          OFFSET -3.500 0.700 14.000
        }
      }
    }
  }
  JOINT Spine
  {
    OFFSET 0.500 25.000 -1.000
    CHANNELS 3 Zrotation Xrotation Yrotation
    JOINT LeftShoulder
    {
      OFFSET 0 15.000 0
    CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT LeftArm
      {
        OFFSET 17.000 0.000 -2.000
    CHANNELS 3 Zrotation Xrotation Yrotation
        JOINT LeftForeArm
        {
          OFFSET 0.250 -28.000 0.750
    CHANNELS 3 Zrotation Xrotation Yrotation
          JOINT LeftHand
          {
            OFFSET 1.200 -12.000 2.400
    CHANNELS 3 Zrotation Xrotation Yrotation
            End Site
            {
              OFFSET 0.800 -8.000 1.600
            }
          }
        }
      }
    }
    JOINT RightShoulder
    {
      OFFSET 0 15.000 0
    CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT RightArm
      {
        OFFSET -17.000 0.000 -2.000
    CHANNELS 3 Zrotation Xrotation Yrotation
        JOINT RightForeArm
        {
          OFFSET -0.250 -28.000 0.750
    CHANNELS 3 Zrotation Xrotation Yrotation
          JOINT RightHand
          {
            OFFSET -1.200 -12.000 2.400
    CHANNELS 3 Zrotation Xrotation Yrotation
            End Site
            {
              OFFSET -0.800 -8.000 1.600
            }
          }
        }
      }
    }
    JOINT Neck
    {
      OFFSET 0.000 20.000 0.500
    CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT Head
      {
        OFFSET 0.000 9.000 0.600
    CHANNELS 3 Zrotation Xrotation Yrotation
        End Site
        {
          OFFSET 0.000 6.000 0.400
        }
      }
    }
  }
}
MOTION
Frames:	1
Frame Time:	0.0333333
)";

// Joint names in the order the hierarchy prints them, depth first: root, left leg, right leg,
// spine, left arm, right arm, then neck and head; ExpectedHeader uses them in this order.
const char* const preset0[18] = {"Hips",        "LeftUpLeg", "LeftLeg",       "LeftFoot",     "RightUpLeg",
                                 "RightLeg",    "RightFoot", "Spine",         "LeftShoulder", "LeftArm",
                                 "LeftForeArm", "LeftHand",  "RightShoulder", "RightArm",     "RightForeArm",
                                 "RightHand",   "Neck",      "Head"};
// The same 18 positions under the second naming scheme; here index 9 is LeftShoulder, where preset
// 0 has LeftArm.
const char* const preset1[18] = {"Hips",       "LeftHip",    "LeftKnee",    "LeftAnkle",     "RightHip",
                                 "RightKnee",  "RightAnkle", "Chest",       "LeftCollar",    "LeftShoulder",
                                 "LeftElbow",  "LeftWrist",  "RightCollar", "RightShoulder", "RightElbow",
                                 "RightWrist", "Neck",       "Head"};
// The cases below expect these lower-case names for both type 2 and type 3.
const char* const preset2[18] = {"hip",     "lThigh", "lShin",    "lFoot",  "rThigh",   "rShin",
                                 "rFoot",   "chest",  "lCollar",  "lShldr", "lForeArm", "lHand",
                                 "rCollar", "rShldr", "rForeArm", "rHand",  "neck",     "head"};

// Splits text at newlines; a final newline adds no empty last line, so the 114-line count below
// does not include one.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        lines.push_back(l);
    return lines;
}

// The golden header with the names of another preset and, optionally, six channels everywhere.
std::string ExpectedHeader(const char* const* names, bool writePositions)
{
    std::string out;
    int joint = 0;
    // line is taken by value so it can be rewritten before it is appended.
    for (std::string line : Lines(goldenHeader))
    {
        const size_t root = line.find("ROOT "), at = line.find("JOINT ");
        // A joint line keeps its indent and keyword and gets the next name: "  JOINT LeftUpLeg"
        // has at = 2, so it keeps the first 8 characters and appends names[1]. The ROOT line comes
        // first, so the root takes names[0].
        if (root != std::string::npos || at != std::string::npos)
            line = line.substr(0, root != std::string::npos ? root + 5 : at + 6) + names[joint++];
        // Every joint's channel line in the golden text has the same four-space indent, so this
        // single exact match widens all 17 of them; the root's line already lists six channels and
        // is left as is.
        if (writePositions && line == "    CHANNELS 3 Zrotation Xrotation Yrotation")
            line = "    CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation";
        out += line + "\n";
    }
    return out;
}

// Parses each space-separated word with StrictNumber; a word that fails is reported by the
// expectation and still stored, so later index checks stay aligned.
std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> v;
    for (const std::string& w : Words(line))
    {
        double d = 0;
        EXPECT_TRUE(StrictNumber(w, d)) << w;
        v.push_back(d);
    }
    return v;
}
} // namespace

// One header case: the type passed to BVHHeaderText and the name table its header must contain.
struct presetCase
{
    int bvhType;
    const char* const* names;
};
// gtest calls this to print a parameter in failure output, so it shows "preset N" instead of the
// struct's raw bytes.
void PrintTo(const presetCase& c, std::ostream* os)
{
    *os << "preset " << c.bvhType;
}

// Exists only so TEST_P can be bound to the presetCase parameter.
class BvhHeaderTest : public ::testing::TestWithParam<presetCase>
{
};

// Each preset must equal the golden text with its names swapped in, both without and with position
// channels on every joint.
TEST_P(BvhHeaderTest, ExactTextIn114LinesWithAndWithoutPositions)
{
    const skeletonData d = OffsetsRecord();
    for (bool positions : {false, true})
    {
        const std::string header = BVHHeaderText(d, GetParam().bvhType, positions);
        EXPECT_EQ(header, ExpectedHeader(GetParam().names, positions)) << "positions " << positions;
        const std::vector<std::string> lines = Lines(header);
        // 111 hierarchy lines, then MOTION, the frame count and the frame time; the count is the
        // same with positions, which only lengthen the channel lines.
        ASSERT_EQ(lines.size(), 114u);
        EXPECT_EQ(lines[111], "MOTION");
        EXPECT_EQ(lines[112], "Frames:\t1");
    }
}

// Type 3 is expected to share preset 2's names, and 7 and -1, which are outside the presets, to
// get preset 0's.
INSTANTIATE_TEST_SUITE_P(Presets, BvhHeaderTest,
                         ::testing::Values(presetCase{0, preset0}, presetCase{1, preset1},
                                           presetCase{2, preset2}, presetCase{3, preset2},
                                           presetCase{7, preset0}, presetCase{-1, preset0}),
                         [](const ::testing::TestParamInfo<presetCase>& info)
                         {
                             // gtest test names may contain only letters, digits and underscores,
                             // so -1 is spelled presetMinus1.
                             const int t = info.param.bvhType;
                             return t < 0 ? std::string("presetMinus") + std::to_string(-t)
                                          : std::string("preset") + std::to_string(t);
                         });

// The initial record is expected to give zero offsets everywhere. LeftShoulder's x and z are
// written as a bare 0, as in the golden text, while every other zero has three decimals.
TEST(BvhHeader, ZeroOffsetsKeepTheLiteralShoulderAndArmZeros)
{
    const std::vector<std::string> lines = Lines(BVHHeaderText(InitialSkeletonData(), 0, false));
    EXPECT_EQ(lines[3], "  OFFSET 0.000 0.000 0.000");
    EXPECT_EQ(lines[11], "      OFFSET 0.000 0.000 0.000");     // LeftLeg
    EXPECT_EQ(lines[19], "          OFFSET 0.000 0.000 0.000"); // LeftFoot's End Site
    EXPECT_EQ(lines[49], "      OFFSET 0 0.000 0");             // LeftShoulder
    EXPECT_EQ(lines[53], "        OFFSET 0.000 0.000 0.000");   // LeftArm
    // A zero with a minus sign would print as -0.000, so every line is checked for it.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("-0.000"), std::string::npos) << line;
}

TEST(BvhMotionLine, GroupsPositionsAndRotations)
{
    skeletonData d = InitialSkeletonData();
    d.joints[SLOT_WAIST].localPosition = vec3{100, -250, 33};
    // The root and the left elbow get the same position, so the root's hip-height shift can be
    // told apart from the elbow's plain scaling.
    d.joints[SLOT_ELBOW_L].localPosition = vec3{100, -250, 33};
    // Added to the root's y before the 0.1 scale: (-250 + 900) * 0.1 = 65 in the expected root
    // group below.
    d.hipHeight = 900;
    for (bool positions : {false, true})
    {
        const std::string line = BVHMotionLine(d, positions, false);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), ' ');
        const std::vector<double> v = Numbers(line);
        // With positions, each of the 18 joints writes 6 numbers (108). Without them, the root
        // writes 6 and the other 17 write 3 rotations each (57).
        ASSERT_EQ(v.size(), positions ? 108u : 6u + 17u * 3u);
        // Root: positions with the hip height added to y, then Z X Y rotations of the identity.
        EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 6), (std::vector<double>{10, 65, 3.3, 0, 0, 0}));
        for (size_t i = 6; i < v.size(); ++i)
        {
            // The elbow is joint 10; at six numbers per joint its group starts at 6 * 10 = 60,
            // which is 6 + 9 * 6, and its first three numbers are positions.
            const bool elbowPosition = positions && i >= 6 + 9 * 6 && i < 6 + 9 * 6 + 3;
            if (!elbowPosition)
            {
                EXPECT_EQ(v[i], 0.0) << "value " << i;
            }
        }
        if (positions)
        {
            // The elbow's position, the same as the root's, comes out as (10, -25, 3.3): scaled by
            // 0.1 with no hip height added.
            EXPECT_EQ(std::vector<double>(v.begin() + 60, v.begin() + 63),
                      (std::vector<double>{10, -25, 3.3}));
        }
    }
    // Identity rotations print as the single digit 0.
    EXPECT_EQ(BVHMotionLine(InitialSkeletonData(), false, false).substr(0, 12), "0 0 0 0 0 0 ");
}

// Every slot is turned 45 degrees about z except the two wrist slots. The hand groups then show
// whether the wrist flag makes the hands use the wrist slots' identity rotation (0) or the 45
// degrees (without the flag).
TEST(BvhMotionLine, ShoulderGroupsAreZeroAndHandsFollowTheWristChoice)
{
    skeletonData d = InitialSkeletonData();
    const quat turned{0.0f, 0.0f, 0.38268343f, 0.9238795f}; // 45 degrees about z
    for (int slot = 0; slot < SKELETON_SLOTS; ++slot)
        d.rotations[slot].localRotation = turned;
    d.rotations[SLOT_WRIST_L].localRotation = IdentityQuat();
    d.rotations[SLOT_WRIST_R].localRotation = IdentityQuat();
    for (bool wrists : {false, true})
    {
        const std::vector<double> v = Numbers(BVHMotionLine(d, false, wrists));
        // Without positions the root takes 6 numbers and joint j >= 1 starts at 6 + 3 * (j - 1) =
        // 3 + 3 * j; LeftShoulder, joint 8, is v[27] to v[29].
        auto group = [&](int joint)
        { return std::vector<double>(v.begin() + 3 + 3 * joint, v.begin() + 6 + 3 * joint); };
        // The shoulder groups stay zero even though their slots are turned.
        EXPECT_EQ(group(8), (std::vector<double>{0, 0, 0}));  // LeftShoulder
        EXPECT_EQ(group(12), (std::vector<double>{0, 0, 0})); // RightShoulder
        EXPECT_NEAR(group(10)[0], 45.0, 1e-3);                // LeftForeArm: Z first
        EXPECT_NEAR(group(11)[0], wrists ? 0.0 : 45.0, 1e-3); // LeftHand
        EXPECT_NEAR(group(15)[0], wrists ? 0.0 : 45.0, 1e-3); // RightHand
    }
}

// Writes a motion line and a header under the C locale and again under German settings, where the
// decimal separator is a comma, and requires the same text both times.
TEST(BvhMotionLine, NumbersIgnoreTheUserLocale)
{
    skeletonData d = InitialSkeletonData();
    d.joints[SLOT_WAIST].localPosition = vec3{1234.5f, -0.25f, 0.0001f};
    d.joints[SLOT_WAIST].bvhOffset = vec3{1.5f, 2.25f, -3.125f};
    const std::string before = BVHMotionLine(d, false, false) + BVHHeaderText(d, 0, false);
    QLocale::setDefault(QLocale(QLocale::German));
    // Switching the C library locale fails where that locale is not installed; the result is only
    // reported, and the Qt default locale still changes.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string after = BVHMotionLine(d, false, false) + BVHHeaderText(d, 0, false);
    // Both locales are restored before the checks, so the rest of the run is back in the C locale
    // whatever the outcome.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(before, after) << "C library locale switched: " << german;
    // Motion positions are scaled by 0.1 and printed in a short form: 1234.5 becomes 123.45, -0.25
    // becomes -0.025, and 0.0001 becomes 1e-05 in exponent notation.
    EXPECT_EQ(BVHMotionLine(d, false, false).substr(0, 20), "123.45 -0.025 1e-05 ");
    // Header offsets are not scaled and keep three decimals.
    EXPECT_NE(before.find("OFFSET 1.500 2.250 -3.125"), std::string::npos);
}

TEST(BvhMotionLine, NotANumberIsSpelledNan)
{
    skeletonData d = InitialSkeletonData();
    // A NaN position is written out, not rejected, as the line's first word.
    d.joints[SLOT_WAIST].localPosition.x = std::nanf("");
    EXPECT_EQ(BVHMotionLine(d, false, false).substr(0, 4), "nan ");
}

// Rz(z) Rx(x) Ry(y) of the written angles must rebuild the rotation: that is what a reader of
// "Zrotation Xrotation Yrotation" does with them.
TEST(BvhRotation, WrittenAnglesRebuildTheQuaternionsRotation)
{
    // A fixed seed, so a reported sample number refers to the same rotation on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 0; n < 2000; ++n)
    {
        dvec axis{u(random), u(random), u(random)};
        // Near-zero axes are skipped because normalising them would divide by almost nothing.
        if (Len(axis) < 1e-3)
            continue;
        axis = Unit(axis);
        // The angle is in (-pi, pi) radians, and the quaternion below is (axis * sin(angle / 2),
        // cos(angle / 2)).
        const double angle = M_PI * u(random);
        const double s = std::sin(angle / 2);
        skeletonData d = InitialSkeletonData();
        const quat q{float(axis.x * s), float(axis.y * s), float(axis.z * s), float(std::cos(angle / 2))};
        d.rotations[SLOT_ELBOW_L].localRotation = q;
        float x = 0, y = 0, z = 0;
        GetBVHRotation(d, SLOT_ELBOW_L, x, y, z);
        // AxisRotation's first argument picks the axis (0, 1, 2 for x, y, z), so this is Rz(z)
        // Rx(x) Ry(y) of the returned angles.
        const dmat rebuilt = AxisRotation(2, z) * AxisRotation(0, x) * AxisRotation(1, y);
        // Rodrigues' rotation of the axis-angle, independent of the quaternion formulas.
        const double c = std::cos(angle), t = 1 - c, sn = std::sin(angle);
        // Rodrigues: R = cos * I + (1 - cos) * k k^T + sin * [k]x, where [k]x is the cross-product
        // matrix of the unit axis.
        const double k[3] = {axis.x, axis.y, axis.z};
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
            {
                double e = t * k[r] * k[col] + (r == col ? c : 0.0);
                const int other = 3 - r - col;
                if (r != col)
                    e += ((col == (r + 1) % 3) ? -1.0 : 1.0) * sn * k[other];
                // The 2e-3 tolerance allows for the quaternion and the returned angles being
                // floats.
                ASSERT_NEAR(rebuilt.m[r][col], e, 2e-3) << "sample " << n << " element " << r << col;
            }
        // X, the middle angle of Z X Y, must stay within plus or minus 90 degrees, allowing for
        // rounding.
        EXPECT_GE(x, -90.001f);
        EXPECT_LE(x, 90.001f);
    }
}
