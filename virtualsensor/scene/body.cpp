/*
 * Poses a synthetic person and turns the pose into collision spheres. solveSkeleton builds joint
 * positions in a body space from BodyPose angles and fixed bone lengths scaled by s. It stands the
 * body on the floor, turns it by the yaw frame, and gives each joint an orientation frame.
 * bodySpheres then covers the resulting skeleton with overlapping spheres tagged by BodyPart, and
 * isPsiPose tests the arm layout on the same positions.
 */
#include "body.h"

#include <algorithm>
#include <cmath>

namespace vsensor
{
namespace
{

// Frame whose x axis is along the bone, completed with the body's own back axis.
Frame3 armFrame(Vec3 along, const Frame3& body)
{
    Frame3 f;
    f.x = normalized(along);
    // If the bone runs along the body's back axis, the cross product nearly vanishes, so the
    // body's y axis stands in to keep the frame defined.
    Vec3 y = cross(body.z, f.x);
    if (length(y) < 1e-3f)
        y = body.y;
    f.y = normalized(y);
    f.z = cross(f.x, f.y);
    return f;
}

// Frame whose y axis is along the bone.
Frame3 legFrame(Vec3 along, const Frame3& body)
{
    Frame3 f;
    f.y = normalized(along);
    // Same fallback as armFrame: a bone along the body's z axis falls back to the body's x axis.
    Vec3 x = cross(f.y, body.z);
    if (length(x) < 1e-3f)
        x = body.x;
    f.x = normalized(x);
    f.z = cross(f.x, f.y);
    return f;
}

struct Limb
{
    Vec3 upper, lower; // unit directions in body space
};

Limb armDirections(const ArmAngles& a, float side)
{
    const Vec3 out{side, 0, 0}, down{0, -1, 0}, front{0, 0, -1};
    // With raise 0 the arm hangs straight down, and with raise π/2 it points out to the side. The
    // forward angle then tilts that direction toward the front (−z).
    Vec3 upper = out * std::sin(a.raise) + down * std::cos(a.raise);
    upper = upper * std::cos(a.forward) + front * std::sin(a.forward);
    upper = normalized(upper);
    // The elbow bends upwards when it can, forwards when the arm hangs straight.
    const Vec3 up{0, 1, 0};
    // This is the part of "up" perpendicular to the upper arm. Its length is the sine of the angle
    // to vertical, so below 0.3 the arm is within about 17° of straight up or down.
    Vec3 bendDir = up - upper * dot(up, upper);
    if (length(bendDir) < 0.3f)
        bendDir = front - upper * dot(front, upper);
    bendDir = normalized(bendDir);
    // The bend rotates the forearm from the upper-arm direction toward bendDir, so a bend of 0
    // gives a straight arm.
    return {upper, normalized(upper * std::cos(a.bend) + bendDir * std::sin(a.bend))};
}

Limb legDirections(const LegAngles& l)
{
    const Vec3 down{0, -1, 0}, front{0, 0, -1};
    // The shin uses swing − bend so the knee folds backwards: with swing 0 and bend π/2, the lower
    // direction is (0,0,1), toward the back.
    return {normalized(down * std::cos(l.swing) + front * std::sin(l.swing)),
            normalized(down * std::cos(l.swing - l.bend) + front * std::sin(l.swing - l.bend))};
}

} // namespace

Skeleton solveSkeleton(const BodyPose& pose, float s)
{
    // Body space: x to the person's left, y up, z to their back; origin at the hip centre.
    std::array<Vec3, kJointSlots> local{};
    // A positive lean tips the spine toward the front (−z), and the torso, neck and head all lie
    // on this one line.
    const Vec3 spine{0, std::cos(pose.lean), std::sin(pose.lean) * -1.0f};
    local[kWaist] = {};
    local[kTorso] = spine * (250 * s);
    local[kNeck] = spine * (480 * s);
    local[kHead] = local[kNeck] + spine * (190 * s);
    const Vec3 shoulderLine = local[kNeck] - spine * (40 * s);
    local[kLeftShoulder] = shoulderLine + Vec3{180 * s, 0, 0};
    local[kRightShoulder] = shoulderLine + Vec3{-180 * s, 0, 0};
    local[kLeftHip] = {100 * s, 0, 0};
    local[kRightHip] = {-100 * s, 0, 0};

    const Limb la = armDirections(pose.leftArm, 1), ra = armDirections(pose.rightArm, -1);
    local[kLeftElbow] = local[kLeftShoulder] + la.upper * (290 * s);
    local[kLeftHand] = local[kLeftElbow] + la.lower * (270 * s);
    local[kRightElbow] = local[kRightShoulder] + ra.upper * (290 * s);
    local[kRightHand] = local[kRightElbow] + ra.lower * (270 * s);

    const Limb ll = legDirections(pose.leftLeg), rl = legDirections(pose.rightLeg);
    local[kLeftKnee] = local[kLeftHip] + ll.upper * (440 * s);
    local[kLeftFoot] = local[kLeftKnee] + ll.lower * (420 * s);
    local[kRightKnee] = local[kRightHip] + rl.upper * (440 * s);
    local[kRightFoot] = local[kRightKnee] + rl.lower * (420 * s);

    // Stand on the floor: the lower foot (ankle) sits 70 mm above it.
    const float lowest = std::min(local[kLeftFoot].y, local[kRightFoot].y);
    const Frame3 body = yawFrame(pose.yaw);
    // With straight legs both feet sit at y = −860s, so origin.y = kFloorHeight + 930s, which puts
    // the hip centre 930s above the floor.
    const Vec3 origin{pose.position.x, kFloorHeight + 70 * s - lowest, pose.position.z};

    Skeleton sk;
    // Slot 0 is never assigned here and keeps its default value.
    for (int j = 1; j < kJointSlots; ++j)
        sk.position[j] = origin + toWorld(body, local[j]);

    Frame3 trunk;
    trunk.x = body.x;
    trunk.y = toWorld(body, spine);
    trunk.z = cross(trunk.x, trunk.y);
    for (int j : {kHead, kNeck, kTorso, kWaist})
        sk.orientation[j] = trunk;
    sk.orientation[kLeftShoulder] = armFrame(toWorld(body, la.upper), body);
    sk.orientation[kLeftElbow] = armFrame(toWorld(body, la.lower), body);
    sk.orientation[kLeftHand] = sk.orientation[kLeftElbow];
    // Right-side bone directions are negated so that their frames mirror the left side's. The leg
    // directions are negated so that y points from the foot up toward the hip.
    sk.orientation[kRightShoulder] = armFrame(toWorld(body, ra.upper) * -1.0f, body);
    sk.orientation[kRightElbow] = armFrame(toWorld(body, ra.lower) * -1.0f, body);
    sk.orientation[kRightHand] = sk.orientation[kRightElbow];
    sk.orientation[kLeftHip] = legFrame(toWorld(body, ll.upper) * -1.0f, body);
    sk.orientation[kLeftKnee] = legFrame(toWorld(body, ll.lower) * -1.0f, body);
    sk.orientation[kLeftFoot] = sk.orientation[kLeftKnee];
    sk.orientation[kRightHip] = legFrame(toWorld(body, rl.upper) * -1.0f, body);
    sk.orientation[kRightKnee] = legFrame(toWorld(body, rl.lower) * -1.0f, body);
    sk.orientation[kRightFoot] = sk.orientation[kRightKnee];
    return sk;
}

namespace
{

void capsule(Vec3 a, Vec3 b, float ra, float rb, BodyPart part, std::vector<Sphere>& out)
{
    const float len = length(b - a);
    // A step of 0.8 times the smaller radius makes neighbouring spheres overlap. For example, a
    // 290-long bone with radii 55 and 45 gives step 36, n = 9 and ten spheres. A zero-length bone
    // still yields two spheres.
    const float step = 0.8f * std::min(ra, rb);
    const int n = std::max(1, int(std::ceil(len / step)));
    for (int i = 0; i <= n; ++i)
    {
        const float t = float(i) / float(n);
        out.push_back({lerp(a, b, t), ra + (rb - ra) * t, part});
    }
}

} // namespace

void bodySpheres(const Skeleton& k, float s, std::vector<Sphere>& out)
{
    const auto& p = k.position;
    out.push_back({p[kHead], 105 * s, BodyPart::Skin});
    capsule(p[kNeck], p[kHead], 50 * s, 50 * s, BodyPart::Skin, out);
    capsule(lerp(p[kWaist], p[kTorso], 0.2f), lerp(p[kTorso], p[kNeck], 0.6f), 145 * s, 150 * s, BodyPart::Shirt,
            out);
    capsule(p[kLeftShoulder], p[kRightShoulder], 70 * s, 70 * s, BodyPart::Shirt, out);
    capsule(p[kLeftHip], p[kRightHip], 95 * s, 95 * s, BodyPart::Trousers, out);
    for (auto [sh, el, ha] : {std::array<int, 3>{kLeftShoulder, kLeftElbow, kLeftHand},
                              std::array<int, 3>{kRightShoulder, kRightElbow, kRightHand}})
    {
        capsule(p[sh], p[el], 55 * s, 45 * s, BodyPart::Shirt, out);
        // The forearm stops at 80% of the way to the hand, where the hand sphere takes over.
        capsule(p[el], lerp(p[el], p[ha], 0.8f), 42 * s, 35 * s, BodyPart::Skin, out);
        out.push_back({p[ha], 48 * s, BodyPart::Skin});
    }
    for (auto [hi, kn, fo] : {std::array<int, 3>{kLeftHip, kLeftKnee, kLeftFoot},
                              std::array<int, 3>{kRightHip, kRightKnee, kRightFoot}})
    {
        capsule(p[hi], p[kn], 80 * s, 60 * s, BodyPart::Trousers, out);
        capsule(p[kn], p[fo], 58 * s, 48 * s, BodyPart::Trousers, out);
        // The shoe capsule reaches 150s forward and 40s down in the trunk's frame, so the feet
        // point where the torso faces.
        capsule(p[fo], p[fo] + toWorld(k.orientation[kWaist], Vec3{0, -40 * s, -150 * s}), 45 * s, 45 * s,
                BodyPart::Shoes, out);
    }
}

bool isPsiPose(const Skeleton& k)
{
    const auto& p = k.position;
    for (auto [sh, el, ha] : {std::array<int, 3>{kLeftShoulder, kLeftElbow, kLeftHand},
                              std::array<int, 3>{kRightShoulder, kRightElbow, kRightHand}})
    {
        const Vec3 upper = normalized(p[el] - p[sh]), lower = normalized(p[ha] - p[el]);
        // Each arm must have its upper arm near horizontal (|y| ≤ 0.4) and its forearm pointing up
        // (y ≥ 0.75). The hand must also be at least 150 above the shoulder, a margin that is not
        // scaled by s.
        if (std::fabs(upper.y) > 0.4f || lower.y < 0.75f || p[ha].y < p[sh].y + 150)
            return false;
    }
    return true;
}

} // namespace vsensor
