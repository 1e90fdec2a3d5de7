// closestPointSearch: exact nearest-neighbour search over a cloud for the registration methods,
// the same kd-tree (single index, 15 points per leaf) that pcl::search::KdTree builds, searched
// on the calling thread. PCL's own wrapper opens an OpenMP region for every single query, which
// costs more than the search itself in ICP's correspondence loop; results are identical.
// Built by one thread; once built, its searches are read-only and may run on many threads at once
// (closestPointCorrespondences spreads ICP's queries over the cores).
#pragma once

#include <pcl/point_types.h>
#include <pcl/search/kdtree.h>

#include <memory>
#include <vector>

namespace flann
{
template <typename T> struct L2_Simple;
template <typename Distance> class KDTreeSingleIndex;
} // namespace flann

// Derived from pcl::search::KdTree because that is the type the registration classes take.
class closestPointSearch : public pcl::search::KdTree<pcl::PointXYZ>
{
  public:
    using Ptr = std::shared_ptr<closestPointSearch>;

    explicit closestPointSearch(bool sorted = true);
    ~closestPointSearch() override;

    void setInputCloud(const PointCloudConstPtr& cloud,
                       const IndicesConstPtr& indices = IndicesConstPtr()) override;

    int nearestKSearch(const pcl::PointXYZ& point, int k, pcl::Indices& k_indices,
                       std::vector<float>& k_sqr_distances) const override;

    int radiusSearch(const pcl::PointXYZ& point, double radius, pcl::Indices& k_indices,
                     std::vector<float>& k_sqr_distances, unsigned int max_nn = 0) const override;

    // The nearest indexed point without any allocation: its cloud index and squared distance;
    // false when nothing is indexed.
    bool Nearest(const pcl::PointXYZ& point, int* cloudIndexOut, float* squaredDistance) const;

    using pcl::search::KdTree<pcl::PointXYZ>::nearestKSearch;
    using pcl::search::KdTree<pcl::PointXYZ>::radiusSearch;

  private:
    using Index = flann::KDTreeSingleIndex<flann::L2_Simple<float>>;

    std::vector<float> coordinates; // the indexed points, x y z each, finite ones only
    std::vector<int> cloudIndex;    // position in coordinates -> index into the input cloud
    std::unique_ptr<Index> index;
};
