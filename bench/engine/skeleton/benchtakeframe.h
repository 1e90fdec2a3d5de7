// The skeleton of a take's frame i in the benches: every joint moves a little from frame to
// frame, so the motion lines have the lengths a real take's have.
#pragma once

#include "core/skeletondata.h"

inline skeletonData BenchTakeFrame(int i)
{
    skeletonData data = InitialSkeletonData();
    for (int s = 0; s < SKELETON_SLOTS; ++s)
        data.joints[s].localPosition =
            vec3{float(i % 997) * 0.37f, 930.0f + float(s), -2100.5f + float(i % 13)};
    return data;
}
