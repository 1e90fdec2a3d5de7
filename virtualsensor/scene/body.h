// A person built from simple solids: joint angles (the pose) give the joints of the
// tracker's skeleton by forward kinematics, and the joints give spheres to render.
// Pure value types and functions; safe from any thread.
#pragma once

#include "vec3.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vsensor
{

// Joint numbering follows the tracker's skeleton (1 head ... 24 right foot); slot 0 unused.
enum Joint : int
{
    kHead = 1,
    kNeck = 2,
    kTorso = 3,
    kWaist = 4,
    kLeftShoulder = 6,
    kLeftElbow = 7,
    kLeftHand = 9,
    kRightShoulder = 12,
    kRightElbow = 13,
    kRightHand = 15,
    kLeftHip = 17,
    kLeftKnee = 18,
    kLeftFoot = 20,
    kRightHip = 21,
    kRightKnee = 22,
    kRightFoot = 24,
};
constexpr int kJointSlots = 25;

// The joints the tracker reports (the waist is internal to the model).
constexpr std::array<int, 15> kTrackedJoints = {kHead,          kNeck,          kTorso,    kLeftShoulder, kLeftElbow,
                                                kLeftHand,      kRightShoulder, kRightElbow, kRightHand, kLeftHip,
                                                kLeftKnee,      kLeftFoot,      kRightHip, kRightKnee,    kRightFoot};

struct ArmAngles
{
    float raise = 0.2f;   // abduction from hanging down, radians (pi/2: horizontal, sideways)
    float forward = 0.0f; // swing towards the front
    float bend = 0.15f;   // elbow flexion
};

struct LegAngles
{
    float swing = 0.0f; // hip flexion, forward positive
    float bend = 0.0f;  // knee flexion
};

// Left and right are the person's own. At yaw 0 the person faces the sensor, so their
// left side is at +x.
struct BodyPose
{
    Vec3 position; // hip centre on the floor plan (x, z); y is found from the feet
    float yaw = 0;
    float lean = 0;
    ArmAngles leftArm, rightArm;
    LegAngles leftLeg, rightLeg;
};

struct Skeleton
{
    std::array<Vec3, kJointSlots> position{};
    std::array<Frame3, kJointSlots> orientation{};
};

enum class BodyPart : std::uint8_t
{
    Skin = 1,
    Shirt,
    Trousers,
    Shoes
};

struct Sphere
{
    Vec3 centre;
    float radius = 0;
    BodyPart part = BodyPart::Skin;
};

// Joints of a person of the given size (1 = 1.75 m) in the given pose; the feet rest on the floor.
Skeleton solveSkeleton(const BodyPose& pose, float scale);

// The person's solids for that skeleton, appended to spheres.
void bodySpheres(const Skeleton& skeleton, float scale, std::vector<Sphere>& spheres);

// True while both arms are held in the calibration pose "Psi" (upper arms out, forearms up).
bool isPsiPose(const Skeleton& skeleton);

constexpr float kFloorHeight = -900; // the floor plane, y in mm

} // namespace vsensor
