/*
 * Holds the filter and registration settings and the two clouds. SetTarget turns a flat x y z
 * buffer into the 640 x 480 grid, filters it, and keeps only the filtered copy as target.
 * Registration fills the grid the same way from the current buffer, aligns a filtered copy onto
 * the target with the chosen method, then moves the whole unfiltered grid by the result and writes
 * it back. Without a SetTarget call, the target is the empty cloud made in the constructor, and
 * Registration reports too few points.
 */
#include "merge/cloudaligner.h"

#include "core/perftimer.h"
#include "merge/alignmethods.h"
#include "merge/voxelcentroids.h"

#include <pcl/common/transforms.h>
#include <pcl/filters/passthrough.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cstdio>
#include <vector>

namespace
{
const int gridWidth = 640;
const int gridHeight = 480;
// 640 x 480 = 307200 grid points, so a successful Registration writes 921600 floats into its
// caller's buffer.
const int gridPoints = gridWidth * gridHeight;
}

cloudAligner::cloudAligner()
    : doDownsample(true),
      leafSize(0.02f),
      doRemoveOutliers(false),
      meanK(50),
      stdDevMulThresh(1.0),
      maxIterations(512),
      distanceThreshold(0.05),
      epsilon(0.00001),
      searchRadius(0.4),
      minSampleDistance(0.01),
      targetCloud(new Cloud),
      currentCloud(new Cloud),
      verbose(true)
{
}

cloudAligner::~cloudAligner() = default;

QString cloudAligner::GetTargetName() const { return targetName; }

void cloudAligner::FillGrid(Cloud& cloud, int count, const float* xyz)
{
    cloud.width = gridWidth;
    cloud.height = gridHeight;
    cloud.is_dense = true;
    cloud.points.assign(gridPoints, pcl::PointXYZ(0.0f, 0.0f, 0.0f));
    // Counts above the grid are cut, so 500000 becomes 307200. A count of 1000 fills the first
    // 1000 points and leaves the rest at the origin, which RemoveInvalids later drops for their
    // zero z. A negative count copies nothing.
    if (count > gridPoints)
        count = gridPoints;
    for (int i = 0; i < count; ++i)
        cloud.points[i] = pcl::PointXYZ(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

cloudAligner::CloudPtr cloudAligner::RemoveInvalids(CloudPtr cloud)
{
    perfTimer timer;
    if (verbose)
        printf("RemoveInvalids\t\t\t");
    CloudPtr filtered(new Cloud);
    pcl::PassThrough<pcl::PointXYZ> pass;
    pass.setInputCloud(cloud);
    pass.setFilterFieldName("z");
    // Keeps only points with z from -999.99 to -0.0001. A point at z = -1.2 stays; a grid point at
    // 0, 0, 0 or any point with positive z is dropped.
    pass.setFilterLimits(-999.99f, -0.0001f);
    pass.filter(*filtered);
    if (verbose)
        printf("(points: %d\ttook %.3f secs)\n", static_cast<int>(filtered->size()), timer.Elapsed());
    return filtered;
}

cloudAligner::CloudPtr cloudAligner::Downsample(CloudPtr cloud, float leaf)
{
    perfTimer timer;
    // Written as !(leaf > 0) so that zero, negative and NaN leaves are all caught, since every
    // comparison with NaN is false.
    if (!(leaf > 0.0f))
    {
        // PCL's grid would fold the whole cloud into one point.
        printf("Downsample\t\t\tskipped, a leaf size of %g m makes no voxels\n", double(leaf));
        return cloud;
    }
    if (verbose)
        printf("Downsample\t\t\t");
    CloudPtr filtered(new Cloud);
    if (VoxelGridHolds(*cloud, leaf))
    {
        pcl::VoxelGrid<pcl::PointXYZ> grid;
        grid.setInputCloud(cloud);
        grid.setLeafSize(leaf, leaf, leaf);
        grid.filter(*filtered);
    }
    else
    {
        // Too many cubes for PCL's 32-bit indices (a room at a millimetre leaf): it would pass the
        // cloud on unfiltered.
        VoxelCentroids(*cloud, leaf, *filtered);
    }
    if (verbose)
        printf("(points: %d\ttook %.3f secs)\n", static_cast<int>(filtered->size()), timer.Elapsed());
    return filtered;
}

cloudAligner::CloudPtr cloudAligner::RemoveOutliers(CloudPtr cloud, int k, double mulThresh)
{
    perfTimer timer;
    if (verbose)
        printf("Statistical Outlier Removal\t");
    CloudPtr filtered(new Cloud);
    pcl::StatisticalOutlierRemoval<pcl::PointXYZ> sor;
    sor.setInputCloud(cloud);
    // Each point's mean distance to its k neighbours (meanK, 50 by default) is compared with the
    // cloud's mean plus mulThresh standard deviations; points beyond that limit are removed.
    sor.setMeanK(k);
    sor.setStddevMulThresh(mulThresh);
    sor.filter(*filtered);
    if (verbose)
        printf("(points: %d\ttook %.3f secs)\n", static_cast<int>(filtered->size()), timer.Elapsed());
    return filtered;
}

cloudAligner::CloudPtr cloudAligner::FilteredCopy(CloudPtr cloud)
{
    // Invalid points go first; otherwise the voxel grid would average the zero points into a
    // centroid at the origin.
    CloudPtr filtered = RemoveInvalids(cloud);
    if (doDownsample)
        filtered = Downsample(filtered, leafSize);
    if (doRemoveOutliers)
        filtered = RemoveOutliers(filtered, meanK, stdDevMulThresh);
    return filtered;
}

void cloudAligner::SetTarget(int count, const float* xyz, QString name)
{
    targetName = name;
    CloudPtr grid(new Cloud);
    FillGrid(*grid, count, xyz);
    targetCloud = FilteredCopy(grid);
}

bool cloudAligner::Registration(int type, unsigned* count, float* xyz)
{
    // currentCloud is overwritten on each call and keeps the full grid, because the grid, not the
    // filtered source, is moved at the end.
    FillGrid(*currentCloud, static_cast<int>(*count), xyz);
    if (verbose)
        printf("\t\t\t\t(points: %d)\n", static_cast<int>(currentCloud->size()));
    CloudPtr source = FilteredCopy(currentCloud);

    perfTimer timer;
    if (verbose)
        printf("Registration\tMatching to:\t%s\n", qPrintable(targetName));

    // PCL's methods misbehave on empty clouds (SAC-IA needs three samples on each side); such a
    // cloud is left as it is, like a cloud that did not converge.
    const size_t minimumPoints = type == SACIA ? 3 : 1;
    // For example, a SAC-IA call whose target kept only two points after filtering returns false
    // here.
    if (source->size() < minimumPoints || targetCloud->size() < minimumPoints)
    {
        printf("Registration skipped, too few valid points (current: %d, target: %d)\n",
               static_cast<int>(source->size()), static_cast<int>(targetCloud->size()));
        return false;
    }

    const alignSettings settings = {maxIterations, distanceThreshold, epsilon, searchRadius, minSampleDistance};
    Eigen::Matrix4f T = Eigen::Matrix4f::Identity();
    switch (type)
    {
    case ICP:
    case NonLinearICP:
        // Non-convergence leaves count and xyz untouched, so the caller keeps the unmoved cloud.
        if (!AlignICP(type == NonLinearICP, source, targetCloud, settings, &T))
        {
            printf("NOT CONVERGED!\t");
            return false;
        }
        break;
    case SACIA:
        AlignSACIA(source, targetCloud, settings, &T);
        break;
    // Any other type, such as 2, aligns nothing.
    default:
        return false;
    }

    printf("\n");
    printf("    | %6.6f\t%6.6f\t%6.6f | \n", double(T(0, 0)), double(T(0, 1)), double(T(0, 2)));
    printf("R = | %6.6f\t%6.6f\t%6.6f | \n", double(T(1, 0)), double(T(1, 1)), double(T(1, 2)));
    printf("    | %6.6f\t%6.6f\t%6.6f | \n", double(T(2, 0)), double(T(2, 1)), double(T(2, 2)));
    printf("t = < %0.6f\t%0.6f\t%0.6f >\n", double(T(0, 3)), double(T(1, 3)), double(T(2, 3)));

    // Points without depth keep marking their pixel as invalid for filling, view and export.
    Cloud& grid = *currentCloud;
    // The mask is taken before the transform, because moving a 0, 0, 0 point takes it off z = 0.
    // For example, t = <0, 0, 0.1> gives it z = 0.1, and it would look valid afterwards.
    std::vector<unsigned char> invalid(grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        invalid[i] = grid[i].z == 0.0f;
    pcl::transformPointCloud(grid, grid, T);
    for (size_t i = 0; i < grid.size(); ++i)
        if (invalid[i])
            grid[i] = pcl::PointXYZ(0.0f, 0.0f, 0.0f);

    *count = static_cast<unsigned>(grid.size());
    // After success *count is always 307200, so xyz must hold 921600 floats even when fewer points
    // were passed in.
    for (size_t i = 0; i < grid.size(); ++i)
    {
        xyz[3 * i] = grid[i].x;
        xyz[3 * i + 1] = grid[i].y;
        xyz[3 * i + 2] = grid[i].z;
    }
    printf("Registration took %.3f secs)\n", timer.Elapsed());
    return true;
}
