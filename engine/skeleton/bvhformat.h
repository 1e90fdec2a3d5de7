// Text of a BVH take: the fixed 18-joint hierarchy in four naming presets (114 header lines) and
// one motion line per frame, built from the solver's working record. Pure functions, any thread;
// every number is written in the C locale whatever the user's locale.
#pragma once

#include <string>

#include "core/skeletondata.h"

constexpr int BVH_HEADER_LINES = 114;
constexpr int BVH_JOINTS = 18;

// The frame-count line as the header writes it; the finished file puts the real count there.
extern const char* const BVHFramesPlaceholder; // "Frames:\t1"

// Name of joint j (0 to 17, depth-first order) in preset bvhType; any preset but 1, 2 and 3
// gives the names of preset 0.
const char* BVHJointName(int joint, int bvhType);

// The 114 header lines, each ending in a line feed, with "Frames:\t1" as the frame count.
std::string BVHHeaderText(const skeletonData& data, int bvhType, bool writePositions);

// One motion line without its line end: 18 channel groups, each followed by a space. The hand
// joints take their motion from the wrist slots when useWrists is set.
std::string BVHMotionLine(const skeletonData& data, bool writePositions, bool useWrists);

// Degrees in, degrees out: the static X-Y-Z angles of M = Rz(c) Ry(b) Rx(a) re-expressed as the
// angles of M = Rz(z) Rx(x) Ry(y), the rotation a reader of "Zrotation Xrotation Yrotation" builds.
void ConvertEuler(float a, float b, float c, float& x, float& y, float& z);

// Rotation channels (degrees, BVH order meaning) of a slot's localRotation.
void GetBVHRotation(const skeletonData& data, int slot, float& x, float& y, float& z);

// Position channels (centimetres) of a slot's localPosition; the root adds the hip height to y.
vec3 GetBVHPosition(const skeletonData& data, int slot);
