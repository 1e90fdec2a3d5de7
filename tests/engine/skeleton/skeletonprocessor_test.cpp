// The solver pass: joint reads and their confidences, the hips centre, the wrist search, the
// smoothing, the offsets measurement (its readiness and plausibility tests) and the offsets file
// driven by the calibration flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixtures.h"
#include "skeleton/calibrationflags.h"
#include "skeleton/localtransforms.h"
#include "skeleton/skeletonprocessor.h"

namespace
{
class SolverTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        calibrationStored = false;
        calibrationReused = false;
        solver.SetJointSource(&tracker);
        solver.SetUserGenerator(FakeGenerator());
        userInfo u;
        u.id = 1;
        u.tracking = true;
        solver.SetUsers(QVector<userInfo>{u});
    }
    void TearDown() override
    {
        calibrationStored = false;
        calibrationReused = false;
    }
    skeletonData Pass(bool pointCloudOn = false)
    {
        solver.Update(1, pointCloudOn);
        return solver.GetSkeletonData();
    }
    // Runs a moving figure until the offsets are measured; returns the frames it took or -1.
    int MeasureOffsets(figurePose pose, int maxFrames = 600)
    {
        solver.RequestBVHOffsets();
        for (int f = 0; f < maxFrames; ++f)
        {
            pose.armOutL += 0.37;
            pose.legFwdR += 0.21;
            pose.yaw += 0.13;
            FeedFigure(tracker, PoseFigure(pose));
            testing::internal::CaptureStdout();
            solver.Update(1, false);
            testing::internal::GetCapturedStdout();
            if (!solver.OffsetsPending())
                return f + 1;
        }
        return -1;
    }

    fakeTracker tracker;
    skeletonProcessor solver;
};

void ExpectVec(const vec3& v, float x, float y, float z, float tolerance = 0)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}
} // namespace

TEST_F(SolverTest, ReadsAboveTheThresholdLandOnTheMirroredSlot)
{
    tracker.Set(XN_SKEL_LEFT_SHOULDER, 10, 20, 30, 1.0f);
    tracker.Set(XN_SKEL_RIGHT_SHOULDER, 1, 2, 3, 0.5f); // exactly the threshold: not taken
    tracker.tracking = true;
    tracker.calibrating = true;
    const skeletonData d = Pass();
    ExpectVec(d.joints[SLOT_SHOULDER_R].position, 10, 20, -30);
    ExpectVec(d.joints[SLOT_SHOULDER_L].position, 0, 0, 0);
    EXPECT_EQ(d.confidence[5], 1.0f);
    EXPECT_EQ(d.confidence[11], 0.5f);
    EXPECT_EQ(d.userId, 1);
    EXPECT_TRUE(d.tracking);
    EXPECT_TRUE(d.calibrating);
    EXPECT_FALSE(d.updating);
    EXPECT_FALSE(d.localsPending);
    for (int slot : {4, 9, 10, 15, 18, 22})
    {
        ExpectVec(d.joints[slot].position, 0, 0, 0);
        EXPECT_EQ(d.rotations[slot].globalRotation.w, 1.0f);
        EXPECT_EQ(d.rotations[slot].localRotation.w, 1.0f);
    }
}

TEST_F(SolverTest, WithoutGeneratorOrUsersNothingIsRead)
{
    tracker.Set(XN_SKEL_HEAD, 1, 2, 3, 1.0f);
    solver.SetUsers(QVector<userInfo>());
    skeletonData d = Pass();
    EXPECT_EQ(tracker.reads, 0);
    ExpectVec(d.joints[SLOT_HEAD].position, 0, 0, 0);
    solver.SetUsers(QVector<userInfo>{userInfo()});
    solver.SetUserGenerator(nullptr);
    d = Pass();
    EXPECT_EQ(tracker.reads, 0);
    EXPECT_FALSE(d.tracking);
}

TEST_F(SolverTest, TrunkConfidencesSitAtTheirSlots)
{
    tracker.Set(XN_SKEL_TORSO, 0, 0, 2000, 0.6f);
    tracker.Set(XN_SKEL_NECK, 0, 200, 2000, 0.7f);
    tracker.Set(XN_SKEL_HEAD, 0, 350, 2000, 0.9f);
    tracker.Set(XN_SKEL_LEFT_HIP, -100, -250, 2000, 1.0f);
    tracker.Set(XN_SKEL_RIGHT_HIP, 100, -250, 2000, 1.0f);
    for (int pass = 0; pass < 2; ++pass)
    {
        const skeletonData d = Pass();
        EXPECT_FLOAT_EQ(d.confidence[0], 1.0f); // the hips centre's, not the head's
        EXPECT_FLOAT_EQ(d.confidence[1], 0.6f);
        EXPECT_FLOAT_EQ(d.confidence[2], 0.7f);
        EXPECT_FLOAT_EQ(d.confidence[3], 0.9f);
    }
}

TEST_F(SolverTest, HipsCentreNeedsBothHips)
{
    tracker.Set(XN_SKEL_LEFT_HIP, -100, 0, 2000, 0.9f);
    tracker.Set(XN_SKEL_RIGHT_HIP, 100, 10, 2000, 0.7f);
    skeletonData d = Pass();
    ExpectVec(d.joints[SLOT_WAIST].position, 0, 5, -2000);
    EXPECT_FLOAT_EQ(d.confidence[0], 0.8f);
    tracker.Set(XN_SKEL_LEFT_HIP, -300, 0, 2000, 0.4f);
    d = Pass();
    ExpectVec(d.joints[SLOT_WAIST].position, 0, 5, -2000);
    EXPECT_FLOAT_EQ(d.confidence[0], 0.8f);
    EXPECT_FLOAT_EQ(d.confidence[16], 0.4f);
}

TEST_F(SolverTest, WristSearchNeedsTenPointsForFullConfidence)
{
    // Tracker's right arm: elbow at x 200, hand at x 700 (millimetres), so the search centre is
    // 0.8 of the way: x 600.
    tracker.Set(XN_SKEL_RIGHT_ELBOW, 200, 1000, 2000, 1);
    tracker.Set(XN_SKEL_RIGHT_HAND, 700, 1000, 2000, 1);
    std::vector<vec3> cloud(307200);
    auto place = [&](int count)
    {
        for (int i = 0; i < 12; ++i)
            cloud[1000 + i] =
                i < count ? vec3{0.6f + 0.01f * (i % 3), 1.0f, -2.0f + 0.01f * (i % 2)} : vec3{};
        solver.SetPoints(cloud.data(), static_cast<int>(cloud.size()));
    };
    solver.doWrists = true;
    place(9);
    skeletonData d = Pass(true);
    EXPECT_EQ(d.confidence[13], 0.5f);
    ExpectVec(d.joints[SLOT_WRIST_L].position, 0, 0, 0);
    ExpectVec(solver.GetWristLeftEstimate(), 600, 1000, -2000, 1e-3f);
    EXPECT_EQ(d.confidence[7], 0.0f); // nothing near the other arm
    place(10);
    d = Pass(true);
    EXPECT_EQ(d.confidence[13], 1.0f);
    // Centroid of the ten points, back in millimetres.
    float sx = 0, sz = 0;
    for (int i = 0; i < 10; ++i)
    {
        sx += 0.6f + 0.01f * (i % 3);
        sz += -2.0f + 0.01f * (i % 2);
    }
    ExpectVec(d.joints[SLOT_WRIST_L].position, sx * 100, 1000, sz * 100, 0.05f);
    // Point cloud off: the wrists copy the hands and no search runs.
    const vec3 before = solver.GetWristLeftEstimate();
    tracker.Set(XN_SKEL_RIGHT_HAND, 800, 1000, 2000, 1);
    d = Pass(false);
    ExpectVec(d.joints[SLOT_WRIST_L].position, 800, 1000, -2000);
    ExpectVec(solver.GetWristLeftEstimate(), before.x, before.y, before.z);
    EXPECT_EQ(d.confidence[13], 1.0f);
}

TEST_F(SolverTest, SmoothingOffGivesTheTrackerValuesAndOnForecasts)
{
    const float xs[] = {100, 140, 120, 180, 260};
    for (float x : xs)
    {
        tracker.Set(XN_SKEL_HEAD, x, -x, x, 1);
        ExpectVec(Pass().joints[SLOT_HEAD].position, x, -x, -x);
    }
    // Factor f: s1 <- (1 - f) x + f s1, s2 <- (1 - f) s1 + f s2, forecast (2 + k) s1 - (1 + k) s2
    // with k = (1 - f) / f; the state starts at zero, as it was never used.
    const double f = 0.6, k = (1 - f) / f;
    solver.smoothingFactor = f;
    double s1 = 0, s2 = 0;
    for (float x : xs)
    {
        tracker.Set(XN_SKEL_HEAD, x, 0, 0, 1);
        s1 = (1 - f) * x + f * s1;
        s2 = (1 - f) * s1 + f * s2;
        EXPECT_NEAR(Pass().joints[SLOT_HEAD].position.x, (2 + k) * s1 - (1 + k) * s2, 1e-3);
    }
}

// The root's offset is its global position: all negative here, so the measurement never passes,
// though what it wrote stays.
TEST_F(SolverTest, OffsetsWaitWhileTheUserIsLeftOfAndBelowTheSensor)
{
    figurePose pose;
    pose.place = dvec{-100, -200, -2500};
    EXPECT_EQ(MeasureOffsets(pose, 60), -1);
    const skeletonData d = solver.GetSkeletonData();
    ExpectVec(d.joints[SLOT_WAIST].bvhOffset, d.joints[SLOT_WAIST].position.x * 0.1f,
              d.joints[SLOT_WAIST].position.y * 0.1f, d.joints[SLOT_WAIST].position.z * 0.1f, 1e-3f);
    EXPECT_LT(d.joints[SLOT_WAIST].bvhOffset.z, 0.0f);
    EXPECT_NEAR(d.hipHeight,
                d.joints[SLOT_WAIST].position.y -
                    (d.joints[SLOT_FOOT_L].position.y + d.joints[SLOT_FOOT_R].position.y) * 0.5f,
                1e-3);
    EXPECT_NEAR(Len(dvec{d.joints[SLOT_ELBOW_L].bvhOffset.x, d.joints[SLOT_ELBOW_L].bvhOffset.y,
                         d.joints[SLOT_ELBOW_L].bvhOffset.z}),
                28.0, 1e-3);
}

// Readiness on a record built by hand: a tested joint at (0, 0, 0), whatever the signs of its
// zeros, stops the measurement before anything is written; the hands and wrists are not tested.
TEST(OffsetsReadiness, ZeroLocalPositions)
{
    struct row
    {
        const char* name;
        int slot;
        vec3 local;
        bool measured;
    };
    const row rows[] = {
        {"every joint seen", SLOT_WAIST, vec3{-150, 80, -2600}, true},
        {"head never seen", SLOT_HEAD, vec3{0, 0, 0}, false},
        {"waist never seen", SLOT_WAIST, vec3{0, 0, 0}, false},
        {"right foot at -0.0", SLOT_FOOT_R, vec3{-0.0f, -0.0f, -0.0f}, false},
        {"left elbow at mixed zeros", SLOT_ELBOW_L, vec3{-0.0f, 0.0f, -0.0f}, false},
        {"left hand not tested", SLOT_HAND_L, vec3{0, 0, 0}, true},
        {"right wrist not tested", SLOT_WRIST_R, vec3{-0.0f, -0.0f, -0.0f}, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        skeletonData d = InitialSkeletonData();
        d.localsPending = false;
        for (int slot = 0; slot < SKELETON_SLOTS; ++slot)
        {
            d.joints[slot].localPosition = vec3{3.0f + slot, 40.0f + slot, -5.0f - slot};
            d.joints[slot].bvhOffset = vec3{7, 7, 7};
        }
        d.joints[r.slot].localPosition = r.local;
        d.joints[SLOT_WAIST].position = vec3{0, 900, -2600};
        d.hipHeight = 1;
        EXPECT_EQ(CalculateBVHOffsets(d, false, 0.5f), r.measured);
        if (r.measured)
        {
            ExpectVec(d.joints[SLOT_HAND_L].bvhOffset, d.joints[SLOT_HAND_L].localPosition.x * 0.1f,
                      d.joints[SLOT_HAND_L].localPosition.y * 0.1f,
                      d.joints[SLOT_HAND_L].localPosition.z * 0.1f);
            EXPECT_EQ(d.hipHeight, 900.0f);
        }
        else
        {
            for (int slot : {SLOT_WAIST, SLOT_TORSO, SLOT_HAND_L, SLOT_HEAD})
                ExpectVec(d.joints[slot].bvhOffset, 7, 7, 7);
            EXPECT_EQ(d.hipHeight, 1.0f);
        }
        ExpectVec(d.joints[SLOT_WRIST_R].bvhOffset, 7, 7, 7); // never an offset slot
    }
}

TEST_F(SolverTest, OffsetsWaitForEveryTestedJoint)
{
    figurePose pose;
    tracker.Set(XN_SKEL_HEAD, 0, 0, 0, 0); // the head never confident
    FeedFigure(tracker, PoseFigure(pose));
    tracker.Set(XN_SKEL_HEAD, 10, 20, 30, 0.2f);
    solver.RequestBVHOffsets();
    for (int f = 0; f < 20; ++f)
        Pass();
    EXPECT_TRUE(solver.OffsetsPending());
    ExpectVec(solver.GetSkeletonData().joints[SLOT_TORSO].bvhOffset, 0, 0, 0);
}

class SolverOffsetsFileTest : public SolverTest
{
  protected:
    void SetUp() override
    {
        SolverTest::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        SolverTest::TearDown();
    }
    tempFolder folder;
    std::filesystem::path previous;
};

TEST_F(SolverOffsetsFileTest, StoredCalibrationSavesAndReusedCalibrationLoads)
{
    calibrationStored = true;
    ASSERT_GT(MeasureOffsets(figurePose()), 0);
    // The save comes in the pass that measured.
    EXPECT_FALSE(calibrationStored);
    ASSERT_TRUE(std::filesystem::exists("user_calibration_BVH_offsets"));
    const skeletonData measured = solver.GetSkeletonData();

    skeletonProcessor other;
    other.SetJointSource(&tracker);
    other.SetUserGenerator(FakeGenerator());
    other.SetUsers(QVector<userInfo>{userInfo()});
    calibrationReused = true;
    testing::internal::CaptureStdout();
    other.Update(1, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LoadBVHOffsets\n");
    EXPECT_FALSE(calibrationReused);
    const skeletonData loaded = other.GetSkeletonData();
    for (int slot : {SLOT_WAIST, SLOT_TORSO, SLOT_ELBOW_L, SLOT_HAND_R, SLOT_FOOT_L, SLOT_HEAD})
        ExpectVec(loaded.joints[slot].bvhOffset, measured.joints[slot].bvhOffset.x,
                  measured.joints[slot].bvhOffset.y, measured.joints[slot].bvhOffset.z, 1e-5f);
    EXPECT_EQ(loaded.hipHeight, 0.0f); // not carried by the file
}

// A file with only some of the keys sets those slots, leaves the rest, and counts as loaded.
TEST_F(SolverOffsetsFileTest, PartialFileSetsItsSlotsAndStillClearsTheReuseFlag)
{
    {
        std::ofstream file("user_calibration_BVH_offsets");
        file << "torso\t\t1.5\t-2.25\t3\n"
             << "/head\t\t9\t9\t9\n"
             << "shoulder_l\t-17.5\t0\t2.25\n";
    }
    calibrationReused = true;
    testing::internal::CaptureStdout();
    const skeletonData d = Pass();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LoadBVHOffsets\n");
    EXPECT_FALSE(calibrationReused);
    ExpectVec(d.joints[SLOT_TORSO].bvhOffset, 1.5f, -2.25f, 3.0f);
    ExpectVec(d.joints[SLOT_SHOULDER_L].bvhOffset, -17.5f, 0.0f, 2.25f);
    ExpectVec(d.joints[SLOT_HEAD].bvhOffset, 0, 0, 0);  // commented out
    ExpectVec(d.joints[SLOT_WAIST].bvhOffset, 0, 0, 0); // absent

    // Loaded once: the next pass does not read the file again.
    testing::internal::CaptureStdout();
    Pass();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A load or a save that fails is tried again at every frame until it works, and said once: again
// only when what it says changes. Its lines name the file by its whole path.
TEST_F(SolverOffsetsFileTest, AFailureIsSaidOnceAndAgainWhenItsReasonChanges)
{
    const std::string path = std::filesystem::absolute("user_calibration_BVH_offsets").string();
    const auto frames = [this]()
    {
        testing::internal::CaptureStdout();
        for (int f = 0; f < 5; ++f)
            Pass();
        return testing::internal::GetCapturedStdout();
    };
    const std::string reading = "LoadBVHOffsets\nERROR, can't open BVH offsets file for reading! " + path;
    const std::string writing = "SaveBVHOffsets\nERROR, can't open BVH offsets file for writing! " + path;

    calibrationReused = true;
    EXPECT_EQ(frames(), reading + " (No such file or directory)\n");
    std::filesystem::create_directory(path);
    EXPECT_EQ(frames(), reading + " (not a regular file)\n");
    EXPECT_TRUE(calibrationReused);
    std::filesystem::remove(path);
    WriteText(path, "torso\t\t1.5\t-2.25\t3\n");
    EXPECT_EQ(frames(), "LoadBVHOffsets\n");
    EXPECT_FALSE(calibrationReused);
    ExpectVec(solver.GetSkeletonData().joints[SLOT_TORSO].bvhOffset, 1.5f, -2.25f, 3.0f);

    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    calibrationStored = true;
    EXPECT_EQ(frames(), writing + " (Permission denied)\n");
    std::filesystem::remove(path);
    std::filesystem::create_symlink(folder.File("elsewhere"), path);
    EXPECT_EQ(frames(), writing + " (a symbolic link)\n");
    EXPECT_TRUE(calibrationStored);
    std::filesystem::remove(path);
    EXPECT_EQ(frames(), "SaveBVHOffsets\n");
    EXPECT_FALSE(calibrationStored);
    EXPECT_EQ(ReadText(path).rfind("waist\t\t", 0), 0u);
}
