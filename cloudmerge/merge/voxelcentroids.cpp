#include "merge/voxelcentroids.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
bool Finite(const pcl::PointXYZ& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A point's cube on the lattice, as whole numbers held in floats (exact, and comparable however
// far out the cube lies).
struct member
{
    float cube[3]; // z, y, x: the grid's order
    uint32_t index;
};

// A type of its own, so that the sort inlines it.
struct gridOrder
{
    bool operator()(const member& a, const member& b) const
    {
        for (int axis = 0; axis < 3; ++axis)
            if (a.cube[axis] != b.cube[axis])
                return a.cube[axis] < b.cube[axis];
        return a.index < b.index;
    }
};

bool SameCube(const member& a, const member& b)
{
    return a.cube[0] == b.cube[0] && a.cube[1] == b.cube[1] && a.cube[2] == b.cube[2];
}
} // namespace

bool VoxelGridHolds(const cloudAligner::Cloud& cloud, float leaf)
{
    if (cloud.empty())
        return true;
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {-lo[0], -lo[1], -lo[2]};
    for (const pcl::PointXYZ& p : cloud)
    {
        if (!Finite(p))
            return false;
        const float c[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            lo[axis] = std::min(lo[axis], c[axis]);
            hi[axis] = std::max(hi[axis], c[axis]);
        }
    }
    // PCL's own test, with one cube more on each axis: the cubes it numbers run from
    // floor(min / leaf) to floor(max / leaf), which can be one more than its test counts.
    const float inverse = 1.0f / leaf;
    double cubes = 1.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float span = (hi[axis] - lo[axis]) * inverse;
        if (!(span < 4.0e9f))
            return false;
        cubes *= std::floor(double(span)) + 2.0;
    }
    return cubes <= double(std::numeric_limits<int32_t>::max());
}

void VoxelCentroids(const cloudAligner::Cloud& input, float leaf, cloudAligner::Cloud& output)
{
    const float inverse = 1.0f / leaf; // as pcl::VoxelGrid keeps it
    std::vector<member> members;
    members.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        const pcl::PointXYZ& p = input[i];
        if (!Finite(p))
            continue;
        const member m = {{std::floor(p.z * inverse), std::floor(p.y * inverse), std::floor(p.x * inverse)},
                          uint32_t(i)};
        if (std::isfinite(m.cube[0]) && std::isfinite(m.cube[1]) && std::isfinite(m.cube[2]))
            members.push_back(m);
    }
    std::sort(members.begin(), members.end(), gridOrder());

    output.clear();
    output.header = input.header;
    output.sensor_origin_ = input.sensor_origin_;
    output.sensor_orientation_ = input.sensor_orientation_;
    for (size_t first = 0; first < members.size();)
    {
        // Summed and divided in single precision, as the grid's centroid is.
        Eigen::Vector3f sum = Eigen::Vector3f::Zero();
        size_t last = first;
        for (; last < members.size() && SameCube(members[last], members[first]); ++last)
            sum += input[members[last].index].getVector3fMap();
        const float count = float(last - first);
        output.push_back(pcl::PointXYZ(sum.x() / count, sum.y() / count, sum.z() / count));
        first = last;
    }
    output.width = uint32_t(output.size());
    output.height = 1;
    output.is_dense = true;
}
