// The skeleton solver: once per frame, on the capture thread, turns the tracker's joints of the
// first tracked user into the 24-slot skeleton record (hips centre, optional wrist estimates from
// the point cloud, optional double-exponential smoothing, bone orientations, BVH offsets, local
// transforms), and records BVH takes from it. skeletonMutex guards the joint update, the user
// list, the generator handle and the point buffer pointer (handed over by the point-cloud thread).
// The capture thread may hold its frameMutex while calling in, never the reverse.
// Lock order: frameMutex (caller) -> skeletonMutex -> the recorder's takeMutex.
#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>
#include <string>

#include "core/skeletondata.h"
#include "core/userinfo.h"
#include "skeleton/bvhrecorder.h"
#include "skeleton/skeletonjointsource.h"

class skeletonProcessor
{
  public:
    skeletonProcessor();

    // Settings, plain stores from the GUI thread, read where a pass uses them.
    std::atomic<bool> doWrists{false};
    std::atomic<double> smoothingFactor{0.0}; // 0 = off
    std::atomic<float> wristEstimateRatio{0.8f};
    std::atomic<float> wristSearchRadius{0.1f}; // metres
    std::atomic<int> bvhType{0};                // joint-naming preset, read when a take's header is written
    const float confidenceThreshold = 0.5f;

    // Capture thread, before the first Update: where the joints are read (not owned).
    void SetJointSource(skeletonJointSource* source);
    // Capture thread, every frame before Update.
    void SetUserGenerator(XnNodeHandle generator);
    void SetUsers(const QVector<userInfo>& list);
    // Capture thread: a calibration has just completed, measure the BVH offsets.
    void RequestBVHOffsets();
    // Point-cloud thread: the buffer (metres) the wrist search reads; it must stay unchanged
    // until the next hand-over.
    void SetPoints(const vec3* buffer, int count);

    // One solver pass for the tracker's user id; pointCloudOn is this frame's point-cloud switch.
    void Update(XnUserID user, bool pointCloudOn);

    // Copies taken under skeletonMutex.
    skeletonData GetSkeletonData() const;
    vec3 GetWristLeftEstimate() const;
    vec3 GetWristRightEstimate() const;
    bool OffsetsPending() const;

    // BVH takes: StartBVH and WriteBVHFrame on the capture thread, EndBVH and FinishBVH on the
    // GUI thread; WatchTakes on any thread.
    void StartBVH(const QString& folder, bool writePositions);
    bvhFrame WriteBVHFrame(bool pointCloudOn);
    void EndBVH() { recorder.EndBVH(); }
    bool FinishBVH();
    void WatchTakes(const QString& folder) { recorder.WatchFolder(folder); }
    // The finisher of the takes left in the watched folder (any thread).
    takeFinisher& TakeFinisher() { return recorder.Finisher(); }
    int TakeCounter() const { return recorder.TakeCounter(); }
    void ReadTakeFolderAgain() { recorder.ReadFolderAgain(); }

    // One smoothing step of one vector: returns the forecast, updates s1 and s2.
    static vec3 DoubleExpSmooth(const vec3& x, vec3& s1, vec3& s2, float alpha, float m);

  private:
    struct smoothingPair
    {
        vec3 s1, s2;
    };

    // The private steps run with skeletonMutex held.
    bool GetJointPosition(XnUserID user, XnSkeletonJoint joint, vec3& position, float& confidence);
    vec3 EstimateWrist(const vec3& centre, float radius, float& confidence) const;
    void SmoothJoints();
    void ComputeGlobalRotations(bool wristsOn);
    // The offsets file in the working folder (BVHOffsetsFile); each clears its calibration flag
    // on success. Retried every frame until then, a failure is said once, and again only when
    // what it says changes.
    bool SaveBVHOffsets();
    bool LoadBVHOffsets();

    mutable std::mutex skeletonMutex;
    skeletonData data;
    smoothingPair smoothingState[SKELETON_SLOTS];
    vec3 wristLeftEstimate;
    vec3 wristRightEstimate;
    skeletonJointSource* jointSource = nullptr;
    XnNodeHandle userGenerator = nullptr;
    QVector<userInfo> users;
    bool offsetsPending = false;
    std::string saveFailure; // what the last save said, when it failed
    std::string loadFailure;
    const vec3* points = nullptr;
    int pointCount = 0;
    bvhRecorder recorder;
};
