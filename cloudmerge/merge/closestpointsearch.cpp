/*
 * Implements the exact kd-tree search. setInputCloud copies the finite points into a flat x y z
 * array, records where each came from, and builds flann's single-index tree over it. Every query
 * then searches that tree and maps flann's positions back to cloud indices through cloudIndex. A
 * null cloud or one with no finite point leaves no index, and every query then returns nothing.
 */
#include "merge/closestpointsearch.h"

#include <flann/algorithms/dist.h>
#include <flann/algorithms/kdtree_single_index.h>
#include <flann/util/result_set.h>

#include <cmath>
#include <limits>

namespace
{
// Exact search: no limit on the leaves checked, no approximation.
const flann::SearchParams exactSearch(-1, 0.0f);

// The one nearest point, kept as flann's one-slot result set keeps it (the first of equal
// distances wins), without its heap buffer.
class nearestResult : public flann::ResultSet<float>
{
  public:
    // full() and worstDist() let flann prune cells that cannot beat the best distance found so
    // far; until a point is found the bound is the float maximum.
    bool full() const override { return found; }
    void addPoint(float dist, size_t i) override
    {
        if (dist >= best)
            return;
        best = dist;
        index = i;
        found = true;
    }
    float worstDist() const override { return best; }

    float best = std::numeric_limits<float>::max();
    size_t index = 0;
    bool found = false;
};
} // namespace

closestPointSearch::closestPointSearch(bool sorted) : pcl::search::KdTree<pcl::PointXYZ>(sorted) {}

closestPointSearch::~closestPointSearch() = default;

void closestPointSearch::setInputCloud(const PointCloudConstPtr& cloud, const IndicesConstPtr& indices)
{
    input_ = cloud;
    indices_ = indices;
    index.reset();
    coordinates.clear();
    cloudIndex.clear();
    if (!cloud)
        return;

    // Non-finite points are skipped, so flann positions and cloud indices can differ and
    // cloudIndex keeps the mapping. For example, if point 0 is NaN, flann position 0 is cloud
    // index 1.
    auto add = [this, &cloud](int i)
    {
        const pcl::PointXYZ& p = (*cloud)[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
        cloudIndex.push_back(i);
    };
    if (indices)
        for (int i : *indices)
            add(i);
    else
        for (int i = 0; i < static_cast<int>(cloud->size()); ++i)
            add(i);
    if (cloudIndex.empty())
        return;

    // A view over coordinates, one row of three floats per indexed point.
    flann::Matrix<float> data(coordinates.data(), cloudIndex.size(), 3);
    index = std::make_unique<Index>(data, flann::KDTreeSingleIndexParams(15));
    index->buildIndex();
}

int closestPointSearch::nearestKSearch(const pcl::PointXYZ& point, int k, pcl::Indices& k_indices,
                                       std::vector<float>& k_sqr_distances) const
{
    k_indices.clear();
    k_sqr_distances.clear();
    if (!index || k <= 0)
        return 0;
    // k is capped at the number of indexed points, so the copy below never reads past what was
    // found. For example, k = 5 over 3 points returns 3.
    const size_t n = std::min<size_t>(static_cast<size_t>(k), cloudIndex.size());

    flann::KNNSimpleResultSet<float> result(n);
    const float query[3] = {point.x, point.y, point.z};
    index->findNeighbors(result, query, exactSearch);

    std::vector<size_t> found(n);
    k_sqr_distances.resize(n);
    // true sorts the results by distance, nearest first.
    result.copy(found.data(), k_sqr_distances.data(), n, true);
    k_indices.resize(n);
    for (size_t i = 0; i < n; ++i)
        k_indices[i] = cloudIndex[found[i]];
    return static_cast<int>(n);
}

bool closestPointSearch::Nearest(const pcl::PointXYZ& point, int* cloudIndexOut, float* squaredDistance) const
{
    if (!index)
        return false;
    // A result set local to each call, so concurrent queries write no shared state.
    nearestResult result;
    const float query[3] = {point.x, point.y, point.z};
    index->findNeighbors(result, query, exactSearch);
    if (!result.found)
        return false;
    *squaredDistance = result.best;
    *cloudIndexOut = cloudIndex[result.index];
    return true;
}

int closestPointSearch::radiusSearch(const pcl::PointXYZ& point, double radius, pcl::Indices& k_indices,
                                     std::vector<float>& k_sqr_distances, unsigned int max_nn) const
{
    k_indices.clear();
    k_sqr_distances.clear();
    if (!index)
        return 0;
    const float query[3] = {point.x, point.y, point.z};
    // flann's L2_Simple distances are squared, so the radius is squared too: 0.4 becomes 0.16.
    const float squaredRadius = static_cast<float>(radius * radius);

    std::vector<size_t> found;
    size_t n = 0;
    // max_nn > 0 keeps at most max_nn of the nearest points within the radius; 0 returns every
    // point within it.
    if (max_nn > 0)
    {
        flann::KNNRadiusResultSet<float> result(squaredRadius, max_nn);
        index->findNeighbors(result, query, exactSearch);
        n = std::min<size_t>(result.size(), max_nn);
        found.resize(n);
        k_sqr_distances.resize(n);
        // sorted_results_ follows the sorted flag given to the constructor, which is true by
        // default.
        result.copy(found.data(), k_sqr_distances.data(), n, sorted_results_);
    }
    else
    {
        flann::RadiusResultSet<float> result(squaredRadius);
        index->findNeighbors(result, query, exactSearch);
        n = result.size();
        found.resize(n);
        k_sqr_distances.resize(n);
        result.copy(found.data(), k_sqr_distances.data(), n, sorted_results_);
    }
    k_indices.resize(n);
    for (size_t i = 0; i < n; ++i)
        k_indices[i] = cloudIndex[found[i]];
    return static_cast<int>(n);
}
