// Recording and playback: OpenNI's recorder keeps "ZPD" and "ZPPS", the scenario and each
// frame's scene frame; while a recording plays the module offers no live nodes and tracks the
// recorded people, whatever scenario the environment names; a recording without scene frames
// (a copy through a mock node, another sensor's depth) shows nobody.
#include "openni_fixture.h"

#include "scene/scene.h"

#include <XnCodecIDs.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

namespace
{

// How the frames reach the recorder.
enum class Through
{
    DepthNode,    // the recorder watches our depth node
    MockCopy,     // a mock node based on it, fed each frame's map (as OpenNI's back recorder does)
    MockFollowed, // the same, with each frame's scene frame set on the mock too
    MockUnnamed   // followed, but the mock names no scenario
};

// Pose detection, calibration after the pose, tracking after calibration; notes every user.
struct Follower
{
    XnNodeHandle user = nullptr;
    std::set<XnUserID> seen;
    int calibrated = 0;

    static void XN_CALLBACK_TYPE onNew(XnNodeHandle, XnUserID id, void* self)
    {
        Follower& f = *static_cast<Follower*>(self);
        f.seen.insert(id);
        xnStartPoseDetection(f.user, "Psi", id);
    }
    static void XN_CALLBACK_TYPE onLost(XnNodeHandle, XnUserID, void*) {}
    static void XN_CALLBACK_TYPE onPose(XnNodeHandle, const XnChar*, XnUserID id, void* self)
    {
        Follower& f = *static_cast<Follower*>(self);
        xnStopPoseDetection(f.user, id);
        xnRequestSkeletonCalibration(f.user, id, TRUE);
    }
    static void XN_CALLBACK_TYPE onEnd(XnNodeHandle, XnUserID id, XnBool ok, void* self)
    {
        Follower& f = *static_cast<Follower*>(self);
        if (!ok)
            return;
        ++f.calibrated;
        xnStartSkeletonTracking(f.user, id);
    }
    static void XN_CALLBACK_TYPE onComplete(XnNodeHandle node, XnUserID id, XnCalibrationStatus status,
                                            void* self)
    {
        onEnd(node, id, status == XN_CALIBRATION_STATUS_OK, self);
    }
    void Register()
    {
        XnCallbackHandle h;
        ASSERT_TRUE(Ok(xnRegisterUserCallbacks(user, onNew, onLost, this, &h)));
        ASSERT_TRUE(Ok(xnRegisterToCalibrationComplete(user, onComplete, this, &h)));
        ASSERT_TRUE(Ok(xnRegisterToPoseDetected(user, onPose, this, &h)));
    }
};

class VirtualRecording : public OpenNITest
{
  protected:
    void SetUp() override
    {
        // The process id keeps builds that run the same test side by side apart.
        file = testing::TempDir() + "vsensor_recording_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(getpid()) + ".oni";
        std::remove(file.c_str());
    }
    void TearDown() override
    {
        OpenNITest::TearDown();
        std::remove(file.c_str());
    }

    // Records the scenario's depth from frame id `from` until the scene reaches frame `to`,
    // 20 frames at least (each frame moves the scene on by the suite's clock speed).
    void Record(const char* scenario, Through through, XnUInt32 from, XnUInt64 to)
    {
        std::remove(file.c_str());
        Open(scenario);
        XnNodeHandle depth = Create(createDepth);
        ASSERT_NE(depth, nullptr);
        ASSERT_TRUE(Ok(xnStartGenerating(depth)));
        UpdateUntil(depth, from);
        XnNodeHandle recorder = nullptr;
        ASSERT_TRUE(Ok(xnCreateRecorder(context, "oni", &recorder)));
        nodes.push_back(recorder);
        ASSERT_TRUE(Ok(xnSetRecorderDestination(recorder, XN_RECORD_MEDIUM_FILE, file.c_str())));
        XnNodeHandle copy = nullptr;
        if (through != Through::DepthNode)
        {
            ASSERT_TRUE(Ok(xnCreateMockNodeBasedOn(context, depth, "copy", &copy)));
            nodes.push_back(copy);
        }
        if (through == Through::MockUnnamed)
        {
            ASSERT_TRUE(Ok(xnSetStringProperty(copy, "VirtualSensor.Scenario", "")));
        }
        ASSERT_TRUE(Ok(xnAddNodeToRecording(recorder, copy ? copy : depth, XN_CODEC_16Z_EMB_TABLES)));

        XnDepthMetaData* md = xnAllocateDepthMetaData();
        bool copiedOnce = false;
        int recorded = 0;
        for (XnUInt64 scene = 0; (scene < to || recorded < 20) && !HasFatalFailure(); ++recorded)
        {
            ASSERT_TRUE(Ok(xnWaitOneUpdateAll(context, depth)));
            ASSERT_TRUE(Ok(xnGetIntProperty(depth, "VirtualSensor.SceneFrame", &scene)));
            if (copy)
            {
                xnGetDepthMetaData(depth, md);
                const XnOutputMetaData& out = *md->pMap->pOutput;
                if (through != Through::MockCopy)
                {
                    ASSERT_TRUE(Ok(xnSetIntProperty(copy, "VirtualSensor.SceneFrame", scene)));
                }
                ASSERT_TRUE(
                    Ok(xnMockDepthSetData(copy, out.nFrameID, out.nTimestamp, out.nDataSize, md->pData)));
                ASSERT_TRUE(Ok(xnRecord(recorder)));
            }
            else if (!copiedOnce && scene > (from + to) / 2)
            {
                // A mock copy taken and dropped while recording: the recorder keeps the frames.
                XnNodeHandle snapshot = nullptr;
                ASSERT_TRUE(Ok(xnCreateMockNodeBasedOn(context, depth, "snapshot", &snapshot)));
                xnProductionNodeRelease(snapshot);
                copiedOnce = true;
            }
        }
        xnFreeDepthMetaData(md);
        OpenNITest::TearDown(); // keeps the file
    }

    // Opens the recording with the environment naming `scenario`; depth and user node made.
    void Play(const char* scenario)
    {
        Open(scenario);
        ASSERT_TRUE(Ok(xnContextOpenFileRecordingEx(context, file.c_str(), &player)));
        nodes.push_back(player);
        xnSetPlayerRepeat(player, FALSE);
        // Frame after frame without waiting for their timestamps: what is played is the same.
        ASSERT_TRUE(Ok(xnSetPlaybackSpeed(player, XN_PLAYBACK_SPEED_FASTEST)));
        ASSERT_TRUE(Ok(xnFindExistingRefNodeByType(context, XN_NODE_TYPE_DEPTH, &depth)));
        nodes.push_back(depth);
        follower.user = Create(createUser);
        ASSERT_NE(follower.user, nullptr);
        ASSERT_TRUE(Ok(xnSetSkeletonProfile(follower.user, XN_SKEL_PROFILE_ALL)));
        ASSERT_NO_FATAL_FAILURE(follower.Register());
        ASSERT_TRUE(Ok(xnStartGenerating(follower.user)));
    }
    // Plays one frame; false at the end of the recording.
    bool Next()
    {
        if (xnIsPlayerAtEOF(player))
            return false;
        const XnStatus status = xnWaitOneUpdateAll(context, depth);
        EXPECT_TRUE(status == XN_STATUS_OK || status == XN_STATUS_EOF) << xnGetStatusString(status);
        return status == XN_STATUS_OK;
    }

    std::string file;
    XnNodeHandle player = nullptr, depth = nullptr;
    Follower follower;
};

} // namespace

TEST_F(VirtualRecording, ConstantsSurviveAndUsersFollowTheRecordedDepth)
{
    ASSERT_NO_FATAL_FAILURE(Record("course", Through::DepthNode, 100, 140));
    ASSERT_NO_FATAL_FAILURE(Play("course"));
    XnUInt64 zpd = 0;
    XnDouble zpps = 0;
    EXPECT_TRUE(Ok(xnGetIntProperty(depth, "ZPD", &zpd)));
    EXPECT_TRUE(Ok(xnGetRealProperty(depth, "ZPPS", &zpps)));
    EXPECT_EQ(zpd, 120u);
    EXPECT_DOUBLE_EQ(zpps, 0.1042);

    XnNodeHandle image = nullptr;
    EXPECT_FALSE(Ok(xnCreateImageGenerator(context, &image, nullptr, nullptr)))
        << "no live nodes in playback";
    for (int i = 0; i < 20 && Next(); ++i)
    {
    }
    EXPECT_EQ(xnGetNumberOfUsers(follower.user), 1) << "the recorded person";
    EXPECT_EQ(xnGetFrameID(follower.user), xnGetFrameID(depth));
}

TEST_F(VirtualRecording, PlaybackFollowsTheRecordedScenarioWhateverTheEnvironmentSays)
{
    // From the empty room, through the person's Psi and calibration.
    ASSERT_NO_FATAL_FAILURE(Record("course", Through::DepthNode, 1, 330));
    ASSERT_NO_FATAL_FAILURE(Play("two"));
    while (Next())
    {
    }
    EXPECT_EQ(follower.seen, std::set<XnUserID>{1}) << "the one person of the recording";
    EXPECT_EQ(follower.calibrated, 1);
    ASSERT_TRUE(xnIsSkeletonTracking(follower.user, 1));

    XnUInt64 n = 0;
    ASSERT_TRUE(Ok(xnGetIntProperty(depth, "VirtualSensor.SceneFrame", &n)));
    EXPECT_GE(n, 330u);
    vsensor::Scene scene(vsensor::ScenarioId::Course);
    std::vector<vsensor::PersonState> people;
    scene.peopleAt(n, people);
    ASSERT_EQ(people.size(), 1u);
    const vsensor::Vec3 head = people[0].skeleton.position[vsensor::kHead];
    XnSkeletonJointPosition joint;
    ASSERT_TRUE(Ok(xnGetSkeletonJointPosition(follower.user, 1, XN_SKEL_HEAD, &joint)));
    EXPECT_NEAR(joint.position.X, head.x, 0.01);
    EXPECT_NEAR(joint.position.Y, head.y, 0.01);
    EXPECT_NEAR(joint.position.Z, head.z, 0.01);
}

TEST_F(VirtualRecording, WithoutTheScenarioOrItsFramesNobodyIsShown)
{
    struct Case
    {
        Through through;
        const char* what;
        bool person;
    };
    const Case cases[] = {{Through::MockCopy, "mock copy, scene frame copied once", false},
                          {Through::MockUnnamed, "mock copy naming no scenario", false},
                          {Through::MockFollowed, "mock copy with every scene frame", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Record("course", c.through, 100, 200));
        ASSERT_NO_FATAL_FAILURE(Play("course"));
        int frames = 0, withUsers = 0;
        while (Next())
        {
            ++frames;
            withUsers += xnGetNumberOfUsers(follower.user) > 0;
        }
        EXPECT_GE(frames, 19);
        EXPECT_EQ(follower.seen.size(), c.person ? 1u : 0u);
        if (!c.person)
        {
            EXPECT_EQ(withUsers, 0);
            XnSceneMetaData* md = xnAllocateSceneMetaData();
            ASSERT_TRUE(Ok(xnGetUserPixels(follower.user, 0, md)));
            std::size_t labelled = 0;
            for (std::size_t i = 0; i < 640 * 480; ++i)
                labelled += md->pData[i] != 0;
            xnFreeSceneMetaData(md);
            EXPECT_EQ(labelled, 0u);
        }
        OpenNITest::TearDown();
        follower = Follower();
    }
}
