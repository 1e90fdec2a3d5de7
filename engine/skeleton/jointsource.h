// Where the skeleton solver reads the tracker: the three user-generator calls of one pass behind a
// small interface, so tests feed known joints. The production source forwards to OpenNI's C calls
// on the handle the capture thread hands over; it is header-only so this library needs no
// OpenNI library at link time. Called on the capture thread inside skeletonProcessor::Update.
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

// The tracker itself, through OpenNI's user generator. The capture thread owns one and passes it
// to skeletonProcessor::SetJointSource.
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
