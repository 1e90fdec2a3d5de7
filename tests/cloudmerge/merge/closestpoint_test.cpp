// ICP's correspondence search over the cores: the same correspondences as PCL's serial estimation
// with its own kd-tree, on any number of threads, and ICP's result bit for bit.
#include "merge/closestpointcorrespondences.h"
#include "merge/closestpointsearch.h"

#include "scenefixture.h"

#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/icp.h>
#include <pcl/search/kdtree.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <limits>

namespace
{
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

// Every step-th valid point of a rendered scene.
Cloud::Ptr SceneCloud(const Eigen::Affine3f& pose, int step)
{
    // Invalid grid points have z = 0 and are skipped without being counted. Of the valid points,
    // numbers 0, step, 2·step, ... are kept, so a step of 5 keeps one in five.
    const std::vector<float> grid = fixtures::RenderScene(pose);
    Cloud::Ptr cloud(new Cloud);
    int valid = 0;
    for (size_t i = 0; i < grid.size(); i += 3)
        if (grid[i + 2] != 0.0f && valid++ % step == 0)
            cloud->push_back(pcl::PointXYZ(grid[i], grid[i + 1], grid[i + 2]));
    return cloud;
}

// The reference result: PCL's own correspondence estimation over a stock kd-tree of the target.
pcl::Correspondences Serial(const Cloud::Ptr& source, const Cloud::Ptr& target, double distance)
{
    pcl::registration::CorrespondenceEstimation<pcl::PointXYZ, pcl::PointXYZ, float> estimation;
    estimation.setSearchMethodTarget(
        pcl::search::KdTree<pcl::PointXYZ>::Ptr(new pcl::search::KdTree<pcl::PointXYZ>));
    estimation.setInputSource(source);
    estimation.setInputTarget(target);
    pcl::Correspondences found;
    estimation.determineCorrespondences(found, distance);
    return found;
}

// The same steps with the classes under test, so the class is the only difference from Serial.
pcl::Correspondences Parallel(const Cloud::Ptr& source, const Cloud::Ptr& target, double distance)
{
    closestPointCorrespondences estimation;
    estimation.setSearchMethodTarget(closestPointSearch::Ptr(new closestPointSearch));
    estimation.setInputSource(source);
    estimation.setInputTarget(target);
    pcl::Correspondences found;
    estimation.determineCorrespondences(found, distance);
    return found;
}

// Order must match as well, so the parallel search has to give its correspondences in the serial
// order. Distances are compared as bytes, so a difference in the last bit fails.
void ExpectSame(const pcl::Correspondences& expected, const pcl::Correspondences& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_EQ(expected[i].index_query, actual[i].index_query) << i;
        ASSERT_EQ(expected[i].index_match, actual[i].index_match) << i;
        ASSERT_EQ(0, std::memcmp(&expected[i].distance, &actual[i].distance, sizeof(float))) << i;
    }
}

class ClosestPointCorrespondences : public ::testing::TestWithParam<double>
{
};

TEST_P(ClosestPointCorrespondences, EqualPCLsSerialSearchOnOneThreadAndOnAll)
{
    const Cloud::Ptr target = SceneCloud(Eigen::Affine3f::Identity(), 5);
    const Cloud::Ptr source = SceneCloud(fixtures::Pose(2.0f, {0.2f, 1.0f, 0.1f}, {0.03f, -0.02f, 0.02f}), 7);
    // A distance of 0.005 or 0.02 m cuts some pairs. The double maximum cuts none, so the size
    // check below is skipped for it.
    const double distance = GetParam();
    const pcl::Correspondences expected = Serial(source, target, distance);
    ASSERT_GT(expected.size(), 0u);
    if (distance < 1.0)
    {
        EXPECT_LT(expected.size(), source->size()); // the distance leaves some points out
    }

    ExpectSame(expected, Parallel(source, target, distance));
    // Repeated in an arena of one thread and then of three: the result must not depend on how TBB
    // splits the work.
    tbb::task_arena one(1);
    one.execute([&] { ExpectSame(expected, Parallel(source, target, distance)); });
    tbb::task_arena three(3);
    three.execute([&] { ExpectSame(expected, Parallel(source, target, distance)); });
}

INSTANTIATE_TEST_SUITE_P(Distances, ClosestPointCorrespondences,
                         ::testing::Values(0.005, 0.02, std::numeric_limits<double>::max()));

// Nothing indexed (no finite target point): no correspondence, and no stale one left over.
TEST(ClosestPointCorrespondences, TargetWithoutFinitePointsGivesNone)
{
    const Cloud::Ptr source = SceneCloud(Eigen::Affine3f::Identity(), 50);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Cloud::Ptr target(new Cloud);
    target->push_back(pcl::PointXYZ(nan, nan, nan));
    // Three placeholder entries, so the check below shows that determineCorrespondences empties
    // the output rather than leaving stale pairs.
    pcl::Correspondences found(3);
    closestPointCorrespondences estimation;
    estimation.setSearchMethodTarget(closestPointSearch::Ptr(new closestPointSearch));
    estimation.setInputSource(source);
    estimation.setInputTarget(target);
    estimation.determineCorrespondences(found, 1.0);
    EXPECT_TRUE(found.empty());
}

TEST(ClosestPointCorrespondences, ICPGivesStockPCLsTransformationBitForBit)
{
    const Cloud::Ptr target = SceneCloud(Eigen::Affine3f::Identity(), 9);
    const Cloud::Ptr source = SceneCloud(fixtures::Pose(1.5f, {0.2f, 1.0f, 0.1f}, {0.03f, 0, 0}), 11);
    // With own false, ICP runs as PCL ships it; with own true, the tree and estimation under test
    // are swapped in.
    auto run = [&](bool own)
    {
        pcl::IterativeClosestPoint<pcl::PointXYZ, pcl::PointXYZ> icp;
        icp.setInputSource(source);
        icp.setInputTarget(target);
        if (own)
        {
            closestPointSearch::Ptr search(new closestPointSearch);
            search->setInputCloud(target);
            // The tree was already given the target just above, and the true flag tells ICP not to
            // rebuild it.
            icp.setSearchMethodTarget(search, true);
            icp.setCorrespondenceEstimation(
                closestPointCorrespondences::Ptr(new closestPointCorrespondences));
        }
        icp.setMaximumIterations(8);
        icp.setTransformationEpsilon(1e-15);
        icp.setMaxCorrespondenceDistance(0.05);
        Cloud out;
        icp.align(out);
        return Eigen::Matrix4f(icp.getFinalTransformation());
    };
    const Eigen::Matrix4f stock = run(false), own = run(true);
    // An identity result would make the equality below trivial, so ICP must actually have moved
    // the source.
    EXPECT_FALSE(stock.isIdentity());
    // All 16 floats must be equal bit for bit: identical correspondences have to lead to identical
    // ICP arithmetic.
    EXPECT_EQ(0, std::memcmp(stock.data(), own.data(), sizeof(float) * 16)) << stock << "\n\n" << own;
}
} // namespace
