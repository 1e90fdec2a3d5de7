/*
 * Computes a coarse alignment with SAC-IA. Normals and FPFH features are estimated for both
 * clouds, then sampled source features are matched to target features and the best-scoring
 * transformation is kept. Each of the five steps runs in its own scope with a stepLine, so its
 * label, OK and time form one console line, in order. A cloud's normals must exist before its
 * features, and both feature clouds before SAC-IA. Every estimation uses settings.searchRadius.
 */
#include "merge/alignmethods.h"
#include "core/perftimer.h"
#include "merge/closestpointsearch.h"

#include <pcl/features/fpfh_omp.h>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/ia_ransac.h>
#include <pcl/search/kdtree.h>

#include <cstdio>

namespace
{
using Normals = pcl::PointCloud<pcl::Normal>;
using Features = pcl::PointCloud<pcl::FPFHSignature33>;
using Tree = pcl::search::KdTree<pcl::PointXYZ>;

// All cores (0) normally. Thread-sanitizer builds run the estimators on one thread: libgomp is
// not instrumented, so the joins of its workers are invisible and every estimate would be
// reported (PCL ignores OMP_NUM_THREADS here, it asks for the number of processors).
#ifdef DC_SINGLE_THREAD_ESTIMATORS
const unsigned kEstimatorThreads = 1;
#else
const unsigned kEstimatorThreads = 0;
#endif

// Each step prints its label before it starts and its own seconds when it ends.
class stepLine
{
public:
    // No newline here: the destructor's OK and time finish the same line.
    explicit stepLine(const char* label) { printf("%s", label); }
    // Runs when the enclosing block ends, so the time covers exactly the step inside that block.
    ~stepLine() { printf("OK (took: %.3f secs)\n", timer.Elapsed()); }

private:
    perfTimer timer;
};

// Each normal comes from all points within radius of its point (0.4 by default), found through
// tree.
Normals::Ptr EstimateNormals(const cloudAligner::CloudPtr& cloud, const Tree::Ptr& tree, double radius)
{
    Normals::Ptr normals(new Normals);
    pcl::NormalEstimationOMP<pcl::PointXYZ, pcl::Normal> estimator(kEstimatorThreads);
    estimator.setSearchMethod(tree);
    estimator.setRadiusSearch(radius);
    estimator.setInputCloud(cloud);
    estimator.compute(*normals);
    return normals;
}

// The FPFH histograms need the normals of the same cloud, point for point, so normals must be
// estimated first for that cloud.
Features::Ptr EstimateFeatures(const cloudAligner::CloudPtr& cloud, const Normals::Ptr& normals, const Tree::Ptr& tree,
                               double radius)
{
    Features::Ptr features(new Features);
    pcl::FPFHEstimationOMP<pcl::PointXYZ, pcl::Normal, pcl::FPFHSignature33> estimator(kEstimatorThreads);
    estimator.setInputCloud(cloud);
    estimator.setInputNormals(normals);
    estimator.setSearchMethod(tree);
    estimator.setRadiusSearch(radius);
    estimator.compute(*features);
    return features;
}
}

void AlignSACIA(const cloudAligner::CloudPtr& source, const cloudAligner::CloudPtr& target,
                const alignSettings& settings, Eigen::Matrix4f* transformation)
{
    // One sorted kd-tree serves the four estimations; each sets its own cloud into it.
    Tree::Ptr tree(new Tree(true));

    Normals::Ptr sourceNormals, targetNormals;
    Features::Ptr sourceFeatures, targetFeatures;
    {
        stepLine step("Normal estimation for current cloud:\t");
        sourceNormals = EstimateNormals(source, tree, settings.searchRadius);
    }
    {
        stepLine step("Normal estimation for target cloud:\t");
        targetNormals = EstimateNormals(target, tree, settings.searchRadius);
    }
    {
        stepLine step("FPFH estimation for current cloud:\t");
        sourceFeatures = EstimateFeatures(source, sourceNormals, tree, settings.searchRadius);
    }
    {
        stepLine step("FPFH estimation for target cloud:\t");
        targetFeatures = EstimateFeatures(target, targetNormals, tree, settings.searchRadius);
    }
    {
        stepLine step("Sample Consensus Initial Alignment:\t");
        // A separate search over target for SAC-IA's own correspondence checks; the true at
        // setSearchMethodTarget keeps it from being rebuilt.
        closestPointSearch::Ptr search(new closestPointSearch);
        search->setInputCloud(target);

        pcl::SampleConsensusInitialAlignment<pcl::PointXYZ, pcl::PointXYZ, pcl::FPFHSignature33> sacia;
        // Sampled source points must lie at least this far apart (0.01 by default); the setter
        // takes a float.
        sacia.setMinSampleDistance(static_cast<float>(settings.minSampleDistance));
        sacia.setMaxCorrespondenceDistance(settings.distanceThreshold);
        sacia.setMaximumIterations(settings.maxIterations);
        sacia.setInputSource(source);
        sacia.setSourceFeatures(sourceFeatures);
        sacia.setInputTarget(target);
        sacia.setTargetFeatures(targetFeatures);
        sacia.setSearchMethodTarget(search, true);
        cloudAligner::Cloud output;
        // The aligned copy in output is not used; only the transformation leaves this function.
        sacia.align(output);
        *transformation = sacia.getFinalTransformation();
    }
}
