#include "merge/closestpointcorrespondences.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

// libtbb is not instrumented for the thread sanitizer, so it cannot see that parallel_for orders
// the caller's writes before every body and every body before its return. These annotations
// state that fork and join; they compile to nothing otherwise.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define DC_TSAN_ACQUIRE(addr) __tsan_acquire(addr)
#define DC_TSAN_RELEASE(addr) __tsan_release(addr)
#else
#define DC_TSAN_ACQUIRE(addr) ((void)(addr))
#define DC_TSAN_RELEASE(addr) ((void)(addr))
#endif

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

    char fork = 0, join = 0;
    DC_TSAN_RELEASE(&fork);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, queries.size(), kGrain),
                      [&](const tbb::blocked_range<size_t>& range)
                      {
                          DC_TSAN_ACQUIRE(&fork);
                          for (size_t i = range.begin(); i != range.end(); ++i)
                          {
                              int match = -1;
                              float distance = 0.0f;
                              if (!search->Nearest(source[queries[i]], &match, &distance) ||
                                  distance > maxSquared)
                                  continue;
                              slots[i] = pcl::Correspondence(queries[i], match, distance);
                          }
                          DC_TSAN_RELEASE(&join);
                      });
    DC_TSAN_ACQUIRE(&join);

    correspondences.clear();
    correspondences.reserve(slots.size());
    for (const pcl::Correspondence& c : slots)
        if (c.index_match >= 0)
            correspondences.push_back(c);
    deinitCompute();
}
