// The three registration methods of cloudAligner, each in its own translation unit so that the
// heavy PCL templates compile apart. Called on the worker thread, one alignment at a time.
#pragma once

#include "merge/cloudaligner.h"

#include <Eigen/Core>

struct alignSettings
{
    int maxIterations;
    double distanceThreshold;
    double epsilon;
    double searchRadius;
    double minSampleDistance;
};

// ICP or non-linear ICP of source onto target; false when it did not converge.
bool AlignICP(bool nonLinear, const cloudAligner::CloudPtr& source, const cloudAligner::CloudPtr& target,
              const alignSettings& settings, Eigen::Matrix4f* transformation);

// SAC-IA on FPFH features, printing its five timed steps; always yields a transformation.
void AlignSACIA(const cloudAligner::CloudPtr& source, const cloudAligner::CloudPtr& target,
                const alignSettings& settings, Eigen::Matrix4f* transformation);
