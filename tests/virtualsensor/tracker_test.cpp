// The tracker model driven as the capture engine drives it: pose detection for new users,
// calibration after the pose, tracking after calibration; the course each scenario gives.
#include "tracker/calibration.h"
#include "tracker/usertracker.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace vsensor;

namespace
{

// One event, with the frame at which advanceTo reported it.
struct Logged
{
    std::uint64_t frame;
    TrackerEvent event;
};

// Runs the tracker to frame `last` in steps of `stride` frames, reacting to events; without
// pose detection (poseFree) a new or failed user is asked for a calibration straight away.
std::vector<Logged> drive(UserTracker& tracker, std::uint64_t last, std::uint64_t stride = 1,
                          bool poseFree = false)
{
    // Frames run from 0 to last inclusive; with stride 7 and last 700 that is 0, 7, ..., 700. The
    // events are handled in the order advanceTo returns them.
    std::vector<Logged> log;
    for (std::uint64_t n = 0; n <= last; n += stride)
    {
        std::vector<TrackerEvent> events;
        tracker.advanceTo(n, events);
        for (const TrackerEvent& e : events)
        {
            log.push_back({n, e});
            switch (e.kind)
            {
            case TrackerEvent::NewUser:
                // This is the only place where poseFree changes the first reaction to a new user.
                poseFree ? tracker.requestCalibration(e.user, true) : tracker.startPoseDetection(e.user);
                break;
            case TrackerEvent::PoseDetected:
                // Detection is stopped before calibration is requested, as the capture engine
                // does.
                tracker.stopPoseDetection(e.user);
                tracker.requestCalibration(e.user, true);
                break;
            case TrackerEvent::CalibrationEnd:
                // A failed calibration restarts the same way the user started: a new request, or
                // pose detection again.
                if (e.success)
                    tracker.startTracking(e.user);
                else if (poseFree)
                    tracker.requestCalibration(e.user, true);
                else
                    tracker.startPoseDetection(e.user);
                break;
            default:
                break;
            }
        }
    }
    return log;
}

std::string course(const std::vector<Logged>& log, UserId user)
{
    // The table is indexed by the event kind's value, so its order must follow TrackerEvent::Kind.
    // Index 7 is left empty, and CalibrationProgress events are skipped below.
    static const char* names[] = {"new", "lost", "exit", "reenter", "pose", "out", "start", "", "end"};
    std::string s;
    for (const Logged& l : log)
    {
        if (l.event.user != user || l.event.kind == TrackerEvent::CalibrationProgress)
            continue;
        // Joins the names of one user's events with single spaces; calibration ends add + or -,
        // giving strings like "new pose start end+".
        s += s.empty() ? "" : " ";
        s += names[l.event.kind];
        if (l.event.kind == TrackerEvent::CalibrationEnd)
            s += l.event.success ? "+" : "-";
    }
    return s;
}

std::uint64_t frameOf(const std::vector<Logged>& log, TrackerEvent::Kind kind, UserId user, int nth = 0)
{
    // nth counts down at each match, so nth = 1 gives the second event of that kind. The function
    // returns 0 when nothing matches, which cannot be told apart from an event at frame 0.
    for (const Logged& l : log)
        if (l.event.kind == kind && l.event.user == user && nth-- == 0)
            return l.frame;
    return 0;
}

} // namespace

TEST(Tracker, CourseOfOnePerson)
{
    UserTracker tracker(ScenarioId::Course);
    const auto log = drive(tracker, 720);
    // After being lost, user id 1 is reported as new again when the person comes back.
    EXPECT_EQ(course(log, 1), "new pose start end+ exit lost new");
    // Realistic delays: Psi held from frame 120 for a second, calibration in 1.5 s.
    EXPECT_EQ(frameOf(log, TrackerEvent::PoseDetected, 1), 120u + kPoseHoldFrames - 1);
    const auto start = frameOf(log, TrackerEvent::CalibrationStart, 1);
    EXPECT_EQ(frameOf(log, TrackerEvent::CalibrationEnd, 1), start + kCalibrationFrames);
    // Lost follows exit by the difference between the two delays.
    EXPECT_EQ(frameOf(log, TrackerEvent::LostUser, 1),
              frameOf(log, TrackerEvent::UserExit, 1) + kLostFrames - kExitFrames);
}

TEST(Tracker, SkippedFramesGiveTheSameEvents)
{
    UserTracker everyFrame(ScenarioId::Course), everySeventh(ScenarioId::Course);
    const auto a = drive(everyFrame, 700);
    // advanceTo must catch up across skipped frames. Every seventh frame must give the same
    // sequence of events, though not at the same frames.
    const auto b = drive(everySeventh, 700, 7);
    EXPECT_EQ(course(a, 1), course(b, 1));
}

TEST(Tracker, ScenarioCourses)
{
    const struct
    {
        ScenarioId id;
        std::uint64_t frames;
        // One course for each user, for user ids 1, 2 and so on.
        std::vector<std::string> courses; // per user id 1, 2, ...
    } cases[] = {
        {ScenarioId::FailedCalibration, 400, {"new pose start end- pose start end+"}},
        {ScenarioId::TwoPeople, 720, {"new pose start end+", "new pose start end+ exit lost"}},
        {ScenarioId::Empty, 300, {""}},
    };
    for (const auto& c : cases)
    {
        UserTracker tracker(c.id);
        const auto log = drive(tracker, c.frames);
        for (std::size_t u = 0; u < c.courses.size(); ++u)
            EXPECT_EQ(course(log, UserId(u + 1)), c.courses[u])
                << "scenario " << int(c.id) << " user " << u + 1;
    }
}

TEST(Tracker, CrowdHasMoreThanFifteenUsers)
{
    UserTracker tracker(ScenarioId::Crowd);
    drive(tracker, 30);
    // All 18 actors are users after 30 frames; nothing caps them at 15.
    EXPECT_EQ(tracker.users().size(), 18u);
}

TEST(Tracker, TrackingNeedsCalibrationAndReportsGroundTruth)
{
    UserTracker tracker(ScenarioId::Course);
    std::vector<TrackerEvent> events;
    // Advancing without reacting to events leaves user 1 seen but neither calibrated nor tracking.
    tracker.advanceTo(100, events);
    ASSERT_EQ(tracker.users().size(), 1u);
    EXPECT_FALSE(tracker.startTracking(1)) << "not calibrated";
    EXPECT_FALSE(tracker.startTracking(7)) << "no such user";
    // Applying calibration data directly is enough to allow tracking, without any pose.
    EXPECT_TRUE(tracker.applyCalibration(1, CalibrationData{1.0f}));
    EXPECT_TRUE(tracker.startTracking(1));
    tracker.advanceTo(101, events);
    const UserState* u = tracker.user(1);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->tracking);
    // The tracked, smoothed head must match the solved ground truth at frame 101 to within 1e-3.
    const Skeleton truth = solveSkeleton(*poseAt(tracker.scene().scenario(), 0, 101), 1);
    EXPECT_NEAR(u->smoothed.position[kHead].x, truth.position[kHead].x, 1e-3f);
    EXPECT_NEAR(u->smoothed.position[kHead].y, truth.position[kHead].y, 1e-3f);
    // reset stops tracking and also removes the user's calibration.
    EXPECT_TRUE(tracker.reset(1));
    EXPECT_FALSE(tracker.user(1)->tracking);
    EXPECT_FALSE(tracker.calibrationOf(1));
}

TEST(Calibration, SlotsAndFileRoundTrip)
{
    CalibrationSlots slots;
    EXPECT_FALSE(slots.has(0));
    // A slot holds one calibration until cleared; has() is false for a slot never saved to.
    slots.save(0, {0.92f});
    ASSERT_TRUE(slots.load(0));
    EXPECT_FLOAT_EQ(slots.load(0)->scale, 0.92f);
    slots.clear(0);
    EXPECT_FALSE(slots.load(0));

    // The process id makes the path unique, so parallel test runs do not share the file.
    const std::string path = testing::TempDir() + "vsensor_calibration_" + std::to_string(getpid());
    ASSERT_TRUE(saveCalibrationFile(path, {0.92f}));
    const auto back = loadCalibrationFile(path);
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->scale, 0.92f);

    // Each string overwrites the file: empty, a version of 2, a wrong header, a NaN scale, and a
    // scale of 9. Loading each of them must fail.
    for (const char* damaged :
         {"", "VirtualSensorCalibration 2\nscale 1\n", "other 1\nscale 1\n",
          "VirtualSensorCalibration 1\nscale nan\n", "VirtualSensorCalibration 1\nscale 9\n"})
    {
        std::ofstream(path) << damaged;
        EXPECT_FALSE(loadCalibrationFile(path)) << damaged;
    }
    std::remove(path.c_str());
    EXPECT_FALSE(loadCalibrationFile(path));
    // Saving into a folder that does not exist must fail, not create the folder.
    EXPECT_FALSE(saveCalibrationFile(testing::TempDir() + "no/such/folder/file", {1.0f}));
}

TEST(Tracker, WithoutThePoseACalibrationRequestAloneCalibratesAUserInView)
{
    // A tracker built with false as its second argument calibrates on a request alone.
    UserTracker poseFree(ScenarioId::Course, false);
    const std::vector<Logged> log = drive(poseFree, 300, 1, true);
    EXPECT_EQ(course(log, 1), "new start end+");
    const std::uint64_t start = frameOf(log, TrackerEvent::CalibrationStart, 1);
    const std::uint64_t end = frameOf(log, TrackerEvent::CalibrationEnd, 1);
    EXPECT_EQ(end - start, std::uint64_t(kCalibrationFrames));
    // Calibration must finish before frame 120, when the course's first Psi begins.
    EXPECT_LT(end, 120u) << "calibrated before the course's first Psi";
    ASSERT_NE(poseFree.user(1), nullptr);
    EXPECT_TRUE(poseFree.user(1)->tracking);

    // The same requests where the pose is needed: every calibration breaks off until Psi.
    UserTracker needsPose(ScenarioId::Course);
    // A default tracker given the same pose-free requests must fail every calibration it starts
    // before frame 115.
    const std::string before = course(drive(needsPose, 115, 1, true), 1);
    EXPECT_EQ(before.find("end+"), std::string::npos) << before;
    EXPECT_NE(before.find("end-"), std::string::npos) << before;
}
