/*
 * Implements the user generator by following a depth node. Live, it reads the scene frame from
 * this module's depth node and shares that node's scene views. During playback it reads the
 * recorded scene frame and scenario from the depth node's properties and builds views of its own.
 * UpdateData steps the tracker frame by frame up to the depth's scene frame, firing each frame's
 * events through the listener lists, then renders per-pixel user labels and centres of mass. A
 * recursive lock guards the tracker and output buffers, so callbacks fired under it can call back
 * in.
 */
#include "usernode.h"

#include "depthnode.h"
#include "names.h"

#include <XnOS.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vsensor
{
namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

// At most this many frames are replayed before the depth's current frame. At scene frame 1000
// tracking starts at frame 100; at frame 300 it starts at 0.
constexpr std::int64_t kLiveHistoryFrames = 900; // 30 s of scene

bool isTrackedJoint(int joint)
{
    return std::find(kTrackedJoints.begin(), kTrackedJoints.end(), joint) != kTrackedJoints.end();
}

// Joints each profile switches on. NONE and any other unlisted value give an empty list, which
// deactivates every joint.
std::vector<int> profileJoints(XnSkeletonProfile profile)
{
    switch (profile)
    {
    case XN_SKEL_PROFILE_ALL:
        return {kTrackedJoints.begin(), kTrackedJoints.end()};
    case XN_SKEL_PROFILE_UPPER:
        return {kHead,     kNeck,          kTorso,      kLeftShoulder, kLeftElbow,
                kLeftHand, kRightShoulder, kRightElbow, kRightHand};
    case XN_SKEL_PROFILE_LOWER:
        return {kTorso, kLeftHip, kLeftKnee, kLeftFoot, kRightHip, kRightKnee, kRightFoot};
    case XN_SKEL_PROFILE_HEAD_HANDS:
        return {kHead, kLeftHand, kRightHand};
    default:
        return {};
    }
}

XnStatus statusOf(bool ok, XnStatus failure)
{
    return ok ? XnStatus(XN_STATUS_OK) : failure;
}

// Used only after a failed load, to tell a missing file from a corrupt one.
bool fileExists(const char* name)
{
    return std::ifstream(name).good();
}

// The scenario a played-back depth node was recorded with, if it says.
std::optional<ScenarioId> recordedScenario(XnNodeHandle depth)
{
    XnChar name[64] = {};
    // Any failure to read the property means no scenario. The explicit terminator covers a value
    // that fills all 64 bytes.
    if (xnGetStringProperty(depth, kScenarioProperty, name, sizeof(name)) != XN_STATUS_OK)
        return std::nullopt;
    name[sizeof(name) - 1] = '\0';
    return scenarioFromName(name);
}

} // namespace

// m_tracker starts on an empty scenario and is rebuilt below, once the views and so the scenario
// are known.
UserNode::UserNode(XnNodeHandle depth, const Settings& settings)
    : m_depth(depth), m_live(DepthNode::fromNode(depth)),
      m_tracker(ScenarioId::Empty, settings.poseForCalibration), m_depthMap(kPixels, 0),
      m_actorLabels(kPixels, 0), m_labels(kPixels, 0), m_singleLabels(kPixels, 0)
{
    // A live depth node of this module: sharing its views makes the labels match exactly what it
    // draws.
    if (m_live)
    {
        // The labels come from the people the depth node draws.
        m_views = &m_live->views();
        m_hasScene = true;
    }
    else
    {
        // Playback follows the recording alone: the scenario it names, or nobody.
        const std::optional<ScenarioId> recorded = recordedScenario(depth);
        m_hasScene = recorded.has_value();
        if (!m_hasScene)
            std::fprintf(stderr, "Virtual sensor: the recording names no scenario of ours; no users\n");
        // Views are built even when no scenario is named, so m_views is always set. m_hasScene is
        // what keeps sceneFrame from reporting frames.
        m_ownViews = std::make_unique<SharedViews>(recorded.value_or(ScenarioId::Empty));
        m_views = m_ownViews.get();
    }
    // Rebuilt on the views' scenario; for a live node that is the scenario its depth node draws.
    m_tracker = UserTracker(m_views->scenario(), settings.poseForCalibration);
    m_views->prepare(Viewpoint::DepthCamera);
    // Every tracked joint starts active, matching the full skeleton profile.
    for (int j : kTrackedJoints)
        m_activeJoints[std::size_t(j)] = true;
}

UserNode::~UserNode()
{
    // Waits for a round of callbacks still running on another thread.
    Lock lock(m_lock);
}

XnBool UserNode::IsCapabilitySupported(const XnChar* capability)
{
    return std::strcmp(capability, XN_CAPABILITY_SKELETON) == 0 ||
           std::strcmp(capability, XN_CAPABILITY_POSE_DETECTION) == 0;
}

// Only sets a flag: this node has no clock subscription and follows the depth node inside
// UpdateData.
XnStatus UserNode::StartGenerating()
{
    Lock lock(m_lock);
    if (!m_generating)
    {
        m_generating = true;
        // Fired while m_lock is held. The lock is recursive, so a listener may query this node
        // from inside the callback.
        fireStateChanged(m_generationListeners);
    }
    return XN_STATUS_OK;
}

XnBool UserNode::IsGenerating()
{
    Lock lock(m_lock);
    return m_generating;
}

void UserNode::StopGenerating()
{
    Lock lock(m_lock);
    if (m_generating)
    {
        m_generating = false;
        fireStateChanged(m_generationListeners);
    }
}

XnStatus UserNode::RegisterToGenerationRunningChange(XnModuleStateChangedHandler handler, void* cookie,
                                                     XnCallbackHandle& handle)
{
    // The listener lists lock themselves, so registering needs no m_lock.
    return m_generationListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromGenerationRunningChange(XnCallbackHandle handle)
{
    m_generationListeners.remove(handle);
}

XnStatus UserNode::RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* cookie,
                                              XnCallbackHandle& handle)
{
    return m_newDataListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromNewDataAvailable(XnCallbackHandle handle)
{
    m_newDataListeners.remove(handle);
}

// The user data follows the depth node: new whenever the depth has (or just took) a new frame.
XnBool UserNode::IsNewDataAvailable(XnUInt64& timestamp)
{
    Lock lock(m_lock);
    if (!m_generating)
        return FALSE;
    // A frame the depth node already took but this node has not consumed still counts as new, with
    // the depth node's timestamp.
    if (xnGetFrameID(m_depth) != m_depthFrameId)
    {
        timestamp = xnGetTimestamp(m_depth);
        return TRUE;
    }
    // Otherwise there is new data exactly when the depth node has a frame waiting.
    return xnIsNewDataAvailable(m_depth, &timestamp);
}

XnStatus UserNode::UpdateData()
{
    Lock lock(m_lock);
    const XnUInt32 id = xnGetFrameID(m_depth);
    // Id 0 means the depth node has no frame yet. An id already consumed returns at once, so
    // repeated calls within one frame do nothing.
    if (!m_generating || id == 0 || id == m_depthFrameId)
        return XN_STATUS_OK;
    m_depthFrameId = id;
    m_timestamp = xnGetTimestamp(m_depth);
    // nullopt covers playback without scene frames, the first recorded frame and a frozen
    // recording. Each of these shows nobody.
    const std::optional<std::int64_t> n = sceneFrame();
    if (!n)
    {
        showNobody();
        return XN_STATUS_OK;
    }

    if (*n < m_tracker.frame())
    {
        // A recording started over: everyone seen so far is gone.
        loseEveryone();
        // Rebuilt on the same scenario and pose setting, so all user state is dropped.
        m_tracker = UserTracker(m_tracker.scene().scenario().id, m_tracker.poseForCalibration());
    }
    if (m_tracker.frame() < 0)
    {
        // Live, the tracker follows the scene from its start (within limits), so events come
        // at the frames the script gives them however late the client began to update. A
        // recording is followed from its first frame.
        const std::int64_t first = m_live ? *n - kLiveHistoryFrames : m_firstRecorded - kNewUserFrames;
        m_tracker.skipTo(std::max<std::int64_t>(0, first));
    }
    // Frame by frame, each frame's events before the next frame: the client's reactions
    // (a calibration request after a pose) take effect at the frame they would with a
    // client that keeps up, however many frames this update spans.
    while (m_tracker.frame() < *n)
    {
        // Cleared before each step so fireAll sends only that frame's events.
        m_events.clear();
        // Advances exactly one frame, so a calibration requested in a callback applies from the
        // next step.
        m_tracker.advanceTo(std::uint64_t(m_tracker.frame() + 1), m_events);
        fireAll();
    }

    XnUInt64 registered = 0;
    if (xnGetIntProperty(m_depth, kRegisteredProperty, &registered) != XN_STATUS_OK)
        registered = 0; // a recorded depth node: its own viewpoint
    // Read from the depth node on each update, so the labels line up with the depth map the client
    // sees.
    const bool mirrored = xnIsCapabilitySupported(m_depth, XN_CAPABILITY_MIRROR) && xnIsMirrored(m_depth);
    renderLabels(std::uint64_t(*n), registered != 0, mirrored);
    return XN_STATUS_OK;
}

// Returns the scene frame in the depth map. Live, a failed property read leaves the frame at 0.
std::optional<std::int64_t> UserNode::sceneFrame()
{
    XnUInt64 frame = 0;
    const bool recorded =
        m_hasScene && xnGetIntProperty(m_depth, kSceneFrameProperty, &frame) == XN_STATUS_OK;
    if (m_live)
        return std::int64_t(frame);
    if (!recorded || m_frozen)
        return std::nullopt;
    // Each recorded frame carries its own scene frame. One that repeats was copied once into a
    // mock node and never followed the frames: nobody from then on rather than a still scene.
    const std::int64_t n = std::int64_t(frame);
    if (!m_lastRecorded)
    {
        // The first frame counts once the next one shows that the frames carry their own.
        m_lastRecorded = m_firstRecorded = n;
        return std::nullopt;
    }
    // Recorded frames 100, 101, 102 give nullopt, 101, 102. Frames 100, 100 freeze at the second
    // frame, and m_frozen keeps every later call at nullopt.
    if (n == *m_lastRecorded)
    {
        std::fprintf(stderr, "Virtual sensor: the recording's scene frame stands still; no users\n");
        m_frozen = true;
        return std::nullopt;
    }
    m_lastRecorded = n;
    return n;
}

void UserNode::loseEveryone()
{
    // Emits a LostUser event for each current user, in the tracker's order. The tracker itself is
    // not changed here; callers rebuild it.
    m_events.clear();
    for (const auto& user : m_tracker.users())
        m_events.push_back({TrackerEvent::LostUser, user.first});
    fireAll();
}

void UserNode::showNobody()
{
    // Resets only when someone was known, so a run of empty frames fires nothing more.
    if (!m_tracker.users().empty())
    {
        loseEveryone();
        // The same scenario (the labels index its people), followed afresh if frames return.
        m_tracker = UserTracker(m_tracker.scene().scenario().id, m_tracker.poseForCalibration());
    }
    // Empty labels and no centres of mass, so queries see an empty scene.
    std::fill(m_labels.begin(), m_labels.end(), XnLabel(0));
    m_com.clear();
}

void UserNode::fireAll()
{
    // A callback may call back in and change the tracker; it never sees this list.
    const std::vector<TrackerEvent> events = m_events;
    for (const TrackerEvent& e : events)
        fire(e);
}

void UserNode::renderLabels(std::uint64_t n, bool registered, bool mirrored)
{
    // Stored for reported() and confidence(), so joints use the same viewpoint and mirroring as
    // the labels.
    m_registered = registered;
    m_mirrored = mirrored;
    // Fills m_depthMap and m_actorLabels from the chosen viewpoint. The lookup below takes label 0
    // as background and actor index + 1 otherwise.
    m_views->compose(registered ? Viewpoint::ColourCamera : Viewpoint::DepthCamera, n,
                     [this](ViewRenderer& view)
                     { view.composeDepth(m_depthMap.data(), m_actorLabels.data(), nullptr); });

    // Maps actor label to user id. Actors without a user stay 0 and so render as background; 3
    // actors with user 2 on actor 0 give {0, 2, 0, 0}.
    std::vector<XnLabel> userOfLabel(m_tracker.scene().actorCount() + 1, 0);
    for (const auto& [uid, u] : m_tracker.users())
        if (u.actor + 1 < userOfLabel.size())
            userOfLabel[u.actor + 1] = XnLabel(uid);

    struct Sum
    {
        double x = 0, y = 0, z = 0;
        std::size_t count = 0;
    };
    std::vector<Sum> sums(userOfLabel.size());
    for (int r = 0; r < kHeight; ++r)
    {
        const std::size_t base = std::size_t(r) * kWidth;
        for (int c = 0; c < kWidth; ++c)
        {
            const std::uint8_t actorLabel = m_actorLabels[base + std::size_t(c)];
            const XnLabel label = userOfLabel[actorLabel];
            // Mirroring writes each source column to its reflection; at width 640, column 10 goes
            // to 629. Depth is still read at the source column.
            const int outColumn = mirrored ? kWidth - 1 - c : c;
            m_labels[base + std::size_t(outColumn)] = label;
            if (label == 0)
                continue;
            const float z = float(m_depthMap[base + std::size_t(c)]);
            Sum& s = sums[actorLabel];
            // x and y scale the offset from the image centre by depth, and y is negated because
            // rows grow downward. The means are therefore in the same mirrored frame as the
            // labels.
            s.x += (float(outColumn) - kWidth / 2) * z * kPixelScale;
            s.y += -(float(r) - kHeight / 2) * z * kPixelScale;
            s.z += z;
            ++s.count;
        }
    }
    m_com.clear();
    // Index 0 is background and is skipped. A user with no visible pixels gets no entry.
    for (std::size_t a = 1; a < sums.size(); ++a)
    {
        const Sum& s = sums[a];
        if (s.count > 0)
            m_com[userOfLabel[a]] = {float(s.x / double(s.count)), float(s.y / double(s.count)),
                                     float(s.z / double(s.count))};
    }
}

// Turns one tracker event into the OpenNI callbacks that listen for it. Each list fires under its
// own lock.
void UserNode::fire(const TrackerEvent& e)
{
    const XnUserID u = e.user;
    switch (e.kind)
    {
    case TrackerEvent::NewUser:
        m_userListeners.fire(
            [u](const UserPair& p, void* cookie)
            {
                // A pair registered with one half null skips that half.
                if (p.newUser)
                    p.newUser(u, cookie);
            });
        break;
    case TrackerEvent::LostUser:
        m_userListeners.fire(
            [u](const UserPair& p, void* cookie)
            {
                if (p.lostUser)
                    p.lostUser(u, cookie);
            });
        break;
    case TrackerEvent::UserExit:
        m_exitListeners.fire([u](XnModuleUserHandler h, void* cookie) { h(u, cookie); });
        break;
    case TrackerEvent::UserReEnter:
        m_reEnterListeners.fire([u](XnModuleUserHandler h, void* cookie) { h(u, cookie); });
        break;
    case TrackerEvent::PoseDetected:
        // A detected pose reaches the in-progress listeners with status OK first, then the start
        // half of the pose pairs, then the pose-detected listeners.
        m_poseProgressListeners.fire([u](XnModulePoseDetectionInProgressCallback h, void* cookie)
                                     { h(kPsiPose, u, XN_POSE_DETECTION_STATUS_OK, cookie); });
        m_posePairListeners.fire(
            [u](const PosePair& p, void* cookie)
            {
                if (p.start)
                    p.start(kPsiPose, u, cookie);
            });
        m_poseDetectedListeners.fire([u](XnModulePoseDetectionCallback h, void* cookie)
                                     { h(kPsiPose, u, cookie); });
        break;
    case TrackerEvent::OutOfPose:
        m_posePairListeners.fire(
            [u](const PosePair& p, void* cookie)
            {
                if (p.end)
                    p.end(kPsiPose, u, cookie);
            });
        m_outOfPoseListeners.fire([u](XnModulePoseDetectionCallback h, void* cookie)
                                  { h(kPsiPose, u, cookie); });
        break;
    case TrackerEvent::CalibrationStart:
        m_calibrationPairListeners.fire(
            [u](const CalibrationPair& p, void* cookie)
            {
                if (p.start)
                    p.start(u, cookie);
            });
        m_calibrationStartListeners.fire([u](XnModuleCalibrationStart h, void* cookie) { h(u, cookie); });
        break;
    case TrackerEvent::CalibrationProgress:
        m_calibrationProgressListeners.fire([u](XnModuleCalibrationInProgress h, void* cookie)
                                            { h(u, XN_CALIBRATION_STATUS_OK, cookie); });
        break;
    case TrackerEvent::CalibrationEnd:
    {
        const bool ok = e.success;
        // A failed calibration reports the pose status to the completion listeners, and FALSE to
        // the pairs.
        const XnCalibrationStatus status = ok ? XN_CALIBRATION_STATUS_OK : XN_CALIBRATION_STATUS_POSE;
        m_calibrationPairListeners.fire(
            [u, ok](const CalibrationPair& p, void* cookie)
            {
                if (p.end)
                    p.end(u, ok ? TRUE : FALSE, cookie);
            });
        m_calibrationCompleteListeners.fire([u, status](XnModuleCalibrationComplete h, void* cookie)
                                            { h(u, status, cookie); });
        break;
    }
    }
}

XnUInt64 UserNode::GetTimestamp()
{
    Lock lock(m_lock);
    return m_timestamp;
}

XnUInt32 UserNode::GetFrameID()
{
    Lock lock(m_lock);
    return m_depthFrameId;
}

XnUInt16 UserNode::GetNumberOfUsers()
{
    Lock lock(m_lock);
    return XnUInt16(m_tracker.users().size());
}

XnStatus UserNode::GetUsers(XnUserID* users, XnUInt16& count)
{
    Lock lock(m_lock);
    // A null array is allowed only with count 0, which yields zero users.
    if (users == nullptr && count > 0)
        return XN_STATUS_NULL_OUTPUT_PTR;
    XnUInt16 n = 0;
    for (const auto& user : m_tracker.users())
    {
        // Stops at the caller's capacity. count returns the number written, not the total.
        if (n == count)
            break;
        users[n++] = user.first;
    }
    count = n;
    return XN_STATUS_OK;
}

XnStatus UserNode::GetCoM(XnUserID user, XnPoint3D& com)
{
    Lock lock(m_lock);
    if (!m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    const auto it = m_com.find(user);
    // A known user with no visible pixels reports the origin.
    const Vec3 p = it == m_com.end() ? Vec3{} : it->second;
    com = {p.x, p.y, p.z};
    return XN_STATUS_OK;
}

XnStatus UserNode::GetUserPixels(XnUserID user, XnSceneMetaData* scene)
{
    Lock lock(m_lock);
    if (scene == nullptr || scene->pMap == nullptr)
        return XN_STATUS_NULL_OUTPUT_PTR;
    // User 0 asks for every user's labels; any other id must be a known user.
    if (user != 0 && !m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    const XnLabel* data = m_labels.data();
    if (user != 0)
    {
        // Filtered into a separate buffer so m_labels keeps every user's labels for later calls.
        for (std::size_t i = 0; i < m_labels.size(); ++i)
            m_singleLabels[i] = m_labels[i] == user ? XnLabel(user) : 0;
        data = m_singleLabels.data();
    }
    XnMapMetaData& map = *scene->pMap;
    map.Res = {XnUInt32(kWidth), XnUInt32(kHeight)};
    map.Offset = {0, 0};
    map.FullRes = map.Res;
    map.PixelFormat = XN_PIXEL_FORMAT_GRAYSCALE_16_BIT;
    map.nFPS = kFps;
    if (map.pOutput)
    {
        map.pOutput->nTimestamp = m_timestamp;
        map.pOutput->nFrameID = m_depthFrameId;
        map.pOutput->nDataSize = XnUInt32(kPixels * sizeof(XnLabel));
        map.pOutput->bIsNew = TRUE;
    }
    // Points at the node's own buffer, which the next update or filtered call rewrites.
    scene->pData = data;
    return XN_STATUS_OK;
}

XnStatus UserNode::RegisterUserCallbacks(XnModuleUserHandler newUser, XnModuleUserHandler lostUser,
                                         void* cookie, XnCallbackHandle& handle)
{
    return m_userListeners.add({newUser, lostUser}, cookie, handle);
}

void UserNode::UnregisterUserCallbacks(XnCallbackHandle handle)
{
    m_userListeners.remove(handle);
}

XnStatus UserNode::RegisterToUserExit(XnModuleUserHandler handler, void* cookie, XnCallbackHandle& handle)
{
    return m_exitListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromUserExit(XnCallbackHandle handle)
{
    m_exitListeners.remove(handle);
}

XnStatus UserNode::RegisterToUserReEnter(XnModuleUserHandler handler, void* cookie, XnCallbackHandle& handle)
{
    return m_reEnterListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromUserReEnter(XnCallbackHandle handle)
{
    m_reEnterListeners.remove(handle);
}

XnBool UserNode::IsJointAvailable(XnSkeletonJoint joint)
{
    return isTrackedJoint(joint);
}

XnBool UserNode::IsProfileAvailable(XnSkeletonProfile profile)
{
    // Accepts the enum range NONE through HEAD_HANDS. NONE then switches every joint off.
    return profile >= XN_SKEL_PROFILE_NONE && profile <= XN_SKEL_PROFILE_HEAD_HANDS;
}

XnStatus UserNode::SetSkeletonProfile(XnSkeletonProfile profile)
{
    if (!IsProfileAvailable(profile))
        return XN_STATUS_BAD_PARAM;
    {
        Lock lock(m_lock);
        m_activeJoints.fill(false);
        for (int j : profileJoints(profile))
            m_activeJoints[std::size_t(j)] = true;
    }
    // Fired after the lock is released, even when the set of joints is unchanged.
    fireStateChanged(m_jointConfigListeners);
    return XN_STATUS_OK;
}

XnStatus UserNode::SetJointActive(XnSkeletonJoint joint, XnBool state)
{
    if (!isTrackedJoint(joint))
        return XN_STATUS_BAD_PARAM;
    {
        Lock lock(m_lock);
        // Only tracked joints reach here, and the constructor indexed m_activeJoints by each of
        // them.
        m_activeJoints[std::size_t(joint)] = state != FALSE;
    }
    fireStateChanged(m_jointConfigListeners);
    return XN_STATUS_OK;
}

XnBool UserNode::IsJointActive(XnSkeletonJoint joint)
{
    Lock lock(m_lock);
    return isTrackedJoint(joint) && m_activeJoints[std::size_t(joint)];
}

XnStatus UserNode::RegisterToJointConfigurationChange(XnModuleStateChangedHandler handler, void* cookie,
                                                      XnCallbackHandle& handle)
{
    return m_jointConfigListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromJointConfigurationChange(XnCallbackHandle handle)
{
    m_jointConfigListeners.remove(handle);
}

XnStatus UserNode::EnumerateActiveJoints(XnSkeletonJoint* joints, XnUInt16& count)
{
    Lock lock(m_lock);
    XnUInt16 n = 0;
    for (int j : kTrackedJoints)
    {
        if (!m_activeJoints[std::size_t(j)])
            continue;
        // Joints are listed in kTrackedJoints order and truncated at the caller's count.
        if (n == count)
            break;
        joints[n++] = XnSkeletonJoint(j);
    }
    count = n;
    return XN_STATUS_OK;
}

Vec3 UserNode::reported(Vec3 world) const
{
    Vec3 p = world;
    // Registered output shifts x into the colour camera's frame, then mirroring negates it. If the
    // offset were 25, x = 100 would give 75, or -75 mirrored.
    p.x -= m_registered ? kColourCameraOffset : 0.0f;
    if (m_mirrored)
        p.x = -p.x;
    return p;
}

float UserNode::confidence(const UserState& u, int joint) const
{
    // Returns 0 for a hidden user or for a joint outside the image or the depth range, 0.5 when
    // the joint is occluded or has no reading, and 1 otherwise.
    if (!u.visible)
        return 0.0f;
    const Projection p =
        project(u.skeleton.position[std::size_t(joint)], m_registered ? kColourCameraOffset : 0.0f);
    const int c = int(p.column), r = int(p.row);
    if (p.column < 0 || c >= kWidth || p.row < 0 || r >= kHeight || p.depth < kMinDepth ||
        p.depth >= kMaxDepth)
        return 0.0f;
    // Something well in front of the joint, or no reading there: the joint is inferred.
    const std::uint16_t d = m_depthMap[std::size_t(r) * kWidth + std::size_t(c)];
    // A reading more than 250 nearer than the joint means something stands in front. With the
    // joint at 2000, a reading of 1700 gives 0.5 and a reading of 1800 gives 1.
    if (d == 0 || float(d) < p.depth - 250.0f)
        return 0.5f;
    return 1.0f;
}

XnStatus UserNode::GetSkeletonJoint(XnUserID user, XnSkeletonJoint joint, XnSkeletonJointTransformation& out)
{
    const XnStatus status = GetSkeletonJointPosition(user, joint, out.position);
    if (status != XN_STATUS_OK)
        return status;
    // Position first, so its failure (unknown user or inactive joint) skips the orientation.
    return GetSkeletonJointOrientation(user, joint, out.orientation);
}

XnStatus UserNode::GetSkeletonJointPosition(XnUserID user, XnSkeletonJoint joint,
                                            XnSkeletonJointPosition& out)
{
    Lock lock(m_lock);
    // Outputs are zeroed first, so every return leaves defined values.
    out.position = {0, 0, 0};
    out.fConfidence = 0;
    const UserState* u = m_tracker.user(user);
    if (u == nullptr)
        return XN_STATUS_NO_MATCH;
    if (!IsJointActive(joint))
        return XN_STATUS_INVALID_OPERATION;
    if (!u->tracking || !u->smoothedValid)
        return XN_STATUS_OK; // not tracked: no position, confidence 0
    const Vec3 p = reported(u->smoothed.position[std::size_t(joint)]);
    out.position = {p.x, p.y, p.z};
    out.fConfidence = confidence(*u, joint);
    return XN_STATUS_OK;
}

XnStatus UserNode::GetSkeletonJointOrientation(XnUserID user, XnSkeletonJoint joint,
                                               XnSkeletonJointOrientation& out)
{
    Lock lock(m_lock);
    static const XnFloat identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(out.orientation.elements, identity, sizeof(identity));
    out.fConfidence = 0;
    const UserState* u = m_tracker.user(user);
    if (u == nullptr)
        return XN_STATUS_NO_MATCH;
    if (!IsJointActive(joint))
        return XN_STATUS_INVALID_OPERATION;
    if (!u->tracking || !u->smoothedValid)
        return XN_STATUS_OK;
    const Frame3& f = u->smoothed.orientation[std::size_t(joint)];
    // Row-major with the frame's axes as columns.
    XnFloat m[9] = {f.x.x, f.y.x, f.z.x, f.x.y, f.y.y, f.z.y, f.x.z, f.y.z, f.z.z};
    if (m_mirrored)
    {
        // Reflect x on both sides so the matrix stays a rotation.
        for (int i : {1, 2, 3, 6})
            m[i] = -m[i];
    }
    std::memcpy(out.orientation.elements, m, sizeof(m));
    out.fConfidence = confidence(*u, joint);
    return XN_STATUS_OK;
}

XnBool UserNode::IsTracking(XnUserID user)
{
    Lock lock(m_lock);
    const UserState* u = m_tracker.user(user);
    return u && u->tracking;
}

XnBool UserNode::IsCalibrated(XnUserID user)
{
    Lock lock(m_lock);
    const UserState* u = m_tracker.user(user);
    return u && u->calibration.has_value();
}

XnBool UserNode::IsCalibrating(XnUserID user)
{
    Lock lock(m_lock);
    const UserState* u = m_tracker.user(user);
    // A pending request already counts as calibrating.
    return u && (u->calibrating || u->calibrationRequested);
}

XnStatus UserNode::RequestCalibration(XnUserID user, XnBool force)
{
    Lock lock(m_lock);
    return statusOf(m_tracker.requestCalibration(user, force != FALSE), XN_STATUS_NO_MATCH);
}

XnStatus UserNode::AbortCalibration(XnUserID user)
{
    Lock lock(m_lock);
    return statusOf(m_tracker.abortCalibration(user), XN_STATUS_NO_MATCH);
}

XnStatus UserNode::SaveCalibrationDataToFile(XnUserID user, const XnChar* fileName)
{
    Lock lock(m_lock);
    if (fileName == nullptr)
        return XN_STATUS_NULL_INPUT_PTR;
    if (!m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    const auto data = m_tracker.calibrationOf(user);
    if (!data)
        return XN_STATUS_INVALID_OPERATION;
    return statusOf(saveCalibrationFile(fileName, *data), XN_STATUS_OS_FILE_WRITE_FAILED);
}

XnStatus UserNode::LoadCalibrationDataFromFile(XnUserID user, const XnChar* fileName)
{
    Lock lock(m_lock);
    if (fileName == nullptr)
        return XN_STATUS_NULL_INPUT_PTR;
    if (!m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    const auto data = loadCalibrationFile(fileName);
    if (!data)
        return fileExists(fileName) ? XnStatus(XN_STATUS_CORRUPT_FILE)
                                    : XnStatus(XN_STATUS_OS_FILE_NOT_FOUND);
    m_tracker.applyCalibration(user, *data);
    return XN_STATUS_OK;
}

XnStatus UserNode::SaveCalibrationData(XnUserID user, XnUInt32 slot)
{
    Lock lock(m_lock);
    if (!m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    const auto data = m_tracker.calibrationOf(user);
    if (!data)
        return XN_STATUS_INVALID_OPERATION;
    m_slots.save(slot, *data);
    return XN_STATUS_OK;
}

XnStatus UserNode::LoadCalibrationData(XnUserID user, XnUInt32 slot)
{
    Lock lock(m_lock);
    if (!m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    const auto data = m_slots.load(slot);
    // An empty slot reports no match.
    if (!data)
        return XN_STATUS_NO_MATCH;
    m_tracker.applyCalibration(user, *data);
    return XN_STATUS_OK;
}

XnStatus UserNode::ClearCalibrationData(XnUInt32 slot)
{
    Lock lock(m_lock);
    m_slots.clear(slot);
    return XN_STATUS_OK;
}

XnBool UserNode::IsCalibrationData(XnUInt32 slot)
{
    Lock lock(m_lock);
    return m_slots.has(slot);
}

XnStatus UserNode::StartTracking(XnUserID user)
{
    Lock lock(m_lock);
    if (!m_tracker.user(user))
        return XN_STATUS_NO_MATCH;
    // An unknown user gives NO_MATCH; a known user the tracker refuses gives INVALID_OPERATION.
    return statusOf(m_tracker.startTracking(user), XN_STATUS_INVALID_OPERATION);
}

XnStatus UserNode::StopTracking(XnUserID user)
{
    Lock lock(m_lock);
    return statusOf(m_tracker.stopTracking(user), XN_STATUS_NO_MATCH);
}

XnStatus UserNode::Reset(XnUserID user)
{
    Lock lock(m_lock);
    return statusOf(m_tracker.reset(user), XN_STATUS_NO_MATCH);
}

XnBool UserNode::NeedPoseForCalibration()
{
    Lock lock(m_lock);
    return m_tracker.poseForCalibration();
}

XnStatus UserNode::GetCalibrationPose(XnChar* pose)
{
    if (pose == nullptr)
        return XN_STATUS_NULL_OUTPUT_PTR;
    // Copies the pose name, or an empty string when no pose is needed.
    std::strcpy(pose, NeedPoseForCalibration() ? kPsiPose : "");
    return XN_STATUS_OK;
}

XnStatus UserNode::SetSmoothing(XnFloat factor)
{
    Lock lock(m_lock);
    m_tracker.setSmoothing(factor);
    return XN_STATUS_OK;
}

XnStatus UserNode::RegisterCalibrationCallbacks(XnModuleCalibrationStart start, XnModuleCalibrationEnd end,
                                                void* cookie, XnCallbackHandle& handle)
{
    return m_calibrationPairListeners.add({start, end}, cookie, handle);
}

void UserNode::UnregisterCalibrationCallbacks(XnCallbackHandle handle)
{
    m_calibrationPairListeners.remove(handle);
}

XnStatus UserNode::RegisterToCalibrationInProgress(XnModuleCalibrationInProgress handler, void* cookie,
                                                   XnCallbackHandle& handle)
{
    return m_calibrationProgressListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromCalibrationInProgress(XnCallbackHandle handle)
{
    m_calibrationProgressListeners.remove(handle);
}

XnStatus UserNode::RegisterToCalibrationComplete(XnModuleCalibrationComplete handler, void* cookie,
                                                 XnCallbackHandle& handle)
{
    return m_calibrationCompleteListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromCalibrationComplete(XnCallbackHandle handle)
{
    m_calibrationCompleteListeners.remove(handle);
}

XnStatus UserNode::RegisterToCalibrationStart(XnModuleCalibrationStart handler, void* cookie,
                                              XnCallbackHandle& handle)
{
    return m_calibrationStartListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromCalibrationStart(XnCallbackHandle handle)
{
    m_calibrationStartListeners.remove(handle);
}

XnStatus UserNode::GetAvailablePoses(XnChar** poses, XnUInt32& count)
{
    // Passes the OpenNI maximum name length as the size of each of the caller's buffers.
    return GetAllAvailablePoses(poses, XN_MAX_NAME_LENGTH, count);
}

XnStatus UserNode::GetAllAvailablePoses(XnChar** poses, XnUInt32 nameLength, XnUInt32& count)
{
    if (count < 1)
        return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
    // The buffer must hold the name plus its terminator. Only the single pose kPsiPose is offered.
    if (poses == nullptr || poses[0] == nullptr || nameLength <= std::strlen(kPsiPose))
        return XN_STATUS_NULL_OUTPUT_PTR;
    std::strcpy(poses[0], kPsiPose);
    count = 1;
    return XN_STATUS_OK;
}

XnStatus UserNode::StartPoseDetection(const XnChar* pose, XnUserID user)
{
    // Any name other than kPsiPose, or null, is no match, checked before the lock is taken.
    if (pose == nullptr || std::strcmp(pose, kPsiPose) != 0)
        return XN_STATUS_NO_MATCH;
    Lock lock(m_lock);
    return statusOf(m_tracker.startPoseDetection(user), XN_STATUS_NO_MATCH);
}

XnStatus UserNode::StopPoseDetection(XnUserID user)
{
    Lock lock(m_lock);
    return statusOf(m_tracker.stopPoseDetection(user), XN_STATUS_NO_MATCH);
}

XnStatus UserNode::StopSinglePoseDetection(XnUserID user, const XnChar* pose)
{
    if (pose == nullptr || std::strcmp(pose, kPsiPose) != 0)
        return XN_STATUS_NO_MATCH;
    // Delegates only after the name check; the lock is taken inside StopPoseDetection.
    return StopPoseDetection(user);
}

XnStatus UserNode::RegisterToPoseDetectionCallbacks(XnModulePoseDetectionCallback start,
                                                    XnModulePoseDetectionCallback end, void* cookie,
                                                    XnCallbackHandle& handle)
{
    return m_posePairListeners.add({start, end}, cookie, handle);
}

void UserNode::UnregisterFromPoseDetectionCallbacks(XnCallbackHandle handle)
{
    m_posePairListeners.remove(handle);
}

XnStatus UserNode::RegisterToPoseDetectionInProgress(XnModulePoseDetectionInProgressCallback handler,
                                                     void* cookie, XnCallbackHandle& handle)
{
    return m_poseProgressListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromPoseDetectionInProgress(XnCallbackHandle handle)
{
    m_poseProgressListeners.remove(handle);
}

XnStatus UserNode::RegisterToPoseDetected(XnModulePoseDetectionCallback handler, void* cookie,
                                          XnCallbackHandle& handle)
{
    return m_poseDetectedListeners.add(handler, cookie, handle);
}

XnStatus UserNode::RegisterToOutOfPose(XnModulePoseDetectionCallback handler, void* cookie,
                                       XnCallbackHandle& handle)
{
    return m_outOfPoseListeners.add(handler, cookie, handle);
}

void UserNode::UnregisterFromPoseDetected(XnCallbackHandle handle)
{
    m_poseDetectedListeners.remove(handle);
}

void UserNode::UnregisterFromOutOfPose(XnCallbackHandle handle)
{
    m_outOfPoseListeners.remove(handle);
}

} // namespace vsensor
