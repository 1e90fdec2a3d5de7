// cloudAligner: filters the worker's clouds and registers the current cloud onto a target cloud
// with PCL (ICP, non-linear ICP, SAC-IA on FPFH features), writing the moved 640 x 480 grid back
// into the caller's buffer. Every call comes from the worker thread; the window only empties
// targetName once the worker has reported the last file of a batch. PCL stays out of this header.
#pragma once

#include <QString>

#include <memory>

namespace pcl
{
struct PointXYZ;
template <typename PointT> class PointCloud;
}

class cloudAligner
{
public:
    using Cloud = pcl::PointCloud<pcl::PointXYZ>;
    using CloudPtr = std::shared_ptr<Cloud>;

    // Registration types.
    enum { ICP = 0, NonLinearICP = 1, SACIA = 3 };

    cloudAligner();
    ~cloudAligner();
    cloudAligner(const cloudAligner&) = delete;
    cloudAligner& operator=(const cloudAligner&) = delete;

    // Builds the filtered target from count grid points (x, y, z each); name empty = no target.
    void SetTarget(int count, const float* xyz, QString name);
    // Aligns count grid points onto the target. On success writes all 307200 moved grid points
    // (invalid ones stay at 0, 0, 0) and sets *count; false leaves both untouched.
    bool Registration(int type, unsigned* count, float* xyz);

    CloudPtr RemoveInvalids(CloudPtr cloud);
    CloudPtr Downsample(CloudPtr cloud, float leaf);
    CloudPtr RemoveOutliers(CloudPtr cloud, int meanK, double stdDevMulThresh);

    QString GetTargetName() const;

    bool doDownsample;
    float leafSize;
    bool doRemoveOutliers;
    int meanK;
    double stdDevMulThresh;
    int maxIterations;
    double distanceThreshold;
    double epsilon;
    double searchRadius;
    double minSampleDistance;
    CloudPtr targetCloud;
    CloudPtr currentCloud;
    QString targetName;
    bool verbose;

private:
    // Fills cloud as the organised grid, points past count at (0, 0, 0).
    static void FillGrid(Cloud& cloud, int count, const float* xyz);
    CloudPtr FilteredCopy(CloudPtr cloud);
};
