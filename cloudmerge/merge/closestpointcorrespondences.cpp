#include "merge/closestpointcorrespondences.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

// libtbb is not instrumented for the thread sanitizer, which then cannot see the hand-over of
// TBB's tasks (the splits of the range read what the caller wrote): thread-sanitizer builds run
// the same queries in one loop on the calling thread (see cloudmerge/merge/CMakeLists.txt).
namespace
{
// Queries per task: large enough that scheduling stays small beside the searches.
constexpr size_t kGrain = 512;
} // namespace

void closestPointCorrespondences::determineCorrespondences(pcl::Correspondences& correspondences,
                                                           double max_distance)
{
    const auto* search = dynamic_cast<const closestPointSearch*>(tree_.get());
    if (!search)
    {
        CorrespondenceEstimation::determineCorrespondences(correspondences, max_distance);
        return;
    }
    if (!initCompute())
        return;

    const double maxSquared = max_distance * max_distance;
    const pcl::Indices& queries = *indices_;
    const pcl::PointCloud<pcl::PointXYZ>& source = *input_;
    // One slot per query; index_match stays -1 where no target point is near enough.
    pcl::Correspondences slots(queries.size(), pcl::Correspondence(-1, -1, 0.0f));

    auto searchRange = [&](size_t begin, size_t end)
    {
        for (size_t i = begin; i != end; ++i)
        {
            int match = -1;
            float distance = 0.0f;
            if (!search->Nearest(source[queries[i]], &match, &distance) || distance > maxSquared)
                continue;
            slots[i] = pcl::Correspondence(queries[i], match, distance);
        }
    };
#ifdef DC_SINGLE_THREAD_ESTIMATORS
    searchRange(0, queries.size());
#else
    tbb::parallel_for(tbb::blocked_range<size_t>(0, queries.size(), kGrain),
                      [&](const tbb::blocked_range<size_t>& range)
                      { searchRange(range.begin(), range.end()); });
#endif

    correspondences.clear();
    correspondences.reserve(slots.size());
    for (const pcl::Correspondence& c : slots)
        if (c.index_match >= 0)
            correspondences.push_back(c);
    deinitCompute();
}
