// Voxel down-sampling at any extent: on clouds that pcl::VoxelGrid accepts, VoxelCentroids keeps
// the points it keeps, in its order; a room at a 1 mm leaf, which that grid refuses, comes out of
// the aligner's Downsample as the grid would leave it slab by slab.
#include "merge/voxelcentroids.h"

#include "consolecapture.h"
#include "scenefixture.h"

#include <gtest/gtest.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <map>
#include <random>

namespace
{
using Cloud = cloudAligner::Cloud;
using CloudPtr = cloudAligner::CloudPtr;

// The points with depth of a 640 x 480 frame.
CloudPtr ValidPoints(const std::vector<float>& grid)
{
    CloudPtr cloud(new Cloud);
    for (size_t i = 0; i < grid.size(); i += 3)
        if (grid[i + 2] != 0.0f)
            cloud->push_back(pcl::PointXYZ(grid[i], grid[i + 1], grid[i + 2]));
    return cloud;
}

CloudPtr PCLGrid(const CloudPtr& cloud, float leaf)
{
    CloudPtr out(new Cloud);
    pcl::VoxelGrid<pcl::PointXYZ> grid;
    grid.setInputCloud(cloud);
    grid.setLeafSize(leaf, leaf, leaf);
    grid.filter(*out);
    return out;
}

// Same cubes in the same order; centroids equal but for the order PCL sums a cube's points in.
void ExpectSamePoints(const Cloud& expected, const Cloud& actual)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const Eigen::Vector3f e = expected[i].getVector3fMap(), a = actual[i].getVector3fMap();
        ASSERT_LT((e - a).cwiseAbs().maxCoeff(), 1e-5f)
            << "point " << i << ": " << e.transpose() << " vs " << a.transpose();
    }
}

struct gridCase
{
    const char* name;
    float leaf;
    CloudPtr (*cloud)();
};
void PrintTo(const gridCase& c, std::ostream* os)
{
    *os << c.name;
}

CloudPtr Room()
{
    return ValidPoints(fixtures::RenderScene(fixtures::Pose(1.0f, {0.2f, 1.0f, 0.1f}, {0.1f, 0, 0})));
}

// Points around the origin on both sides of every axis, a quarter of them on the lattice's
// planes (multiples of 1 mm), some repeated.
CloudPtr Box()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(-0.15f, 0.15f);
    std::uniform_int_distribution<int> plane(-150, 150);
    CloudPtr cloud(new Cloud);
    for (int i = 0; i < 60000; ++i)
    {
        pcl::PointXYZ p(across(random), across(random), across(random));
        if (i % 4 == 0)
            p.y = float(plane(random)) * 0.001f;
        cloud->push_back(p);
        if (i % 10 == 0)
            cloud->push_back(p);
    }
    return cloud;
}

class VoxelCentroidsMatch : public ::testing::TestWithParam<gridCase>
{
};

TEST_P(VoxelCentroidsMatch, WhatPCLsVoxelGridKeeps)
{
    const CloudPtr cloud = GetParam().cloud();
    const float leaf = GetParam().leaf;
    ASSERT_TRUE(VoxelGridHolds(*cloud, leaf)); // PCL's output is the reference
    const CloudPtr expected = PCLGrid(cloud, leaf);
    Cloud actual;
    VoxelCentroids(*cloud, leaf, actual);
    EXPECT_LT(expected->size(), cloud->size());
    ExpectSamePoints(*expected, actual);
    EXPECT_EQ(actual.width, actual.size());
    EXPECT_EQ(actual.height, 1u);
}

INSTANTIATE_TEST_SUITE_P(Clouds, VoxelCentroidsMatch,
                         ::testing::Values(gridCase{"Room2cm", 0.02f, Room},
                                           gridCase{"Room5mm", 0.005f, Room},
                                           gridCase{"BoxAroundTheOrigin1mm", 0.001f, Box},
                                           gridCase{"BoxAroundTheOrigin7mm", 0.007f, Box}),
                         [](const auto& info) { return std::string(info.param.name); });

// PCL's grid applied to slabs of z cubes thin enough for it, one after the other: the output
// the whole grid would give if its indices were wide enough.
CloudPtr SlabBySlab(const Cloud& cloud, float leaf)
{
    const float inverse = 1.0f / leaf;
    std::map<long, CloudPtr> slabs;
    for (const pcl::PointXYZ& p : cloud)
    {
        CloudPtr& slab = slabs[long(std::floor(std::floor(p.z * inverse) / 100.0f))];
        if (!slab)
            slab.reset(new Cloud);
        slab->push_back(p);
    }
    CloudPtr out(new Cloud);
    for (const auto& [number, slab] : slabs)
    {
        EXPECT_TRUE(VoxelGridHolds(*slab, leaf)) << number;
        *out += *PCLGrid(slab, leaf);
    }
    return out;
}

TEST(VoxelCentroids, ARoomAtAMillimetreLeafIsDownsampledAsTheGridWouldSlabBySlab)
{
    // The room twice, the second copy a fraction of a millimetre off: many cubes hold two points.
    const CloudPtr room = Room();
    const size_t single = room->size();
    for (size_t i = 0; i < single; ++i)
    {
        const pcl::PointXYZ p = (*room)[i];
        room->push_back(pcl::PointXYZ(p.x + 0.0003f, p.y - 0.0002f, p.z + 0.0001f));
    }
    const float leaf = 0.001f; // the "ICP Accurate" preset's 0.1 cm
    ASSERT_FALSE(VoxelGridHolds(*room, leaf));

    cloudAligner aligner;
    fixtures::consoleCapture console;
    testing::internal::CaptureStderr();
    const CloudPtr filtered = aligner.Downsample(room, leaf);
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string text = console.Text();
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(text.find("Downsample\t\t\t(points: " + std::to_string(filtered->size()) + "\t"), 0u) << text;

    EXPECT_GT(filtered->size(), single);
    EXPECT_LT(filtered->size(), room->size() * 3 / 4);
    ExpectSamePoints(*SlabBySlab(*room, leaf), *filtered);
}
} // namespace

TEST(VoxelCentroids, AZeroLeafLeavesTheCloudAndSaysSo)
{
    const CloudPtr room = Room();
    cloudAligner aligner;
    fixtures::consoleCapture console;
    const CloudPtr filtered = aligner.Downsample(room, 0.0f);
    EXPECT_EQ(console.Text(), "Downsample\t\t\tskipped, a leaf size of 0 m makes no voxels\n");
    ASSERT_EQ(filtered->size(), room->size());
}
