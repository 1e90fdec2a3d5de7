// Parent-relative poses of the 18-joint tree and the one-off measurement of the BVH bone offsets,
// both on the solver's working record. Plain functions; the solver calls them on the capture
// thread under its skeletonMutex.
#pragma once

#include "core/skeletondata.h"

// Writes localPosition and localRotation of every joint whose gating confidence (that of its
// mirror slot) is above the threshold; the wrist rows only when the wrists are on. Clears
// localsPending.
void ComputeLocalTransforms(skeletonData& data, bool wristsOn, float confidenceThreshold);

// Measures bvhOffset of 16 slots and hipHeight from this frame's local transforms. Returns true
// when the result passed its checks (the caller then clears its offsetsPending); false when a
// tested joint has not been seen yet or an offset is implausible.
bool CalculateBVHOffsets(skeletonData& data, bool wristsOn, float confidenceThreshold);
