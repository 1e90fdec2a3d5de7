/*
 * Turns the scene's scripted people into tracked users, one frame at a time. advanceTo calls step
 * once for each frame it has not yet processed. step looks up the people of that frame by actor
 * and then runs each actor's state machine: appearance, exit and loss, Psi pose, calibration and
 * smoothing. It appends an event for each change. The public control methods only set flags on a
 * UserState, and step acts on those flags in the frames that follow.
 */
#include "usertracker.h"

#include "../scene/camera.h"

#include <algorithm>

namespace vsensor
{

// Only the torso decides, so a person whose limbs leave the image still counts as in view.
bool inView(const Skeleton& s)
{
    const Projection p = project(s.position[kTorso], 0.0f);
    return p.column >= 0 && p.column < kWidth && p.row >= 0 && p.row < kHeight && p.depth >= kMinDepth &&
           p.depth < kMaxDepth;
}

// m_visibleRun is sized to the actor count because step indexes it directly by actor.
UserTracker::UserTracker(ScenarioId scenario, bool poseForCalibration)
    : m_scene(scenario), m_poseForCalibration(poseForCalibration), m_visibleRun(m_scene.actorCount(), 0)
{
}

const UserState* UserTracker::user(UserId id) const
{
    const auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it->second;
}

// This is a linear scan; 0 can mean "none" because freeId never hands out 0.
UserId UserTracker::userOfActor(std::size_t actor) const
{
    for (const auto& [id, u] : m_users)
        if (u.actor == actor)
            return id;
    return 0;
}

// Returns the lowest unused id from 1, so the ids of lost users are reused; with users 1 and 3
// present it returns 2.
UserId UserTracker::freeId() const
{
    UserId id = 1;
    while (m_users.count(id))
        ++id;
    return id;
}

// Only works while m_frame is still -1, and ignores n of 0 or less; setting m_frame to n - 1 makes
// the next advanceTo process frame n first.
void UserTracker::skipTo(std::int64_t n)
{
    if (m_frame < 0 && n > 0)
        m_frame = n - 1;
}

// An n at or below the last processed frame does nothing.
void UserTracker::advanceTo(std::uint64_t n, std::vector<TrackerEvent>& events)
{
    while (m_frame < std::int64_t(n))
        step(++m_frame, events);
}

void UserTracker::step(std::int64_t n, std::vector<TrackerEvent>& events)
{
    m_scene.peopleAt(std::uint64_t(n), m_people);
    // Actors missing from this frame keep a null entry and count as not visible.
    std::vector<const PersonState*> byActor(m_scene.actorCount(), nullptr);
    for (const PersonState& p : m_people)
        byActor[p.actor] = &p;

    for (std::size_t a = 0; a < byActor.size(); ++a)
    {
        const bool visible = byActor[a] && inView(byActor[a]->skeleton);
        const UserId id = userOfActor(a);
        if (id == 0)
        {
            // For example, if an actor is visible in frames 10 to 14, NewUser is raised at frame
            // 14; any frame out of view restarts the count.
            m_visibleRun[a] = visible ? m_visibleRun[a] + 1 : 0;
            if (m_visibleRun[a] >= kNewUserFrames)
            {
                m_visibleRun[a] = 0;
                const UserId fresh = freeId();
                UserState u;
                u.actor = a;
                u.skeleton = byActor[a]->skeleton;
                m_users.emplace(fresh, u);
                events.push_back({TrackerEvent::NewUser, fresh});
            }
            // A new user's pose and calibration handling starts with the next frame.
            continue;
        }
        UserState& u = m_users[id];
        u.visible = visible;
        // While the person is absent from the frame, the last skeleton is kept.
        if (byActor[a])
            u.skeleton = byActor[a]->skeleton;
        if (visible)
        {
            u.outOfView = 0;
            if (u.exited)
            {
                u.exited = false;
                events.push_back({TrackerEvent::UserReEnter, id});
            }
        }
        else
        {
            // UserExit fires only on the fifth consecutive frame out of view, and UserReEnter
            // fires only after that, so shorter gaps raise nothing; at the 60th frame the user is
            // dropped.
            ++u.outOfView;
            if (u.outOfView == kExitFrames)
            {
                u.exited = true;
                events.push_back({TrackerEvent::UserExit, id});
            }
            if (u.outOfView >= kLostFrames)
            {
                // Erasing invalidates u, which is why the loop continues. m_visibleRun[a] is
                // already 0, so the actor needs five fresh frames in view before it becomes a user
                // again.
                m_users.erase(id);
                events.push_back({TrackerEvent::LostUser, id});
                continue;
            }
        }

        const bool psi = visible && isPsiPose(u.skeleton);
        // Psi frames are counted even while pose detection is off, so starting detection during a
        // pose held for 30 frames reports PoseDetected on the next frame.
        u.psiFrames = psi ? u.psiFrames + 1 : 0;
        if (u.detectingPose && !u.inPose && u.psiFrames >= kPoseHoldFrames)
        {
            u.inPose = true;
            events.push_back({TrackerEvent::PoseDetected, id});
        }
        else if (u.inPose && !psi)
        {
            u.inPose = false;
            if (u.detectingPose)
                events.push_back({TrackerEvent::OutOfPose, id});
        }

        // A request waits until the user is in view. From the starting frame n, progress is
        // reported at n+15 and n+30, and success comes at n+45 unless the condition below fails
        // first.
        if (u.calibrationRequested && visible)
        {
            u.calibrationRequested = false;
            u.calibrating = true;
            u.calibrationStart = n;
            events.push_back({TrackerEvent::CalibrationStart, id});
        }
        else if (u.calibrating)
        {
            // The pose (or, without one, the body in view) has to hold while it is measured.
            if (m_poseForCalibration ? !psi : !visible)
            {
                u.calibrating = false;
                events.push_back({TrackerEvent::CalibrationEnd, id, false});
            }
            else if (n - u.calibrationStart >= kCalibrationFrames)
            {
                u.calibrating = false;
                // The result is the scripted actor's scale, which is ground truth.
                u.calibration = CalibrationData{m_scene.scenario().actors[a].scale};
                events.push_back({TrackerEvent::CalibrationEnd, id, true});
            }
            else if ((n - u.calibrationStart) % 15 == 0)
            {
                events.push_back({TrackerEvent::CalibrationProgress, id});
            }
        }

        if (u.tracking)
        {
            if (!u.smoothedValid || m_smoothing <= 0)
            {
                u.smoothed = u.skeleton;
            }
            else
            {
                // lerp(new, old, s) weights the previous output by s; with s = 0.5, an old x of
                // 100 and a new x of 200 give 150.
                u.smoothed.orientation = u.skeleton.orientation;
                for (int j = 1; j < kJointSlots; ++j)
                    u.smoothed.position[j] =
                        lerp(u.skeleton.position[j], u.smoothed.position[j], m_smoothing);
            }
            u.smoothedValid = true;
        }
    }
}

bool UserTracker::startPoseDetection(UserId id)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    it->second.detectingPose = true;
    it->second.inPose = false;
    return true;
}

bool UserTracker::stopPoseDetection(UserId id)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    it->second.detectingPose = false;
    return true;
}

// Without force, a running calibration continues. With force, it restarts and begins again on the
// next frame in which the user is in view.
bool UserTracker::requestCalibration(UserId id, bool force)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    UserState& u = it->second;
    if (u.calibrating && !force)
        return true;
    u.calibrating = false;
    u.calibrationRequested = true;
    return true;
}

bool UserTracker::abortCalibration(UserId id)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    it->second.calibrationRequested = false;
    it->second.calibrating = false;
    return true;
}

bool UserTracker::startTracking(UserId id)
{
    auto it = m_users.find(id);
    // Tracking needs a calibration; repeated calls keep the current smoothing state.
    if (it == m_users.end() || !it->second.calibration)
        return false;
    UserState& u = it->second;
    if (!u.tracking)
    {
        u.tracking = true;
        u.smoothed = u.skeleton;
        u.smoothedValid = true;
    }
    return true;
}

bool UserTracker::stopTracking(UserId id)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    it->second.tracking = false;
    it->second.smoothedValid = false;
    return true;
}

// Clears the flags and the calibration but keeps the user, its visibility counters and its Psi
// count.
bool UserTracker::reset(UserId id)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    UserState& u = it->second;
    u.tracking = u.calibrating = u.calibrationRequested = u.detectingPose = u.inPose = false;
    u.smoothedValid = false;
    u.calibration.reset();
    return true;
}

std::optional<CalibrationData> UserTracker::calibrationOf(UserId id) const
{
    const UserState* u = user(id);
    return u ? u->calibration : std::nullopt;
}

// Cancels a pending or running calibration without raising CalibrationEnd.
bool UserTracker::applyCalibration(UserId id, const CalibrationData& data)
{
    auto it = m_users.find(id);
    if (it == m_users.end())
        return false;
    it->second.calibration = data;
    it->second.calibrating = it->second.calibrationRequested = false;
    return true;
}

void UserTracker::setSmoothing(float factor)
{
    // The upper limit of 0.99 keeps each new frame's weight at 1% or more; 0 turns smoothing off
    // in step.
    m_smoothing = std::clamp(factor, 0.0f, 0.99f);
}

} // namespace vsensor
