// userInfo: one visible user of the current frame, rebuilt by the capture thread every frame
// and passed by value (QVector) to the skeleton solver, the streamer and the views.
#pragma once

#include <cstdint>

#include <QVector>

struct userInfo
{
    int32_t id = 0;                          // also the user's label in the label map
    float centerOfMass[3] = {0, 0, 0};       // real-world millimetres
    float centerOfMassProjective[3] = {0, 0, 0}; // pixels of the depth image, z in millimetres
    bool tracking = false;
    bool calibrating = false; // only set when not tracking
};

using userList = QVector<userInfo>;
