// The user tracker's model: follows the scene frame by frame and turns the scripted people
// into users with the course a real tracker gives them (new user, pose detection of "Psi",
// calibration, tracking, exit, re-entry, lost), with realistic delays; or, without the pose,
// calibration on request. It reports the
// scene's ground truth. Plain C++: the user node owns one and serialises every call.
#pragma once

#include "../scene/scene.h"
#include "calibration.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vsensor
{

using UserId = std::uint32_t;

constexpr const char* kPsiPose = "Psi";
constexpr int kNewUserFrames = 5;      // visible this long before a user is reported
constexpr int kExitFrames = 5;         // out of view this long: user exit
constexpr int kLostFrames = 60;        // out of view this long: lost user
constexpr int kPoseHoldFrames = 30;    // Psi held this long: pose detected (~1 s)
constexpr int kCalibrationFrames = 45; // calibration takes ~1.5 s with the pose held

struct TrackerEvent
{
    enum Kind
    {
        NewUser,
        LostUser,
        UserExit,
        UserReEnter,
        PoseDetected,
        OutOfPose,
        CalibrationStart,
        CalibrationProgress,
        CalibrationEnd
    };
    Kind kind;
    UserId user;
    bool success = false; // CalibrationEnd
};

struct UserState
{
    std::size_t actor = 0;
    int outOfView = 0;
    bool exited = false;
    bool detectingPose = false;
    int psiFrames = 0;
    bool inPose = false; // pose detected and still held
    bool calibrationRequested = false;
    bool calibrating = false;
    std::int64_t calibrationStart = 0;
    std::optional<CalibrationData> calibration;
    bool tracking = false;
    bool visible = true;
    Skeleton skeleton; // ground truth of the last processed frame
    Skeleton smoothed; // what is reported
    bool smoothedValid = false;
};

class UserTracker
{
  public:
    // Without poseForCalibration a requested calibration needs the user in view only.
    explicit UserTracker(ScenarioId scenario, bool poseForCalibration = true);

    // Processes every frame after the last one processed up to frame n (a client that skips
    // frames still gets every event, in order), appending the events raised.
    void advanceTo(std::uint64_t n, std::vector<TrackerEvent>& events);
    std::int64_t frame() const { return m_frame; }
    // Starts following at frame n without replaying the frames before it (only before any
    // frame was processed).
    void skipTo(std::int64_t n);
    const Scene& scene() const { return m_scene; }
    bool poseForCalibration() const { return m_poseForCalibration; }

    const std::map<UserId, UserState>& users() const { return m_users; }
    const UserState* user(UserId id) const;
    // The user of an actor (0 while the actor has none).
    UserId userOfActor(std::size_t actor) const;

    bool startPoseDetection(UserId id);
    bool stopPoseDetection(UserId id);
    bool requestCalibration(UserId id, bool force);
    bool abortCalibration(UserId id);
    bool startTracking(UserId id);
    bool stopTracking(UserId id);
    bool reset(UserId id);
    std::optional<CalibrationData> calibrationOf(UserId id) const;
    bool applyCalibration(UserId id, const CalibrationData& data);
    void setSmoothing(float factor);

  private:
    void step(std::int64_t n, std::vector<TrackerEvent>& events);
    UserId freeId() const;

    Scene m_scene;
    bool m_poseForCalibration = true;
    std::int64_t m_frame = -1;
    float m_smoothing = 0;
    std::map<UserId, UserState> m_users;
    std::vector<int> m_visibleRun; // per actor: consecutive frames in view without a user
    std::vector<PersonState> m_people;
};

// True when the person's torso is inside the depth image and within the working range.
bool inView(const Skeleton& skeleton);

} // namespace vsensor
