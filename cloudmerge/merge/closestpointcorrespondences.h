// closestPointCorrespondences: ICP's correspondence search (each source point to its nearest
// target point within the distance) spread over the cores with TBB. Each query writes its own
// slot and the slots are then kept in source order, so the result is the one PCL's serial
// estimation gives, on any number of threads. Called by the registration on the worker thread.
#pragma once

#include "merge/closestpointsearch.h"

#include <pcl/registration/correspondence_estimation.h>

class closestPointCorrespondences
    : public pcl::registration::CorrespondenceEstimation<pcl::PointXYZ, pcl::PointXYZ, float>
{
  public:
    using Ptr = std::shared_ptr<closestPointCorrespondences>;

    // Searches with a closestPointSearch when the registration was given one; any other
    // search object gets PCL's serial loop.
    void determineCorrespondences(pcl::Correspondences& correspondences,
                                  double max_distance = std::numeric_limits<double>::max()) override;

    pcl::registration::CorrespondenceEstimationBase<pcl::PointXYZ, pcl::PointXYZ, float>::Ptr
    clone() const override
    {
        return Ptr(new closestPointCorrespondences(*this));
    }
};
