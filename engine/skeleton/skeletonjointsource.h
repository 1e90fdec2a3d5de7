// Where the skeleton solver reads the tracker: the three user-generator calls of one pass behind a
// small interface, so tests feed known joints. The production source (jointsource.h)
// forwards to OpenNI's C calls. Called on the capture thread inside skeletonProcessor::Update.
#pragma once

#include <XnOpenNI.h>

class skeletonJointSource
{
  public:
    virtual ~skeletonJointSource() = default;
    // Position in millimetres (tracker space) and confidence of one joint; the status is ignored.
    virtual void GetJoint(XnNodeHandle generator, XnUserID user, XnSkeletonJoint joint,
                          XnSkeletonJointPosition& out) = 0;
    virtual bool IsCalibrating(XnNodeHandle generator, XnUserID user) = 0;
    virtual bool IsTracking(XnNodeHandle generator, XnUserID user) = 0;
};
