// The tracker itself, through OpenNI's C calls on the user generator handle the capture thread
// hands over. Header-only and included only by the capture thread, so the solver library needs no
// OpenNI library at link time. The capture thread owns one and passes it to SetJointSource.
#pragma once

#include "skeleton/skeletonjointsource.h"

class openNIJointSource : public skeletonJointSource
{
  public:
    void GetJoint(XnNodeHandle generator, XnUserID user, XnSkeletonJoint joint,
                  XnSkeletonJointPosition& out) override
    {
        xnGetSkeletonJointPosition(generator, user, joint, &out);
    }
    bool IsCalibrating(XnNodeHandle generator, XnUserID user) override
    {
        return xnIsSkeletonCalibrating(generator, user) != 0;
    }
    bool IsTracking(XnNodeHandle generator, XnUserID user) override
    {
        return xnIsSkeletonTracking(generator, user) != 0;
    }
};
