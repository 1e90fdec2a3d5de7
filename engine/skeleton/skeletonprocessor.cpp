/*
 * Turns each tracker reading of one user into the solver's skeleton record. On each pass, Update
 * reads every tracked joint through the joint source, derives the waist and wrists, smooths the
 * positions, builds the global rotations, then loads, measures or saves the BVH offsets before
 * computing the local transforms and tracking state. Setters, getters, Update and WriteBVHFrame
 * all hold skeletonMutex, so a reader copies a record that no Update is halfway through. The
 * calibration flags are cleared only once the offsets file has been written or read, so each
 * Update retries until then.
 */
#include "skeleton/skeletonprocessor.h"

#include <cmath>
#include <cstdio>

#include "skeleton/bvhoffsetsfile.h"
#include "skeleton/calibrationflags.h"
#include "skeleton/localtransforms.h"

namespace
{
float Length(const vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

vec3 Rotated(const quat& q, const vec3& v)
{
    return RotateVector(QuatToMatrix4(q), v);
}
} // namespace

skeletonProcessor::skeletonProcessor() : data(InitialSkeletonData()) {}

void skeletonProcessor::SetJointSource(skeletonJointSource* source)
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    jointSource = source;
}

void skeletonProcessor::SetUserGenerator(XnNodeHandle generator)
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    userGenerator = generator;
}

void skeletonProcessor::SetUsers(const QVector<userInfo>& list)
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    users = list;
}

void skeletonProcessor::RequestBVHOffsets()
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    offsetsPending = true;
}

void skeletonProcessor::SetPoints(const vec3* buffer, int count)
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    points = buffer;
    // Only the pointer is kept, so the buffer has to stay valid while Update uses it. A null
    // buffer gets count 0, so EstimateWrist reads nothing.
    pointCount = buffer != nullptr ? count : 0;
}

skeletonData skeletonProcessor::GetSkeletonData() const
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    return data;
}

vec3 skeletonProcessor::GetWristLeftEstimate() const
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    return wristLeftEstimate;
}

vec3 skeletonProcessor::GetWristRightEstimate() const
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    return wristRightEstimate;
}

bool skeletonProcessor::OffsetsPending() const
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    return offsetsPending;
}

bool skeletonProcessor::GetJointPosition(XnUserID user, XnSkeletonJoint joint, vec3& position,
                                         float& confidence)
{
    // Update calls this with skeletonMutex held. Without a source, a generator or any user,
    // nothing is read, and Update leaves that slot's position and confidence as they were.
    if (jointSource == nullptr || userGenerator == nullptr || users.isEmpty())
        return false;
    XnSkeletonJointPosition reading{};
    jointSource->GetJoint(userGenerator, user, joint, reading);
    position = vec3{reading.position.X, reading.position.Y, reading.position.Z};
    confidence = reading.fConfidence;
    return true;
}

vec3 skeletonProcessor::EstimateWrist(const vec3& centre, float radius, float& confidence) const
{
    // The centre is scaled by 0.001 to the points' scale, where radius applies; the mean is scaled
    // back by 1000 at the end.
    const vec3 c = Scale(centre, 0.001f);
    vec3 sum;
    int count = 0;
    for (int i = 0; i < pointCount; ++i)
    {
        const vec3& p = points[i];
        // One-sided test first: most of the cloud lies far to one side.
        if (c.x - p.x > radius)
            continue;
        const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < radius)
        {
            sum.x += p.x;
            sum.y += p.y;
            sum.z += p.z;
            ++count;
        }
    }
    // 0 points give 0, 1 to 9 give 0.5, and 10 or more give 1.0.
    confidence = count == 0 ? 0.0f : (count < 10 ? 0.5f : 1.0f);
    // No point counted gives non-numbers; the zero confidence keeps them out of the skeleton.
    const float n = static_cast<float>(count);
    return Scale(vec3{sum.x / n, sum.y / n, sum.z / n}, 1000.0f);
}

vec3 skeletonProcessor::DoubleExpSmooth(const vec3& x, vec3& s1, vec3& s2, float alpha, float m)
{
    // a follows x, b follows a, and (2+k)a-(1+k)b corrects the lag m steps ahead. With alpha 0.5
    // and m 1, k is 1; from a zero state, x = 10 gives a = 5, b = 2.5 and out = 15 - 5 = 10.
    const float k = alpha * m / (1.0f - alpha);
    auto step = [&](float xv, float& a, float& b)
    {
        a = alpha * xv + (1.0f - alpha) * a;
        b = alpha * a + (1.0f - alpha) * b;
        return (2.0f + k) * a - (1.0f + k) * b;
    };
    vec3 out;
    out.x = step(x.x, s1.x, s2.x);
    out.y = step(x.y, s1.y, s2.y);
    out.z = step(x.z, s1.z, s2.z);
    return out;
}

void skeletonProcessor::SmoothJoints()
{
    // A factor of 0.25 gives alpha 0.75, so each new position weighs 75%. Every call advances
    // every slot's smoothingState.
    const float alpha = static_cast<float>(1.0 - smoothingFactor.load(std::memory_order_relaxed));
    for (int s = 0; s < SKELETON_SLOTS; ++s)
        data.joints[s].position =
            DoubleExpSmooth(data.joints[s].position, smoothingState[s].s1, smoothingState[s].s2, alpha, 1.0f);
}

void skeletonProcessor::ComputeGlobalRotations(bool wristsOn)
{
    skeletonJoint* j = data.joints;
    skeletonRotation* r = data.rotations;
    auto pos = [&](int slot) -> const vec3& { return j[slot].position; };
    auto frame = [&](int slot, int from, int to, const vec3& reference)
    { r[slot].globalRotation = FrameFromBones(pos(from), pos(to), reference, 6); };

    // Each trunk frame runs along a bone, with its reference taken from the difference of one of
    // its joints and the right hip or shoulder.
    frame(SLOT_WAIST, SLOT_WAIST, SLOT_TORSO,
          NormalizedCopy(VectorDifference(pos(SLOT_WAIST), pos(SLOT_HIP_R))));
    frame(SLOT_TORSO, SLOT_TORSO, SLOT_NECK,
          NormalizedCopy(VectorDifference(pos(SLOT_TORSO), pos(SLOT_SHOULDER_R))));
    frame(SLOT_NECK, SLOT_NECK, SLOT_HEAD,
          NormalizedCopy(VectorDifference(pos(SLOT_NECK), pos(SLOT_SHOULDER_R))));
    frame(SLOT_HEAD, SLOT_NECK, SLOT_HEAD,
          NormalizedCopy(VectorDifference(pos(SLOT_HEAD), pos(SLOT_SHOULDER_R))));

    // Limb references: a point 20000 mm out along an axis of the parent's new frame, added to
    // the joint's position and taken as a direction as it stands.
    const vec3 up = Rotated(r[SLOT_TORSO].globalRotation, vec3{0, 20000, 0});
    // The left side adds the reference and the right subtracts it, so this needs the torso frame
    // built above.
    frame(SLOT_SHOULDER_L, SLOT_ELBOW_L, SLOT_SHOULDER_L,
          NormalizedCopy(VectorSum(pos(SLOT_SHOULDER_L), up)));
    frame(SLOT_SHOULDER_R, SLOT_ELBOW_R, SLOT_SHOULDER_R,
          NormalizedCopy(VectorDifference(pos(SLOT_SHOULDER_R), up)));

    // Taken from the shoulders' new frames, so these have to come after them; the right side uses
    // -x to mirror the left.
    const vec3 outL = Rotated(r[SLOT_SHOULDER_L].globalRotation, vec3{20000, 0, 0});
    const vec3 outR = Rotated(r[SLOT_SHOULDER_R].globalRotation, vec3{-20000, 0, 0});
    frame(SLOT_ELBOW_L, SLOT_HAND_L, SLOT_ELBOW_L, NormalizedCopy(VectorSum(pos(SLOT_ELBOW_L), outL)));
    frame(SLOT_ELBOW_R, SLOT_HAND_R, SLOT_ELBOW_R, NormalizedCopy(VectorDifference(pos(SLOT_ELBOW_R), outR)));

    if (wristsOn)
    {
        frame(SLOT_WRIST_L, SLOT_HAND_L, SLOT_WRIST_L,
              NormalizedCopy(VectorDifference(pos(SLOT_WRIST_L), outL)));
        frame(SLOT_WRIST_R, SLOT_HAND_R, SLOT_WRIST_R,
              NormalizedCopy(VectorDifference(pos(SLOT_WRIST_R), outR)));
    }
    else
    {
        // With the wrists off, each wrist takes its elbow's rotation; below, the hands copy the
        // wrists either way.
        r[SLOT_WRIST_L].globalRotation = r[SLOT_ELBOW_L].globalRotation;
        r[SLOT_WRIST_R].globalRotation = r[SLOT_ELBOW_R].globalRotation;
    }
    r[SLOT_HAND_L].globalRotation = r[SLOT_WRIST_L].globalRotation;
    r[SLOT_HAND_R].globalRotation = r[SLOT_WRIST_R].globalRotation;

    // All four leg frames share one reference, the unit difference of the hips; the feet then copy
    // the knees.
    const vec3 across = NormalizedCopy(VectorDifference(pos(SLOT_HIP_L), pos(SLOT_HIP_R)));
    frame(SLOT_HIP_L, SLOT_KNEE_L, SLOT_HIP_L, across);
    frame(SLOT_HIP_R, SLOT_KNEE_R, SLOT_HIP_R, across);
    frame(SLOT_KNEE_L, SLOT_FOOT_L, SLOT_KNEE_L, across);
    frame(SLOT_KNEE_R, SLOT_FOOT_R, SLOT_KNEE_R, across);
    r[SLOT_FOOT_L].globalRotation = r[SLOT_KNEE_L].globalRotation;
    r[SLOT_FOOT_R].globalRotation = r[SLOT_KNEE_R].globalRotation;
}

void skeletonProcessor::Update(XnUserID user, bool pointCloudOn)
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    // localsPending marks the locals as stale until ComputeLocalTransforms runs.
    data.updating = true;
    data.localsPending = true;

    // Each slot fed by a tracker joint (the slot table's trackerJoint; limbs land on the opposite
    // side), in slot order; the reads do not depend on each other.
    for (int slot = 0; slot < SKELETON_SLOTS; ++slot)
    {
        const skeletonSlotInfo& info = SkeletonSlot(slot);
        if (info.trackerJoint == 0)
            continue;
        vec3 p;
        float c = 0;
        if (!GetJointPosition(user, XnSkeletonJoint(info.trackerJoint), p, c))
            continue;
        // The confidence of a slot's position sits at its mirror slot: joint - 1 for the limbs, the
        // slot itself for the trunk (joint - 1 there would put the head's onto the hips centre's
        // and leave the head ungated forever, so the offsets could never be measured).
        data.confidence[info.mirrorSlot] = c;
        // A reading at or below the threshold keeps the slot's last position; z is negated.
        if (c > confidenceThreshold)
            data.joints[slot].position = vec3{p.x, p.y, -p.z};
    }

    // The waist becomes the hips' mean only when the confidences at 16 and 20 both pass. Its
    // confidence is their average, so 0.8 and 0.6 give 0.7.
    if (data.confidence[16] > confidenceThreshold && data.confidence[20] > confidenceThreshold)
    {
        data.joints[SLOT_WAIST].position =
            VectorMean(data.joints[SLOT_HIP_L].position, data.joints[SLOT_HIP_R].position, 2.0f);
        data.confidence[0] = (data.confidence[20] + data.confidence[16]) * 0.5f;
    }

    const bool wristsOn = pointCloudOn && doWrists.load(std::memory_order_relaxed);
    if (wristsOn)
    {
        const float ratio = wristEstimateRatio.load(std::memory_order_relaxed);
        const float radius = wristSearchRadius.load(std::memory_order_relaxed);
        auto estimate = [&](int elbow, int hand, int wrist, int confidenceIndex, vec3& centre)
        {
            const vec3& e = data.joints[elbow].position;
            const vec3& h = data.joints[hand].position;
            const float length = Length(VectorDifference(h, e));
            // The search centre lies length × ratio from the elbow along the unit direction of
            // hand and elbow: with a 250 forearm and a ratio of 0.8, it is 200 from the elbow.
            centre = VectorSum(e, Scale(UnitDirection(h, e), length * ratio));
            float c = 0;
            const vec3 found = EstimateWrist(centre, radius, c);
            // The confidence is stored even when it is too low; the wrist's position changes only
            // above the threshold.
            data.confidence[confidenceIndex] = c;
            if (c > confidenceThreshold)
                data.joints[wrist].position = found;
        };
        estimate(SLOT_ELBOW_L, SLOT_HAND_L, SLOT_WRIST_L, 13, wristLeftEstimate);
        estimate(SLOT_ELBOW_R, SLOT_HAND_R, SLOT_WRIST_R, 7, wristRightEstimate);
    }
    else
    {
        data.joints[SLOT_WRIST_L].position = data.joints[SLOT_HAND_L].position;
        data.joints[SLOT_WRIST_R].position = data.joints[SLOT_HAND_R].position;
    }

    if (smoothingFactor.load(std::memory_order_relaxed) > 0.0)
        SmoothJoints();

    // Built from the final, smoothed positions, before the offsets measurement derives locals from
    // them.
    ComputeGlobalRotations(wristsOn);

    // A reused calibration rereads the file on each Update until a read succeeds and clears the
    // flag.
    if (calibrationReused.load(std::memory_order_relaxed))
        LoadBVHOffsets();
    // Measured only while requested; it repeats on each Update until CalculateBVHOffsets passes
    // its checks.
    if (offsetsPending && CalculateBVHOffsets(data, wristsOn, confidenceThreshold))
        offsetsPending = false;
    // A stored calibration is saved only once no measurement is pending, and is retried on each
    // Update until the write succeeds.
    if (!offsetsPending && calibrationStored.load(std::memory_order_relaxed))
        SaveBVHOffsets();

    // Runs even when CalculateBVHOffsets has already computed the locals, so they always match
    // this frame's rotations and localsPending ends cleared.
    ComputeLocalTransforms(data, wristsOn, confidenceThreshold);

    const bool haveSource = jointSource != nullptr && userGenerator != nullptr;
    data.calibrating = haveSource && jointSource->IsCalibrating(userGenerator, user);
    data.tracking = haveSource && jointSource->IsTracking(userGenerator, user);
    data.userId = static_cast<int32_t>(user);
    data.updating = false;
}

namespace
{
// The operation's name and what it said, unless it failed just as the attempt before it.
void SayAttempt(const char* name, bool done, const std::string& lines, std::string& lastFailure)
{
    // A failure is printed only when its lines differ from the last failure's; a success always
    // prints and forgets the last failure. The sequence fail A, fail A, fail B, succeed, fail B
    // prints all but the second.
    if (done || lines != lastFailure)
    {
        std::printf("%s\n%s", name, lines.c_str());
        std::fflush(stdout);
    }
    lastFailure = done ? std::string() : lines;
}
} // namespace

bool skeletonProcessor::SaveBVHOffsets()
{
    std::string lines;
    const bool saved = WriteBVHOffsetsFile(BVHOffsetsFile, data, &lines);
    SayAttempt("SaveBVHOffsets", saved, lines, saveFailure);
    if (saved)
        calibrationStored.store(false, std::memory_order_relaxed);
    return saved;
}

bool skeletonProcessor::LoadBVHOffsets()
{
    std::string lines;
    const bool loaded = ReadBVHOffsetsFile(BVHOffsetsFile, data, &lines);
    SayAttempt("LoadBVHOffsets", loaded, lines, loadFailure);
    if (loaded)
        calibrationReused.store(false, std::memory_order_relaxed);
    return loaded;
}

void skeletonProcessor::StartBVH(const QString& folder, bool writePositions)
{
    recorder.StartBVH(folder, writePositions);
}

bvhFrame skeletonProcessor::WriteBVHFrame(bool pointCloudOn)
{
    std::lock_guard<std::mutex> lock(skeletonMutex);
    const bool wristsOn = pointCloudOn && doWrists.load(std::memory_order_relaxed);
    // Pending locals are computed first, with the same wrist rule as Update, so the frame uses the
    // current joints.
    if (data.localsPending)
        ComputeLocalTransforms(data, wristsOn, confidenceThreshold);
    return recorder.WriteFrame(data, bvhType.load(std::memory_order_relaxed), wristsOn);
}

bool skeletonProcessor::FinishBVH()
{
    return recorder.FinishBVH();
}
