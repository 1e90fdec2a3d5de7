// The user generator through OpenNI's C API, driven as the capture engine drives it: the
// user course in order, calibration reuse from slot 0 and from a file, label maps, joints
// and centre of mass against the scene's ground truth.
#include "openni_fixture.h"

#include "scene/renderer.h"
#include "scene/scene.h"

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Where the engine keeps the first successful calibration for users who return.
enum class Reuse
{
    None,
    Slot,
    File
};

// What the capture engine does in its callbacks, with a log of what happened.
struct Engine
{
    // The user generator node; every OpenNI call in the callbacks goes through it.
    XnNodeHandle user = nullptr;
    Reuse reuse = Reuse::None;
    bool poseFree = false; // calibration requested without pose detection
    std::string file;
    // Set only by the first successful save. From then on new users load the stored calibration
    // instead of calibrating.
    bool stored = false;
    // One entry per callback, written as "<what> <id>", compared as a whole by the tests.
    std::vector<std::string> log;

    void note(const std::string& what, XnUserID id) { log.push_back(what + " " + std::to_string(id)); }

    // self is the Engine passed in at registration. When a calibration is stored and reuse is on,
    // the load result is logged and tracking starts straight away; otherwise the user is sent to
    // calibrate.
    static void XN_CALLBACK_TYPE onNew(XnNodeHandle, XnUserID id, void* self)
    {
        Engine& e = *static_cast<Engine*>(self);
        e.note("new", id);
        if (e.stored && e.reuse == Reuse::Slot)
            e.note(Ok(xnLoadSkeletonCalibrationData(e.user, id, 0)) ? "loaded" : "load failed", id);
        if (e.stored && e.reuse == Reuse::File)
            e.note(Ok(xnLoadSkeletonCalibrationDataFromFile(e.user, id, e.file.c_str())) ? "loaded"
                                                                                         : "load failed",
                   id);
        if (e.stored && e.reuse != Reuse::None)
            xnStartSkeletonTracking(e.user, id);
        else
            e.calibrate(id);
    }
    // Either requests calibration at once or waits for the Psi pose, depending on poseFree.
    void calibrate(XnUserID id)
    {
        if (poseFree)
            xnRequestSkeletonCalibration(user, id, TRUE);
        else
            xnStartPoseDetection(user, "Psi", id);
    }
    static void XN_CALLBACK_TYPE onLost(XnNodeHandle, XnUserID id, void* self)
    {
        static_cast<Engine*>(self)->note("lost", id);
    }
    // Stops pose detection before requesting calibration, so detection does not report the pose
    // again during calibration.
    static void XN_CALLBACK_TYPE onPose(XnNodeHandle, const XnChar* pose, XnUserID id, void* self)
    {
        Engine& e = *static_cast<Engine*>(self);
        e.note(std::string("pose ") + pose, id);
        xnStopPoseDetection(e.user, id);
        xnRequestSkeletonCalibration(e.user, id, TRUE);
    }
    static void XN_CALLBACK_TYPE onStart(XnNodeHandle, XnUserID id, void* self)
    {
        static_cast<Engine*>(self)->note("calibration start", id);
    }
    // Shared by the legacy and the newer completion callbacks, so both registrations produce the
    // same log. A failure goes back to calibrate(); a success starts tracking and stores the
    // calibration once.
    static void end(Engine& e, XnUserID id, bool ok)
    {
        e.note(ok ? "calibrated" : "calibration failed", id);
        if (!ok)
        {
            e.calibrate(id);
            return;
        }
        xnStartSkeletonTracking(e.user, id);
        if (!e.stored && e.reuse == Reuse::Slot)
            e.stored = Ok(xnSaveSkeletonCalibrationData(e.user, id, 0));
        if (!e.stored && e.reuse == Reuse::File)
            e.stored = Ok(xnSaveSkeletonCalibrationDataToFile(e.user, id, e.file.c_str()));
    }
    static void XN_CALLBACK_TYPE onEnd(XnNodeHandle, XnUserID id, XnBool ok, void* self)
    {
        // Any XnBool other than FALSE counts as success.
        end(*static_cast<Engine*>(self), id, ok != FALSE);
    }
    static void XN_CALLBACK_TYPE onComplete(XnNodeHandle, XnUserID id, XnCalibrationStatus status, void* self)
    {
        // Only XN_CALIBRATION_STATUS_OK counts as success; every other status is treated as a
        // failure.
        end(*static_cast<Engine*>(self), id, status == XN_CALIBRATION_STATUS_OK);
    }

    // The legacy registrations the capture engine uses.
    void registerLegacy()
    {
        // The same handle variable receives each registration's handle, and none is kept.
        XnCallbackHandle h;
        ASSERT_TRUE(Ok(xnRegisterUserCallbacks(user, onNew, onLost, this, &h)));
        ASSERT_TRUE(Ok(xnRegisterCalibrationCallbacks(user, onStart, onEnd, this, &h)));
        // There is no callback for the end of a pose.
        ASSERT_TRUE(Ok(xnRegisterToPoseCallbacks(user, onPose, nullptr, this, &h)));
    }
    // The newer, separate registrations.
    void registerCurrent()
    {
        XnCallbackHandle h;
        ASSERT_TRUE(Ok(xnRegisterUserCallbacks(user, onNew, onLost, this, &h)));
        ASSERT_TRUE(Ok(xnRegisterToCalibrationStart(user, onStart, this, &h)));
        ASSERT_TRUE(Ok(xnRegisterToCalibrationComplete(user, onComplete, this, &h)));
        ASSERT_TRUE(Ok(xnRegisterToPoseDetected(user, onPose, this, &h)));
    }

    // Looks for an exact entry such as "lost 1".
    bool saw(const std::string& entry) const
    {
        for (const auto& l : log)
            if (l == entry)
                return true;
        return false;
    }
};

class VirtualUsers : public OpenNITest
{
  protected:
    // Opens the scenario, then creates the user generator, then a depth node. The generator must
    // exist before the depth node is asked for, so that the depth node is the one it brought.
    void OpenUser(const char* scenario)
    {
        Open(scenario);
        engine.user = Create(createUser);
        ASSERT_NE(engine.user, nullptr);
        // The user generator brought its depth node; asking for a depth node gives that one.
        depth = Create(createDepth);
        ASSERT_NE(depth, nullptr);
        ASSERT_TRUE(Ok(xnSetSkeletonProfile(engine.user, XN_SKEL_PROFILE_ALL)));
    }
    // Both nodes generate. The depth node's frame id is what RunTo waits on.
    void Start()
    {
        ASSERT_TRUE(Ok(xnStartGenerating(engine.user)));
        ASSERT_TRUE(Ok(xnStartGenerating(depth)));
    }
    // Updates until the scene reaches frame n (frame id n + 1).
    void RunTo(XnUInt32 n) { UpdateUntil(depth, n + 1); }

    Engine engine;
    XnNodeHandle depth = nullptr;
};

} // namespace

// Checks that the user node reports the same capabilities, calibration pose, joints and settings
// that the capture engine queries.
TEST_F(VirtualUsers, CapabilitiesAsTheEngineExpects)
{
    ASSERT_NO_FATAL_FAILURE(OpenUser("empty"));
    EXPECT_TRUE(xnIsCapabilitySupported(engine.user, XN_CAPABILITY_SKELETON));
    EXPECT_TRUE(xnIsCapabilitySupported(engine.user, XN_CAPABILITY_POSE_DETECTION));
    // By default calibration needs a pose, and that pose is named Psi.
    EXPECT_TRUE(xnNeedPoseForSkeletonCalibration(engine.user));
    // The buffer is zeroed so that EXPECT_STREQ reads a terminated string even if the call writes
    // nothing.
    XnChar pose[20] = {};
    EXPECT_TRUE(Ok(xnGetSkeletonCalibrationPose(engine.user, pose)));
    EXPECT_STREQ(pose, "Psi");
    EXPECT_EQ(xnGetNumberOfPoses(engine.user), 1u);
    // The right hand is an available joint; the left wrist is not.
    EXPECT_TRUE(xnIsJointAvailable(engine.user, XN_SKEL_RIGHT_HAND));
    EXPECT_FALSE(xnIsJointAvailable(engine.user, XN_SKEL_LEFT_WRIST));
    EXPECT_TRUE(Ok(xnSetSkeletonSmoothing(engine.user, 0.5f)));
    XnNodeInfo* info = xnGetNodeInfo(depth);
    // The first node the user generator needs must be this depth node, compared by instance name.
    XnNodeInfoList* needed = xnNodeInfoGetNeededNodes(xnGetNodeInfo(engine.user));
    ASSERT_FALSE(xnNodeInfoListIsEmpty(needed));
    EXPECT_STREQ(xnNodeInfoGetInstanceName(xnNodeInfoListGetCurrent(xnNodeInfoListGetFirst(needed))),
                 xnNodeInfoGetInstanceName(info));
}

TEST_F(VirtualUsers, FullCourseInOrderWithEitherRegistration)
{
    // The same course runs twice, once with each set of registrations, and each run must give the
    // same log.
    for (bool legacy : {true, false})
    {
        SCOPED_TRACE(legacy ? "legacy callbacks" : "current callbacks");
        ASSERT_NO_FATAL_FAILURE(OpenUser("course"));
        legacy ? engine.registerLegacy() : engine.registerCurrent();
        ASSERT_NO_FATAL_FAILURE(Start());
        bool trackedBeforeLost = false;
        while (!HasFatalFailure())
        {
            // The current frame id is k, so this updates until id k + 1, one frame at a time,
            // sampling tracking on every frame.
            RunTo(xnGetFrameID(depth));
            trackedBeforeLost = trackedBeforeLost || xnIsSkeletonTracking(engine.user, 1);
            if (engine.saw("lost 1"))
                break;
            // The loop stops at frame 900 in case the lost event never comes.
            ASSERT_LT(xnGetFrameID(depth), 900u) << "the user was never lost";
        }
        const std::vector<std::string> expected = {"new 1", "pose Psi 1", "calibration start 1",
                                                   "calibrated 1", "lost 1"};
        EXPECT_EQ(engine.log, expected);
        EXPECT_TRUE(trackedBeforeLost);
        // After the lost event the user no longer counts.
        EXPECT_EQ(xnGetNumberOfUsers(engine.user), 0);
        // TearDown and a new Engine give the second pass a fresh context and an empty log.
        TearDown();
        engine = Engine();
    }
}

TEST_F(VirtualUsers, FailedCalibrationIsRetried)
{
    ASSERT_NO_FATAL_FAILURE(OpenUser("calibfail"));
    engine.registerLegacy();
    ASSERT_NO_FATAL_FAILURE(Start());
    // By frame 340 the log must show one failed calibration, a second Psi and then success.
    RunTo(340);
    const std::vector<std::string> expected = {
        "new 1",      "pose Psi 1",          "calibration start 1", "calibration failed 1",
        "pose Psi 1", "calibration start 1", "calibrated 1"};
    EXPECT_EQ(engine.log, expected);
    EXPECT_TRUE(xnIsSkeletonTracking(engine.user, 1));
}

TEST_F(VirtualUsers, WithThePoseSwitchedOffARequestAloneCalibrates)
{
    // The environment variable turns off the need for a pose, while pose detection is still
    // offered.
    SetEnv("DC_VSENSOR_POSE", "off");
    ASSERT_NO_FATAL_FAILURE(OpenUser("course"));
    EXPECT_FALSE(xnNeedPoseForSkeletonCalibration(engine.user));
    EXPECT_TRUE(xnIsCapabilitySupported(engine.user, XN_CAPABILITY_POSE_DETECTION))
        << "detection still offered";
    engine.poseFree = true;
    engine.registerLegacy();
    ASSERT_NO_FATAL_FAILURE(Start());
    // Frame 119 is one frame before the first Psi, so any calibration by then happened without the
    // pose.
    RunTo(119); // before the course's first Psi
    const std::vector<std::string> expected = {"new 1", "calibration start 1", "calibrated 1"};
    EXPECT_EQ(engine.log, expected);
    EXPECT_TRUE(xnIsSkeletonTracking(engine.user, 1));
}

TEST_F(VirtualUsers, ReturningUserReusesTheStoredCalibration)
{
    // The process id keeps the file apart from parallel runs. The file is removed before each
    // pass, so the file pass must store its own calibration.
    const std::string file = testing::TempDir() + "vsensor_user_calibration_" + std::to_string(getpid());
    for (Reuse reuse : {Reuse::Slot, Reuse::File})
    {
        SCOPED_TRACE(reuse == Reuse::Slot ? "slot 0" : "file");
        std::remove(file.c_str());
        ASSERT_NO_FATAL_FAILURE(OpenUser("course"));
        engine.reuse = reuse;
        engine.file = file;
        engine.registerLegacy();
        ASSERT_NO_FATAL_FAILURE(Start());
        // By frame 720 user 1 has been calibrated, has left and been lost, and has come back.
        RunTo(720); // calibrated, left, lost, came back
        EXPECT_TRUE(engine.stored);
        const std::vector<std::string> expected = {
            "new 1", "pose Psi 1", "calibration start 1", "calibrated 1", "lost 1", "new 1", "loaded 1"};
        EXPECT_EQ(engine.log, expected);
        EXPECT_TRUE(xnIsSkeletonTracking(engine.user, 1)) << "tracked without a new pose";
        if (reuse == Reuse::Slot)
        {
            // Once slot 0 is cleared, loading from it must fail.
            EXPECT_TRUE(xnIsSkeletonCalibrationData(engine.user, 0));
            EXPECT_TRUE(Ok(xnClearSkeletonCalibrationData(engine.user, 0)));
            EXPECT_FALSE(xnIsSkeletonCalibrationData(engine.user, 0));
            EXPECT_FALSE(Ok(xnLoadSkeletonCalibrationData(engine.user, 1, 0)));
        }
        // Resetting the skeleton stops tracking.
        EXPECT_TRUE(Ok(xnResetSkeleton(engine.user, 1)));
        EXPECT_FALSE(xnIsSkeletonTracking(engine.user, 1));
        TearDown();
        engine = Engine();
    }
    std::remove(file.c_str());
}

TEST_F(VirtualUsers, LabelsJointsAndCentreOfMassMatchTheScene)
{
    ASSERT_NO_FATAL_FAILURE(OpenUser("course"));
    engine.registerLegacy();
    ASSERT_NO_FATAL_FAILURE(Start());
    // By frame 975 the person is back, calibrated again and standing for good.
    RunTo(975); // back, calibrated again, standing for good
    ASSERT_TRUE(xnIsSkeletonTracking(engine.user, 1));
    for (bool mirrored : {false, true})
    {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        ASSERT_TRUE(Ok(xnSetMirror(depth, mirrored)));
        // Two frames so that the user data, too, comes from a frame with the new setting.
        RunTo(xnGetFrameID(depth) + 1);
        // The user data may trail the depth by a frame when the clock ticks during an update.
        const std::uint64_t n = xnGetFrameID(engine.user) - 1;

        // Ground truth of frame n from the scene itself.
        vsensor::Scene scene(vsensor::ScenarioId::Course);
        // Camera offset 0 is the depth camera's viewpoint, the one the user generator's labels
        // must match.
        vsensor::ViewRenderer view(0);
        std::vector<vsensor::PersonState> people;
        scene.peopleAt(n, people);
        ASSERT_EQ(people.size(), 1u);
        view.drawPeople(people);
        std::vector<std::uint16_t> truthDepth(640 * 480);
        std::vector<std::uint8_t> truthLabels(640 * 480);
        view.composeDepth(truthDepth.data(), truthLabels.data(), nullptr);

        XnSceneMetaData* md = xnAllocateSceneMetaData();
        // User id 0 asks for the labels of all users.
        ASSERT_TRUE(Ok(xnGetUserPixels(engine.user, 0, md)));
        ASSERT_NE(md->pData, nullptr);
        EXPECT_EQ(md->pMap->Res.X, 640u);
        EXPECT_EQ(md->pMap->PixelFormat, XN_PIXEL_FORMAT_GRAYSCALE_16_BIT);
        std::size_t mismatches = 0, pixels = 0;
        for (int r = 0; r < 480; ++r)
        {
            for (int c = 0; c < 640; ++c)
            {
                // When mirrored, output column c comes from truth column 639 - c; unmirrored,
                // columns match directly.
                const int source = mirrored ? 639 - c : c;
                const XnLabel label = md->pData[r * 640 + c];
                mismatches += label != truthLabels[std::size_t(r * 640 + source)];
                pixels += label == 1;
            }
        }
        xnFreeSceneMetaData(md);
        EXPECT_EQ(mismatches, 0u);
        // More than 10000 pixels labelled 1 shows that the person really appears in the frame, so
        // the comparison above is not between two empty maps.
        EXPECT_GT(pixels, 10000u);

        const vsensor::Vec3 head = people[0].skeleton.position[vsensor::kHead];
        XnSkeletonJointPosition joint;
        ASSERT_TRUE(Ok(xnGetSkeletonJointPosition(engine.user, 1, XN_SKEL_HEAD, &joint)));
        // Mirroring negates x only; y and z match the ground truth within 0.01.
        EXPECT_NEAR(joint.position.X, mirrored ? -head.x : head.x, 0.01);
        EXPECT_NEAR(joint.position.Y, head.y, 0.01);
        EXPECT_NEAR(joint.position.Z, head.z, 0.01);
        EXPECT_FLOAT_EQ(joint.fConfidence, 1.0f);

        XnPoint3D com;
        ASSERT_TRUE(Ok(xnGetUserCoM(engine.user, 1, &com)));
        const vsensor::Vec3 torso = people[0].skeleton.position[vsensor::kTorso];
        // The centre of mass is checked only roughly against the torso joint, in x and z.
        EXPECT_NEAR(com.X, mirrored ? -torso.x : torso.x, 150);
        EXPECT_NEAR(com.Z, torso.z, 300);

        // OpenNI's own projection of the reported head lands on the head's label.
        XnPoint3D projective;
        // Converts the reported head to a pixel position with the depth node's own projection.
        ASSERT_TRUE(Ok(xnConvertRealWorldToProjective(depth, 1, &joint.position, &projective)));
        XnSceneMetaData* again = xnAllocateSceneMetaData();
        // This time only user 1's labels are asked for. The head's pixel must carry label 1.
        ASSERT_TRUE(Ok(xnGetUserPixels(engine.user, 1, again)));
        ASSERT_TRUE(projective.X >= 0 && projective.X < 640 && projective.Y >= 0 && projective.Y < 480);
        EXPECT_EQ(again->pData[int(projective.Y) * 640 + int(projective.X)], 1);
        xnFreeSceneMetaData(again);
    }
    XnSkeletonJointPosition none;
    // User 9 does not exist, so asking for its joint must fail.
    EXPECT_FALSE(Ok(xnGetSkeletonJointPosition(engine.user, 9, XN_SKEL_HEAD, &none)));
}

TEST_F(VirtualUsers, CrowdListsAtMostTheCallersCapacity)
{
    ASSERT_NO_FATAL_FAILURE(OpenUser("crowd"));
    ASSERT_NO_FATAL_FAILURE(Start());
    RunTo(20);
    // There are 18 users, more than the 15 the caller passes room for below.
    EXPECT_EQ(xnGetNumberOfUsers(engine.user), 18);
    XnUserID ids[15];
    XnUInt16 count = 15;
    ASSERT_TRUE(Ok(xnGetUsers(engine.user, ids, &count)));
    // count comes back as 15, the caller's capacity, and ids 1 to 15 arrive in order.
    EXPECT_EQ(count, 15);
    for (XnUInt16 i = 0; i < count; ++i)
        EXPECT_EQ(ids[i], XnUserID(i + 1));
}
