/*
 * Runs PCL's point-to-point ICP or its non-linear variant on one source and one target cloud. The
 * correspondence search is replaced by closestPointCorrespondences and the target's kd-tree by
 * closestPointSearch. Align serves both method types: it builds the target search once, applies
 * the settings and hands back the final transformation only when the method converged.
 */
#include "merge/alignmethods.h"
#include "merge/closestpointcorrespondences.h"
#include "merge/closestpointsearch.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/icp.h>
#include <pcl/registration/icp_nl.h>

namespace
{
template <typename Method>
bool Align(Method& method, const cloudAligner::CloudPtr& source, const cloudAligner::CloudPtr& target,
           const alignSettings& settings, Eigen::Matrix4f* transformation)
{
    // The correspondence search over the cores, with the result of PCL's serial one.
    closestPointSearch::Ptr search(new closestPointSearch);
    search->setInputCloud(target);
    method.setCorrespondenceEstimation(closestPointCorrespondences::Ptr(new closestPointCorrespondences));

    method.setInputSource(source);
    method.setInputTarget(target);
    // The true flag keeps the tree built above for target, so PCL does not rebuild it when the
    // target is set.
    method.setSearchMethodTarget(search, true);
    method.setMaximumIterations(settings.maxIterations);
    method.setTransformationEpsilon(settings.epsilon);
    method.setMaxCorrespondenceDistance(settings.distanceThreshold);
    cloudAligner::Cloud output;
    method.align(output);
    // On failure *transformation keeps whatever the caller put there.
    if (!method.hasConverged())
        return false;
    *transformation = method.getFinalTransformation();
    return true;
}
} // namespace

bool AlignICP(bool nonLinear, const cloudAligner::CloudPtr& source, const cloudAligner::CloudPtr& target,
              const alignSettings& settings, Eigen::Matrix4f* transformation)
{
    if (nonLinear)
    {
        pcl::IterativeClosestPointNonLinear<pcl::PointXYZ, pcl::PointXYZ> icp;
        return Align(icp, source, target, settings, transformation);
    }
    pcl::IterativeClosestPoint<pcl::PointXYZ, pcl::PointXYZ> icp;
    return Align(icp, source, target, settings, transformation);
}
