// userInfo: one visible user as the capture thread reads it each frame. Lists of it travel by
// value (QVector) to the skeleton solver, the streamer and the views through their SetUsers.
#pragma once

#include <cstdint>

struct userInfo
{
    int32_t id = 0;                             // also the user's label in the label map
    float centerOfMass[3] = {0, 0, 0};          // real-world millimetres
    float centerOfMassProjective[3] = {0, 0, 0}; // depth-image pixels x, y; z in millimetres
    bool tracking = false;
    bool calibrating = false; // only set while not tracking
};
