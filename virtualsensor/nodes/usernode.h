// The virtual user generator with the "User::Skeleton" and "User::PoseDetection"
// capabilities, built on a depth node (ours when live, the recorded one in playback).
// Threads: OpenNI calls everything on the client's thread; UpdateData advances the tracker
// to the depth node's frame, renders the label map and fires the events there, so every
// callback runs inside the client's wait-and-update call. m_lock (recursive: callbacks call
// back in) guards all state and is held while firing, so firing never overlaps a stop or
// the node's destruction. Lock order: m_lock, then a listener list's own lock or the
// renderers' lock (sharedviews.h).
#pragma once

#include "../gate/settings.h"
#include "../scene/sharedviews.h"
#include "../tracker/usertracker.h"
#include "listeners.h"

#include <XnModuleCppInterface.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vsensor
{

class DepthNode;

class UserNode : public virtual xn::ModuleUserGenerator,
                 public xn::ModuleSkeletonInterface,
                 public xn::ModulePoseDetectionInteface
{
  public:
    // Live, the people of the depth node's scenario; in playback, of the scenario the recording
    // names, at the scene frame each recorded frame carries (nobody without them).
    UserNode(XnNodeHandle depth, const Settings& settings);
    ~UserNode() override;

    XnBool IsCapabilitySupported(const XnChar* capability) override;

    // Generator
    XnStatus StartGenerating() override;
    XnBool IsGenerating() override;
    void StopGenerating() override;
    XnStatus RegisterToGenerationRunningChange(XnModuleStateChangedHandler handler, void* cookie,
                                               XnCallbackHandle& handle) override;
    void UnregisterFromGenerationRunningChange(XnCallbackHandle handle) override;
    XnStatus RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* cookie,
                                        XnCallbackHandle& handle) override;
    void UnregisterFromNewDataAvailable(XnCallbackHandle handle) override;
    XnBool IsNewDataAvailable(XnUInt64& timestamp) override;
    XnStatus UpdateData() override;
    XnUInt32 GetDataSize() override { return 0; }
    XnUInt64 GetTimestamp() override;
    XnUInt32 GetFrameID() override;

    // User generator
    XnUInt16 GetNumberOfUsers() override;
    XnStatus GetUsers(XnUserID* users, XnUInt16& count) override;
    XnStatus GetCoM(XnUserID user, XnPoint3D& com) override;
    XnStatus GetUserPixels(XnUserID user, XnSceneMetaData* scene) override;
    XnStatus RegisterUserCallbacks(XnModuleUserHandler newUser, XnModuleUserHandler lostUser, void* cookie,
                                   XnCallbackHandle& handle) override;
    void UnregisterUserCallbacks(XnCallbackHandle handle) override;
    xn::ModuleSkeletonInterface* GetSkeletonInterface() override { return this; }
    xn::ModulePoseDetectionInteface* GetPoseDetectionInteface() override { return this; }
    XnStatus RegisterToUserExit(XnModuleUserHandler handler, void* cookie, XnCallbackHandle& handle) override;
    void UnregisterFromUserExit(XnCallbackHandle handle) override;
    XnStatus RegisterToUserReEnter(XnModuleUserHandler handler, void* cookie,
                                   XnCallbackHandle& handle) override;
    void UnregisterFromUserReEnter(XnCallbackHandle handle) override;

    // Skeleton
    XnBool IsJointAvailable(XnSkeletonJoint joint) override;
    XnBool IsProfileAvailable(XnSkeletonProfile profile) override;
    XnStatus SetSkeletonProfile(XnSkeletonProfile profile) override;
    XnStatus SetJointActive(XnSkeletonJoint joint, XnBool state) override;
    XnBool IsJointActive(XnSkeletonJoint joint) override;
    XnStatus RegisterToJointConfigurationChange(XnModuleStateChangedHandler handler, void* cookie,
                                                XnCallbackHandle& handle) override;
    void UnregisterFromJointConfigurationChange(XnCallbackHandle handle) override;
    XnStatus EnumerateActiveJoints(XnSkeletonJoint* joints, XnUInt16& count) override;
    XnStatus GetSkeletonJoint(XnUserID user, XnSkeletonJoint joint,
                              XnSkeletonJointTransformation& out) override;
    XnStatus GetSkeletonJointPosition(XnUserID user, XnSkeletonJoint joint,
                                      XnSkeletonJointPosition& out) override;
    XnStatus GetSkeletonJointOrientation(XnUserID user, XnSkeletonJoint joint,
                                         XnSkeletonJointOrientation& out) override;
    XnBool IsTracking(XnUserID user) override;
    XnBool IsCalibrated(XnUserID user) override;
    XnBool IsCalibrating(XnUserID user) override;
    XnStatus RequestCalibration(XnUserID user, XnBool force) override;
    XnStatus AbortCalibration(XnUserID user) override;
    XnStatus SaveCalibrationDataToFile(XnUserID user, const XnChar* fileName) override;
    XnStatus LoadCalibrationDataFromFile(XnUserID user, const XnChar* fileName) override;
    XnStatus SaveCalibrationData(XnUserID user, XnUInt32 slot) override;
    XnStatus LoadCalibrationData(XnUserID user, XnUInt32 slot) override;
    XnStatus ClearCalibrationData(XnUInt32 slot) override;
    XnBool IsCalibrationData(XnUInt32 slot) override;
    XnStatus StartTracking(XnUserID user) override;
    XnStatus StopTracking(XnUserID user) override;
    XnStatus Reset(XnUserID user) override;
    XnBool NeedPoseForCalibration() override;
    XnStatus GetCalibrationPose(XnChar* pose) override;
    XnStatus SetSmoothing(XnFloat factor) override;
    XnStatus RegisterCalibrationCallbacks(XnModuleCalibrationStart start, XnModuleCalibrationEnd end,
                                          void* cookie, XnCallbackHandle& handle) override;
    void UnregisterCalibrationCallbacks(XnCallbackHandle handle) override;
    XnStatus RegisterToCalibrationInProgress(XnModuleCalibrationInProgress handler, void* cookie,
                                             XnCallbackHandle& handle) override;
    void UnregisterFromCalibrationInProgress(XnCallbackHandle handle) override;
    XnStatus RegisterToCalibrationComplete(XnModuleCalibrationComplete handler, void* cookie,
                                           XnCallbackHandle& handle) override;
    void UnregisterFromCalibrationComplete(XnCallbackHandle handle) override;
    XnStatus RegisterToCalibrationStart(XnModuleCalibrationStart handler, void* cookie,
                                        XnCallbackHandle& handle) override;
    void UnregisterFromCalibrationStart(XnCallbackHandle handle) override;

    // Pose detection
    XnUInt32 GetNumberOfPoses() override { return 1; }
    XnStatus GetAvailablePoses(XnChar** poses, XnUInt32& count) override;
    XnStatus GetAllAvailablePoses(XnChar** poses, XnUInt32 nameLength, XnUInt32& count) override;
    XnStatus StartPoseDetection(const XnChar* pose, XnUserID user) override;
    XnStatus StopPoseDetection(XnUserID user) override;
    XnStatus StopSinglePoseDetection(XnUserID user, const XnChar* pose) override;
    XnStatus RegisterToPoseDetectionCallbacks(XnModulePoseDetectionCallback start,
                                              XnModulePoseDetectionCallback end, void* cookie,
                                              XnCallbackHandle& handle) override;
    void UnregisterFromPoseDetectionCallbacks(XnCallbackHandle handle) override;
    XnStatus RegisterToPoseDetectionInProgress(XnModulePoseDetectionInProgressCallback handler, void* cookie,
                                               XnCallbackHandle& handle) override;
    void UnregisterFromPoseDetectionInProgress(XnCallbackHandle handle) override;
    XnStatus RegisterToPoseDetected(XnModulePoseDetectionCallback handler, void* cookie,
                                    XnCallbackHandle& handle) override;
    XnStatus RegisterToOutOfPose(XnModulePoseDetectionCallback handler, void* cookie,
                                 XnCallbackHandle& handle) override;
    void UnregisterFromPoseDetected(XnCallbackHandle handle) override;
    void UnregisterFromOutOfPose(XnCallbackHandle handle) override;

  private:
    struct UserPair
    {
        XnModuleUserHandler newUser, lostUser;
    };
    struct CalibrationPair
    {
        XnModuleCalibrationStart start;
        XnModuleCalibrationEnd end;
    };
    struct PosePair
    {
        XnModulePoseDetectionCallback start, end;
    };

    // The scene frame of the depth node's new frame, or nothing when it carries none.
    std::optional<std::int64_t> sceneFrame();
    void loseEveryone();
    void showNobody(); // no users, empty labels
    void renderLabels(std::uint64_t n, bool registered, bool mirrored);
    void fire(const TrackerEvent& e);
    void fireAll(); // fires m_events
    // The reported joint in the depth map's real-world frame (camera offset, mirroring applied).
    Vec3 reported(Vec3 world) const;
    float confidence(const UserState& u, int joint) const;

    mutable std::recursive_mutex m_lock;        // see the header comment
    XnNodeHandle m_depth;                       // needed node: OpenNI keeps it alive while we exist
    DepthNode* m_live;                          // the depth node when it is a live one of ours
    bool m_hasScene = false;                    // live, or the recording names our scenario
    bool m_frozen = false;                      // the recording's scene frame stood still
    std::optional<std::int64_t> m_lastRecorded; // scene frame of the last recorded frame
    std::int64_t m_firstRecorded = 0;
    UserTracker m_tracker;
    CalibrationSlots m_slots;
    std::unique_ptr<SharedViews> m_ownViews; // when the depth node is not a live one of ours
    SharedViews* m_views = nullptr;          // the live depth node's device's, else m_ownViews
    std::vector<std::uint16_t> m_depthMap;   // unmirrored, for occlusion tests
    std::vector<std::uint8_t> m_actorLabels; // unmirrored
    std::vector<XnLabel> m_labels;           // the map handed out, all users
    std::vector<XnLabel> m_singleLabels;     // the map handed out for one user
    std::map<UserId, Vec3> m_com;
    bool m_generating = false;
    bool m_registered = false, m_mirrored = false;
    XnUInt32 m_depthFrameId = 0;
    XnUInt64 m_timestamp = 0;
    std::array<bool, 25> m_activeJoints{};
    std::vector<TrackerEvent> m_events;

    StateListeners m_generationListeners, m_newDataListeners, m_jointConfigListeners;
    ListenerList<UserPair> m_userListeners;
    ListenerList<XnModuleUserHandler> m_exitListeners, m_reEnterListeners;
    ListenerList<CalibrationPair> m_calibrationPairListeners;
    ListenerList<XnModuleCalibrationStart> m_calibrationStartListeners;
    ListenerList<XnModuleCalibrationInProgress> m_calibrationProgressListeners;
    ListenerList<XnModuleCalibrationComplete> m_calibrationCompleteListeners;
    ListenerList<PosePair> m_posePairListeners;
    ListenerList<XnModulePoseDetectionInProgressCallback> m_poseProgressListeners;
    ListenerList<XnModulePoseDetectionCallback> m_poseDetectedListeners, m_outOfPoseListeners;
};

} // namespace vsensor
