// The user events over the virtual sensor's scripted people: console lines, sound cues and LED
// codes in order, the stored calibration in memory and on disk, tracking switched off, and
// which user feeds the solver.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/usertrackingswitches.h"
#include "capturefolder.h"
#include "usertrackingexpect.h"
#include "usertrackingfixture.h"

namespace
{
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The shared fixture, with the LED codes and the user generator's own view.
class UserTracking : public userTrackingTest
{
  protected:
    // The loop sends a requested code at its next pass, after the event that asked for it.
    bool WaitLastLed(int code)
    {
        return WaitFor([&] { return !usb.Codes().empty() && usb.Codes().back() == code; });
    }
    // Holds the course past its first Psi (frames 120 to 220), before the exit (490).
    bool HoldPastTheFirstPsi(sceneHold& hold)
    {
        return hold.WaitHeld([this] { return session->PastSceneFrame(240); });
    }
    // The user generator's own view of the tracked users, read past the capture engine.
    int UsersTrackedByTheGenerator()
    {
        XnUserID ids[MAX_USERS];
        XnUInt16 count = MAX_USERS;
        xnGetUsers(OpenNI().userGenerator, ids, &count);
        int tracked = 0;
        for (int k = 0; k < count; ++k)
            tracked += xnIsSkeletonTracking(OpenNI().userGenerator, ids[k]) != 0;
        return tracked;
    }

};

TEST_F(UserTracking, CourseAnnouncesEveryStepAndStoresTheFirstCalibrationInMemory)
{
    stdoutCapture out;
    Start("course");
    ASSERT_TRUE(WaitTracked());
    ASSERT_TRUE(WaitFor([&] { return OpenNI().GetSkeletonData().tracking; }));
    EXPECT_EQ(session->hooks.Cues(),
              (std::vector<std::string>{kStartPoseCue, kPoseCue, kCalibrationStartCue, kSucceededCue}));
    // Open shows 1 and start-up 0; then waiting for the pose, calibrating, tracked.
    EXPECT_TRUE(WaitLastLed(1));
    EXPECT_EQ(usb.DistinctCodes(), (std::vector<int>{1, 0, 3, 1}));
    EXPECT_TRUE(OpenNI().haveCalibration.load());
    // The stored calibration also gives the BVH offsets their file.
    EXPECT_TRUE(WaitFor([] { return QFile::exists("user_calibration_BVH_offsets"); }));
    session.reset();
    EXPECT_TRUE(
        InOrder(out.Text(),
                {"User Calibration file:\t\tNot found\n", "New User 1\n", "StartPoseDetection\n",
                 "Pose Psi detected for user 1\n", "Calibration started for user 1\n",
                 "Calibration complete, start tracking user 1\n", "Storing calibration data in memory\n"}));
    EXPECT_FALSE(QFile::exists(USER_CALIBRATION_FILE));
}

TEST_F(UserTracking, SoundsOffPlayNoCue)
{
    Start("course");
    hOpenNI::SetDoSounds(false);
    ASSERT_TRUE(WaitTracked());
    EXPECT_TRUE(session->hooks.Cues().empty());
}

TEST_F(UserTracking, FailedCalibrationGoesBackToPoseDetectionWithoutAnLed)
{
    stdoutCapture out;
    Start("calibfail");
    ASSERT_TRUE(WaitTracked());
    EXPECT_EQ(session->hooks.Cues(),
              (std::vector<std::string>{kStartPoseCue, kPoseCue, kCalibrationStartCue, kFailedCue, kPoseCue,
                                        kCalibrationStartCue, kSucceededCue}));
    EXPECT_TRUE(WaitLastLed(1));
    EXPECT_EQ(usb.DistinctCodes(), (std::vector<int>{1, 0, 3, 1}));
    session.reset();
    EXPECT_TRUE(InOrder(out.Text(), {"Calibration started for user 1\n", "Calibration failed for user 1\n",
                                     "Pose Psi detected for user 1\n", "Calibration started for user 1\n",
                                     "Calibration complete, start tracking user 1\n"}));
}

TEST_F(UserTracking, ReturningUserIsTrackedAtOnceWithTheCalibrationFromMemory)
{
    stdoutCapture out;
    Start("loop");
    ASSERT_TRUE(WaitTracked());
    // Untracked from the visitor's exit until the return, a moment the test sees however late.
    EXPECT_TRUE(WaitUntracked());
    ASSERT_TRUE(WaitCue(kLostCue));
    ASSERT_TRUE(WaitCue(kSucceededCue, 2));
    EXPECT_TRUE(WaitTracked());
    EXPECT_TRUE(WaitLastLed(1));
    const std::vector<int> codes = usb.Codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{2, 1}));
    session.reset();
    const std::string text = out.Text();
    EXPECT_TRUE(InOrder(text, {"Storing calibration data in memory\n", "Lost user 1\n", "New User 1\n",
                               "Reusing calibration data from memory\n"}));
    // The returning user needs no pose.
    EXPECT_FALSE(Contains(text.substr(text.find("Lost user 1\n")), "StartPoseDetection"));
}

TEST_F(UserTracking, DiskCalibrationServesTheNextSessionAndClearingDeletesIt)
{
    saveLoadCalibData = true;
    {
        stdoutCapture out;
        Start("course");
        ASSERT_TRUE(WaitTracked());
        session.reset();
        EXPECT_TRUE(Contains(out.Text(), "Storing calibration data on disk\n"));
    }
    ASSERT_TRUE(QFile::exists(USER_CALIBRATION_FILE));

    stdoutCapture out;
    Start("course");
    EXPECT_TRUE(OpenNI().haveCalibration.load());
    ASSERT_TRUE(WaitTracked());
    EXPECT_EQ(session->hooks.Cues(), (std::vector<std::string>{kSucceededCue}));
    EXPECT_TRUE(WaitLastLed(1));

    // Held at the frame the clear leaves the user untracked, before the Psi calibrates anew.
    sceneHold hold(OpenNI());
    hold.Arm([this] { return !OpenNI().IsAnyUserTracked(); });
    OpenNI().ClearCalibData();
    EXPECT_TRUE(hold.WaitHeld());
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(USER_CALIBRATION_FILE); }));
    EXPECT_TRUE(WaitFor([&] { return !OpenNI().haveCalibration.load(); }));
    EXPECT_TRUE(WaitLastLed(2));
    EXPECT_FALSE(OpenNI().GetSkeletonData().tracking);
    hold.Release();
    // Back to pose detection: the course's Psi calibrates the user again and stores anew.
    ASSERT_TRUE(WaitCue(kSucceededCue, 2));
    EXPECT_TRUE(WaitTracked());
    EXPECT_TRUE(QFile::exists(USER_CALIBRATION_FILE));
    session.reset();
    EXPECT_TRUE(
        InOrder(out.Text(),
                {"User Calibration file:\t\tFound\n", "New User 1\n", "Reusing calibration data from disk\n",
                 "Clearing calibration data\n", "Pose Psi detected for user 1\n",
                 "Calibration complete, start tracking user 1\n", "Storing calibration data on disk\n"}));
}

// The clear asked for while a calibration succeeds (here: from inside that event) takes the new
// calibration with it: the stored flag and the slot stay together, so the returning user is not
// handed an empty slot and is tracked again.
TEST_F(UserTracking, ClearDuringASucceedingCalibrationLeavesNoFlagOverAnEmptySlot)
{
    stdoutCapture out;
    SetScene("loop", kCourseSpeed);
    session.reset(new captureSession(&usb));
    ASSERT_TRUE(OpenNI().IsStarted());
    std::atomic<bool> cleared{false};
    session->hooks.onCue = [&](const std::string& cue)
    {
        if (cue == kSucceededCue && !cleared.exchange(true))
            OpenNI().ClearCalibData();
    };
    OpenNI().updateMethod = 0;
    ASSERT_TRUE(WaitCue(kSucceededCue));
    ASSERT_TRUE(WaitCue(kLostCue));
    EXPECT_TRUE(WaitFor([&] { return !OpenNI().IsAnyUserTracked(); }));
    EXPECT_TRUE(WaitTracked()) << "the returning user stays untracked";
    EXPECT_EQ(OpenNI().haveCalibration.load(), xnIsSkeletonCalibrationData(OpenNI().userGenerator, 0) != 0);
    session.reset();
    const std::string text = out.Text();
    EXPECT_TRUE(InOrder(text, {"Clearing calibration data\n", "Calibration complete, start tracking user 1\n",
                               "Storing calibration data in memory\n", "Lost user 1\n", "New User 1\n"}));
}

// The file found at start-up with memory storage on: the empty slot loads nothing, so the user
// is treated as having no stored calibration: no tracking, LED 1 or cue for the failed load, the
// pose calibrates the user and that calibration is stored. Clearing keeps the file.
TEST_F(UserTracking, FileAtStartUpWithMemoryStorageCalibratesTheUserAndClearingKeepsTheFile)
{
    {
        QFile file(USER_CALIBRATION_FILE);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a calibration\n");
    }
    stdoutCapture out;
    Start("course");
    ASSERT_TRUE(WaitTracked());
    EXPECT_EQ(session->hooks.Cues(),
              (std::vector<std::string>{kStartPoseCue, kPoseCue, kCalibrationStartCue, kSucceededCue}));
    EXPECT_TRUE(WaitLastLed(1));
    EXPECT_EQ(usb.DistinctCodes(), (std::vector<int>{1, 0, 3, 1}));
    EXPECT_TRUE(OpenNI().haveCalibration.load());
    EXPECT_TRUE(xnIsSkeletonCalibrationData(OpenNI().userGenerator, 0) != 0) << "stored in memory";
    OpenNI().ClearCalibData();
    EXPECT_TRUE(WaitFor([&] { return !OpenNI().haveCalibration.load(); }));
    EXPECT_TRUE(QFile::exists(USER_CALIBRATION_FILE));
    session.reset();
    const std::string text = out.Text();
    EXPECT_TRUE(InOrder(text, {"User Calibration file:\t\tFound\n", "New User 1\n",
                               "No calibration data to reuse from memory (No match found): user 1 calibrates "
                               "anew\n",
                               "StartPoseDetection\n", "Pose Psi detected for user 1\n",
                               "Calibration complete, start tracking user 1\n",
                               "Storing calibration data in memory\n", "Clearing calibration data\n"}));
    EXPECT_FALSE(Contains(text, "Reusing calibration data")) << text;
}

// Stored on disk, then disk storage switched off: the returning user finds the memory slot
// empty, calibrates anew through the pose, and that calibration is stored in memory.
TEST_F(UserTracking, DiskStorageSwitchedOffAfterStoringCalibratesTheReturningUser)
{
    saveLoadCalibData = true;
    stdoutCapture out;
    Start("loop");
    ASSERT_TRUE(WaitTracked());
    ASSERT_TRUE(WaitFor([] { return QFile::exists(USER_CALIBRATION_FILE); }));
    saveLoadCalibData = false;
    // The scene moves on only as the loop takes frames: held at the frame of the lost user's cue
    // for the counts before the return, then at the frame of the returning user's calibration, so
    // what came between is that one visit, however late the test looks.
    size_t cuesBefore = 0, ledsBefore = 0;
    {
        sceneHold lost(OpenNI());
        ASSERT_TRUE(lost.WaitHeld([this] { return CountOf(session->hooks.Cues(), kLostCue) == 1; }));
        cuesBefore = session->hooks.Cues().size();
        ledsBefore = usb.Codes().size();
    }
    sceneHold calibrated(OpenNI());
    ASSERT_TRUE(calibrated.WaitHeld([this] { return CountOf(session->hooks.Cues(), kSucceededCue) == 2; }))
        << "the returning user is never calibrated";
    EXPECT_TRUE(WaitLastLed(1));
    EXPECT_TRUE(xnIsSkeletonCalibrationData(OpenNI().userGenerator, 0) != 0) << "stored in memory";
    const std::vector<std::string> cues = session->hooks.Cues();
    std::vector<int> leds = usb.Codes();
    const std::string text = out.Text();
    calibrated.Release();
    session.reset();

    EXPECT_EQ(std::vector<std::string>(cues.begin() + long(cuesBefore), cues.end()),
              (std::vector<std::string>{kStartPoseCue, kPoseCue, kCalibrationStartCue, kSucceededCue}));
    leds.erase(leds.begin(), leds.begin() + long(ledsBefore));
    leds.erase(std::unique(leds.begin(), leds.end()), leds.end());
    if (!leds.empty() && leds.front() == 2)
        leds.erase(leds.begin()); // the lost user's code, sent at the pass after its cue
    EXPECT_EQ(leds, (std::vector<int>{3, 1})) << "no 1 before the calibration";
    EXPECT_TRUE(InOrder(text, {"Storing calibration data on disk\n", "Lost user 1\n", "New User 1\n",
                               "No calibration data to reuse from memory (No match found): user 1 calibrates "
                               "anew\n",
                               "StartPoseDetection\n", "Pose Psi detected for user 1\n",
                               "Calibration complete, start tracking user 1\n",
                               "Storing calibration data in memory\n"}));
    EXPECT_FALSE(Contains(text, "Reusing calibration data")) << text;
}

TEST_F(UserTracking, WithTrackingOffANewUserIsSentToPoseDetectionSilentlyAndNothingFollows)
{
    stdoutCapture out;
    Start("course", false);
    ASSERT_TRUE(WaitFor([&] { return usb.Codes().size() >= 3; }));
    // Past the Psi: the pose callback asks for no calibration.
    sceneHold hold(OpenNI());
    ASSERT_TRUE(HoldPastTheFirstPsi(hold));
    EXPECT_EQ(UsersTrackedByTheGenerator(), 0);
    EXPECT_TRUE(OpenNI().GetUsers().isEmpty()) << "the user step does not run";
    EXPECT_TRUE(session->hooks.Cues().empty());
    EXPECT_EQ(usb.Codes(), (std::vector<int>{1, 0, 3}));
    hold.Release();
    session.reset();
    const std::string text = out.Text();
    for (const char* line :
         {"New User", "StartPoseDetection", "Pose ", "Calibration started", "Calibration complete"})
        EXPECT_FALSE(Contains(text, line)) << line;
}

TEST_F(UserTracking, WithTrackingOffAReturningUserStillReceivesTheStoredCalibration)
{
    stdoutCapture out;
    Start("loop");
    ASSERT_TRUE(WaitTracked());
    OpenNI().doUserTracking = false;
    ASSERT_TRUE(WaitCue(kSucceededCue, 2)) << "the reuse plays its cue";
    EXPECT_TRUE(WaitFor([&] { return UsersTrackedByTheGenerator() == 1; }));
    session.reset();
    const std::string text = out.Text();
    const std::string afterTracking = text.substr(text.find("Storing calibration data in memory\n"));
    EXPECT_TRUE(Contains(afterTracking, "Reusing calibration data from memory\n"));
    for (const char* line : {"Lost user", "New User"})
        EXPECT_FALSE(Contains(afterTracking, line)) << line;
}

TEST_F(UserTracking, OfTwoTrackedUsersOnlyTheFirstListedFeedsTheSolver)
{
    reuseCalibData = false;
    // At eight scene frames a frame, both stay tracked for some forty-five frames.
    Start("two", true, "8");
    // Sampling begins at the first frame with both tracked, however late the test looks.
    sceneHold hold(OpenNI());
    ASSERT_TRUE(hold.WaitHeld(
        [this]
        {
            const QVector<userInfo> users = OpenNI().GetUsers();
            return users.size() == 2 && users[0].tracking && users[1].tracking;
        }));
    hold.Release();
    ASSERT_TRUE(session->WaitFrames(3));
    // The second person walks out later on; a slow run may reach that while sampling.
    int samples = 0;
    for (int k = 0; k < 10; ++k)
    {
        const QVector<userInfo> users = OpenNI().GetUsers();
        const skeletonData skeleton = OpenNI().GetSkeletonData();
        if (users.size() < 2)
            break;
        EXPECT_EQ(skeleton.userId, users[0].id);
        ++samples;
        ASSERT_TRUE(session->WaitFrames(1));
    }
    EXPECT_GE(samples, 3);
    EXPECT_FALSE(OpenNI().haveCalibration.load()) << "nothing stored without reuse";
}

// The engine's own count of tracked frames while recording: the wrist hand-offs seen while
// recordingBVH held. The stop clears the flag under the frame lock, so no frame is half in; the
// start sets it without the lock, so the first frame may write its line before it is counted.
TEST_F(UserTracking, BVHTakeHasOneMotionLinePerTrackedFrameFromStartToStop)
{
    Start("course");
    OpenNI().SetCaptureFolder(folder.path());
    session->view.countWristsWhile = &OpenNI().recordingBVH;
    ASSERT_TRUE(WaitTracked());
    OpenNI().StartBVHCapture();
    EXPECT_TRUE(WaitLastLed(6));
    ASSERT_TRUE(session->WaitFrames(10));
    OpenNI().StopBVHCapture();
    const int tracked = session->view.wristHandOffsWhile.load();
    EXPECT_TRUE(WaitLastLed(1));
    EXPECT_FALSE(OpenNI().recordingBVH.load());

    QFile take(folder.filePath("capture_0000.bvh"));
    ASSERT_TRUE(take.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(take.readAll()).split('\n', Qt::SkipEmptyParts);
    const int framesAt = lines.indexOf(QRegularExpression("^Frames:\t\\d+$"));
    ASSERT_GE(framesAt, 0);
    const int frames = lines[framesAt].mid(8).toInt();
    ASSERT_GT(lines.size(), framesAt + 1);
    EXPECT_TRUE(lines[framesAt + 1].startsWith("Frame Time:\t"));
    const int motionLines = lines.size() - (framesAt + 2);
    EXPECT_EQ(motionLines, frames);
    // Frames in which the user was not tracked (a slow run may reach the course's exit) add no line.
    EXPECT_GT(tracked, 0);
    EXPECT_GE(motionLines, tracked);
    EXPECT_LE(motionLines, tracked + 1);
    EXPECT_FALSE(QFile::exists(folder.filePath("capturing.bvh")));
}

TEST_F(UserTracking, EighteenPeopleListFifteenUsers)
{
    Start("crowd");
    ASSERT_TRUE(WaitFor([&] { return OpenNI().GetUsers().size() == MAX_USERS; }));
    ASSERT_TRUE(session->WaitFrames(5));
    EXPECT_EQ(OpenNI().GetUsers().size(), MAX_USERS);
}
} // namespace
