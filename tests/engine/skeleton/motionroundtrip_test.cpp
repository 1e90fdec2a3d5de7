// The motion itself: a posed stick figure with known bones goes through the solver and a BVH
// take; an importer's forward kinematics over the parsed file must put every joint back where the
// figure had it (relative to the root), still and moving, with the scaled joints and the End Sites
// at their fractions along their bones.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bvhparser.h"
#include "fixtures.h"
#include "skeleton/skeletonprocessor.h"

namespace
{
// Poses a stick figure that moves by sines of the frame number, measures the solver's BVH offsets
// on that motion in SetUp, then records takes into a temporary folder and parses them back. Record
// needs the offsets to be measured first, so every test runs SetUp's loop before it records. The
// reproduction tests run the importer's forward kinematics on each frame and compare it with node
// positions computed straight from the posed figure, within 0.05 cm, and they log the worst error
// as a property. The offsets test checks the parsed OFFSET vectors against the figure's bone
// lengths instead.
figurePose Animated(int frame)
{
    figurePose p;
    // Sets the time step of the motion. For example, frame 3 gives t = 0.33, so yaw gains 40
    // sin(0.231), about 9.2.
    const double t = frame * 0.11;
    p.place = p.place + dvec{120 * std::sin(t), 30 * std::sin(2 * t), 200 * std::cos(t)};
    p.yaw += 40 * std::sin(0.7 * t);
    p.pitch += 8 * std::sin(1.3 * t);
    p.roll += 5 * std::cos(0.9 * t);
    p.armOutL += 25 * std::sin(t);
    p.armFwdL += 35 * std::sin(1.7 * t);
    // The constant keeps the elbow bend between -10 and 50 above its default, so it mostly stays
    // bent. The knees do the same below, with ranges of 0 to 40 and 0 to 30.
    p.elbowL += 30 * std::sin(0.8 * t) + 20;
    p.armOutR += 20 * std::cos(1.1 * t);
    p.armFwdR += 30 * std::sin(0.6 * t);
    p.elbowR += 25 * std::cos(t);
    p.legFwdL += 25 * std::sin(t);
    p.kneeL += 20 * std::sin(t) + 20;
    p.legFwdR -= 25 * std::sin(t);
    p.legOutR += 6 * std::cos(t);
    p.kneeR += 15 * std::cos(t) + 15;
    p.nod += 15 * std::sin(1.9 * t);
    p.headTurn += 30 * std::sin(0.5 * t);
    return p;
}


// Where each BVH node should be, in centimetres relative to the root, from the figure alone.
std::map<std::string, dvec> ExpectedNodes(const std::map<int, dvec>& s, bool positionChannels)
{
    // Takes a joint relative to the waist and scales it by 0.1 into centimetres. For example, a
    // joint 1000 above the waist lands at 100.
    auto rel = [&](dvec p) { return 0.1 * (p - s.at(SLOT_WAIST)); };
    // Gives the point at fraction f from joint `from` toward joint `to`. For example, f = 0.6 from
    // elbow to hand is 60% of the way along the forearm.
    auto along = [&](int from, int to, double f) { return rel(s.at(from) + f * (s.at(to) - s.at(from))); };
    // The foot End Site: the rest of the shin (0.35) turned forward, along the knee frame's z.
    const dvec across = Unit(s.at(SLOT_HIP_L) - s.at(SLOT_HIP_R));
    auto footEnd = [&](int knee, int foot, dvec footNode)
    {
        const dvec bone = s.at(knee) - s.at(foot);
        // The bone runs from the foot up to the knee, and the cross product with the hip line is
        // perpendicular to both. It is scaled to 0.35 of the shin in centimetres.
        return footNode + (0.1 * 0.35 * Len(bone)) * Unit(Cross(across, Unit(bone)));
    };
    // With position channels, the feet, hands and head sit at the ends of their bones. Without
    // them, they sit at 0.65 of the shin and 0.6 of the forearm and head, as
    // OffsetsMatchTheBoneLengths expects.
    const double fFoot = positionChannels ? 1.0 : 0.65, fLimb = positionChannels ? 1.0 : 0.6;
    std::map<std::string, dvec> e;
    e["LeftUpLeg"] = rel(s.at(SLOT_HIP_L));
    e["LeftLeg"] = rel(s.at(SLOT_KNEE_L));
    e["LeftFoot"] = along(SLOT_KNEE_L, SLOT_FOOT_L, fFoot);
    e["LeftFoot_end"] = footEnd(SLOT_KNEE_L, SLOT_FOOT_L, e["LeftFoot"]);
    e["RightUpLeg"] = rel(s.at(SLOT_HIP_R));
    e["RightLeg"] = rel(s.at(SLOT_KNEE_R));
    e["RightFoot"] = along(SLOT_KNEE_R, SLOT_FOOT_R, fFoot);
    e["RightFoot_end"] = footEnd(SLOT_KNEE_R, SLOT_FOOT_R, e["RightFoot"]);
    e["Spine"] = rel(s.at(SLOT_TORSO));
    e["LeftArm"] = rel(s.at(SLOT_SHOULDER_L));
    e["LeftForeArm"] = rel(s.at(SLOT_ELBOW_L));
    e["LeftHand"] = along(SLOT_ELBOW_L, SLOT_HAND_L, fLimb);
    // With no position channels, 0.6 + 0.4 = 1.0 puts this End Site at the tracked hand. With
    // position channels, 1.4 puts it past the hand.
    e["LeftHand_end"] = along(SLOT_ELBOW_L, SLOT_HAND_L, fLimb + 0.4);
    e["RightArm"] = rel(s.at(SLOT_SHOULDER_R));
    e["RightForeArm"] = rel(s.at(SLOT_ELBOW_R));
    e["RightHand"] = along(SLOT_ELBOW_R, SLOT_HAND_R, fLimb);
    e["RightHand_end"] = along(SLOT_ELBOW_R, SLOT_HAND_R, fLimb + 0.4);
    e["Neck"] = rel(s.at(SLOT_NECK));
    e["Head"] = along(SLOT_NECK, SLOT_HEAD, fLimb);
    e["Head_end"] = along(SLOT_NECK, SLOT_HEAD, fLimb + 0.4);
    return e;
}

class MotionRoundTrip : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The joint source, the generator and at least one user must all be set, or the solver
        // reads nothing.
        solver.SetJointSource(&tracker);
        solver.SetUserGenerator(FakeGenerator());
        solver.SetUsers(QVector<userInfo>{userInfo()});
        // The offsets are measured while the figure moves, as after a real calibration.
        solver.RequestBVHOffsets();
        // This captures stdout only to silence the solver's messages during measurement; the
        // capture is discarded below.
        testing::internal::CaptureStdout();
        // Feeds at most 300 frames and stops as soon as the offsets are measured.
        for (int f = 1000; f < 1300 && solver.OffsetsPending(); ++f)
        {
            FeedFigure(tracker, PoseFigure(Animated(f)));
            solver.Update(1, false);
        }
        testing::internal::GetCapturedStdout();
        // Because this assertion is in SetUp, a failure here skips the test body.
        ASSERT_FALSE(solver.OffsetsPending()) << "offsets never measured";
    }

    // Records one take of the given poses and parses it strictly.
    bvhFile Record(const std::vector<figurePose>& poses, bool positions)
    {
        solver.StartBVH(QString::fromStdString(folder.path), positions);
        for (const figurePose& p : poses)
        {
            FeedFigure(tracker, PoseFigure(p));
            solver.Update(1, false);
            solver.WriteBVHFrame(false);
        }
        EXPECT_TRUE(solver.FinishBVH());
        char name[32];
        // The take just finished is numbered one below the counter, so a counter of 1 reads
        // capture_0000.bvh.
        std::snprintf(name, sizeof name, "capture_%04d.bvh", solver.TakeCounter() - 1);
        bvhFile parsed;
        // ParseBVH returns an empty string on success; any other text describes what it rejected.
        const std::string problem = ParseBVH(ReadText(folder.File(name)), parsed);
        EXPECT_EQ(problem, "");
        return parsed;
    }

    void ExpectPosesReproduced(const std::vector<figurePose>& poses, bool positions)
    {
        const bvhFile f = Record(poses, positions);
        // Records one MOTION frame for each pose fed.
        ASSERT_EQ(f.frames, static_cast<int>(poses.size()));
        double worst = 0;
        for (size_t frame = 0; frame < poses.size(); ++frame)
        {
            const std::vector<dvec> nodes = ForwardKinematics(f, static_cast<int>(frame), true);
            for (const auto& expected : ExpectedNodes(PoseFigure(poses[frame]), positions))
            {
                // NodeIndex returns a negative value for a name the file lacks.
                const int n = NodeIndex(f, expected.first);
                ASSERT_GE(n, 0) << expected.first;
                const double error = Len(nodes[n] - expected.second);
                worst = std::max(worst, error);
                EXPECT_LT(error, 0.05) << expected.first << " in frame " << frame << " (cm)";
            }
        }
        // Stores the worst error with the test's result output, whether the test passes or fails.
        RecordProperty("worst_error_cm", std::to_string(worst));
    }

    fakeTracker tracker;
    skeletonProcessor solver;
    tempFolder folder;
};
} // namespace

TEST_F(MotionRoundTrip, OffsetsMatchTheBoneLengths)
{
    const bvhFile f = Record({figurePose()}, false);
    // A take that could not be finished or read has no nodes to look up.
    ASSERT_FALSE(f.nodes.empty()) << "no take was read";
    const figureBones b;
    // A bone's length is the magnitude of its child node's OFFSET.
    auto length = [&](const char* name) { return Len(f.nodes[NodeIndex(f, name)].offset); };
    // This is the diagonal from the torso to the shoulder, made of the outward and upward parts.
    const double shoulder = Len(dvec{b.shoulderOut, b.shoulderUp, 0});
    struct bone
    {
        const char* node;
        double centimetres;
    };
    const bone bones[] = {
        {"LeftUpLeg", b.halfHips / 10},
        {"LeftLeg", b.thigh / 10},
        {"LeftFoot", 0.65 * b.shin / 10},
        {"LeftFoot_end", 0.35 * b.shin / 10},
        {"RightUpLeg", b.halfHips / 10},
        {"RightLeg", b.thigh / 10},
        {"RightFoot", 0.65 * b.shin / 10},
        {"Spine", b.spine / 10},
        {"LeftForeArm", b.upperArm / 10},
        {"LeftHand", 0.6 * b.foreArm / 10},
        {"LeftHand_end", 0.4 * b.foreArm / 10},
        {"RightForeArm", b.upperArm / 10},
        {"RightHand", 0.6 * b.foreArm / 10},
        {"Neck", b.neck / 10},
        {"Head", 0.6 * b.head / 10},
        {"Head_end", 0.4 * b.head / 10},
    };
    // The tolerance is 0.002 cm, which is 0.02 in the figure's units.
    for (const bone& x : bones)
        EXPECT_NEAR(length(x.node), x.centimetres, 0.002) << x.node;
    // The collar and the arm together make up the shoulder's offset from the torso.
    for (const char* side : {"Left", "Right"})
    {
        const dvec collar = f.nodes[NodeIndex(f, std::string(side) + "Shoulder")].offset;
        const dvec arm = f.nodes[NodeIndex(f, std::string(side) + "Arm")].offset;
        // These exact zeros mean the collar carries only the upward part of the shoulder and the
        // arm carries none of it.
        EXPECT_EQ(collar.x, 0.0);
        EXPECT_EQ(collar.z, 0.0);
        EXPECT_EQ(arm.y, 0.0);
        // Because the two offsets meet at a right angle, their sum must span the whole shoulder
        // diagonal.
        EXPECT_NEAR(Len(collar + arm), shoulder / 10, 0.002) << side;
    }
    // Limb bones lie along their parent frame's y axis.
    for (const char* node : {"LeftLeg", "LeftForeArm", "RightForeArm", "Neck"})
    {
        const dvec o = f.nodes[NodeIndex(f, node)].offset;
        EXPECT_NEAR(o.x, 0.0, 0.0015) << node;
        EXPECT_NEAR(o.z, 0.0, 0.0015) << node;
    }
}

TEST_F(MotionRoundTrip, StillPoseIsReproduced)
{
    // Five identical frames check the still case.
    ExpectPosesReproduced(std::vector<figurePose>(5, Animated(3)), false);
}

TEST_F(MotionRoundTrip, MovingPoseIsReproduced)
{
    std::vector<figurePose> poses;
    // Steps 3 frames at a time, so t runs from 0 to about 19.5 and each sine goes through several
    // cycles.
    for (int f = 0; f < 60; ++f)
        poses.push_back(Animated(f * 3));
    ExpectPosesReproduced(poses, false);
}

TEST_F(MotionRoundTrip, MovingPoseWithPositionChannelsIsReproduced)
{
    std::vector<figurePose> poses;
    // This case uses fewer frames, starting at frame 1 and sampling every fifth.
    for (int f = 0; f < 30; ++f)
        poses.push_back(Animated(f * 5 + 1));
    ExpectPosesReproduced(poses, true);
}

TEST_F(MotionRoundTrip, RootChannelsCarryTheWaistAndHipHeight)
{
    const figurePose p = Animated(7);
    const bvhFile f = Record({p}, false);
    ASSERT_EQ(f.motion.size(), 1u) << "no take was read";
    const std::map<int, dvec> s = PoseFigure(p);
    const skeletonData d = solver.GetSkeletonData();
    // The first three channels of the root are its position in centimetres.
    EXPECT_NEAR(f.motion[0][0], 0.1 * s.at(SLOT_WAIST).x, 1e-3);
    // The height channel adds hipHeight to the waist's own height.
    EXPECT_NEAR(f.motion[0][1], 0.1 * (s.at(SLOT_WAIST).y + d.hipHeight), 1e-3);
    EXPECT_NEAR(f.motion[0][2], 0.1 * s.at(SLOT_WAIST).z, 1e-3);
    // hipHeight is in the tracker's units, so a value above 700 shows that the standing figure was
    // measured.
    EXPECT_GT(d.hipHeight, 700.0f);
}
