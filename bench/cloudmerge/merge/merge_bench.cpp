// Where a batch file's time goes (load, filter, registration, fill, export) with the "ICP", "ICP
// Accurate" and "SAC-IA Quick" presets on rendered 640 x 480 frames; ICP's time per iteration with
// PCL's own kd-tree search, with closestPointSearch on one thread, and with
// closestPointCorrespondences over the cores, on the same points; and the voxel down-sampling.
#include "merge/closestpointcorrespondences.h"
#include "merge/closestpointsearch.h"
#include "merge/cloudaligner.h"
#include "merge/processor.h"
#include "merge/voxelcentroids.h"

#include "core/perftimer.h"
#include "files/binreader.h"
#include "files/colorimage.h"
#include "formats/objfile.h"
#include "quietconsole.h"
#include "scenefixture.h"

#include <benchmark/benchmark.h>
#include <pcl/registration/icp.h>

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Two rendered frames in a folder under the system's temporary folder: target from the identity
// pose, current from a turned and shifted pose, plus a colour image numbered for current. Built on
// first use through Frames().
struct frames
{
    std::string folder = QDir::tempPath().toStdString() + "/cloudmerge_bench";
    std::string target = folder + "/pointCloud_0001.bin";
    std::string current = folder + "/pointCloud_0002.bin";

    frames()
    {
        QDir().mkpath(QString::fromStdString(folder));
        fixtures::WriteBIN(target, fixtures::RenderScene(Eigen::Affine3f::Identity()), false);
        fixtures::WriteBIN(
            current, fixtures::RenderScene(fixtures::Pose(1.5f, {0.2f, 1.0f, 0.1f}, {0.03f, 0, 0})), false);
        fixtures::WriteColorImage(folder + "/color_0002.bmp");
    }
};

const frames& Frames()
{
    static frames f;
    return f;
}

// A registration preset: aligner type, voxel leaf in metres, iteration cap and epsilon. Epsilons
// divide by 1000: 0.01 / 1000 = 1e-5 for "ICP", 1e-6 for "ICP Accurate"; SAC-IA gets 0.
struct preset
{
    int type;
    float leafMetres;
    int iterations;
    double epsilonMetres;
};
const preset kICP = {cloudAligner::ICP, 0.02f, 512, 0.01 / 1000.0};
const preset kICPAccurate = {cloudAligner::ICP, 0.001f, 1024, 0.001 / 1000.0};
const preset kSACIAQuick = {cloudAligner::SACIA, 0.04f, 64, 0.0};

// One pass per iteration through a batch file's stages, reading one perfTimer after each stage and
// adding the reading to that stage's sum; the sums become per-iteration milliseconds at the end.
void BatchFile(benchmark::State& state, const preset& p)
{
    const frames& f = Frames();
    processor worker(nullptr);
    cloudAligner& aligner = worker.aligner;
    aligner.leafSize = p.leafMetres;
    aligner.maxIterations = p.iterations;
    aligner.epsilon = p.epsilonMetres;
    aligner.distanceThreshold = 0.05;
    aligner.searchRadius = 0.4;
    aligner.minSampleDistance = 0.01;
    const QString targetPath = QString::fromStdString(f.target),
                  currentPath = QString::fromStdString(f.current);
    const std::string objPath = f.folder + "/pointCloud_0002.obj";
    double master = 0, load = 0, filter = 0, registration = 0, fill = 0, exportSeconds = 0;
    // Fixes the C library's random sequence, so code that draws from rand starts each run from the
    // same state.
    std::srand(1);
    for (auto _ : state)
    {
        quietConsole quiet;
        perfTimer timer;
        worker.LoadMasterFile(targetPath); // read, coloured and filtered again for every file
        master += timer.Elapsed();
        worker.LoadFile(currentPath);
        cloudfiles::LoadColorImage(currentPath, worker.current);
        load += timer.Elapsed();

        // The filter chain alone: an unknown type fills and filters the working copy, then stops.
        aligner.Registration(-1, &worker.current.pointCount, worker.current.points.data());
        filter += timer.Elapsed();

        aligner.Registration(p.type, &worker.current.pointCount, worker.current.points.data());
        registration += timer.Elapsed();

        // Fill runs after registration, on the registered current slot.
        worker.FillInvalids();
        fill += timer.Elapsed();

        formats::ExportConsole console;
        formats::OBJOptions options;
        // No face list is passed: points only, leaving out points without depth.
        options.skipPointsWithoutDepth = true;
        options.doublePrecisionUV = true;
        formats::ExportOBJ(objPath, worker.current.points.data(), 307200, nullptr, 0, false, options,
                           console);
        exportSeconds += timer.Elapsed();
    }
    // n is iterations / 1000, so a seconds sum divided by n is milliseconds per iteration: 0.6 s
    // over 3 iterations gives 0.6 / 0.003 = 200 ms.
    const double n = double(state.iterations()) / 1000.0;
    state.counters["master_reload_ms"] = master / n; // read, colour, filter (master mode)
    state.counters["load_ms"] = load / n;
    state.counters["filter_ms"] = filter / n;
    // The Registration call runs the filter chain again before registering, so the filter stage's
    // sum is subtracted to leave registration alone.
    state.counters["registration_ms"] = (registration - filter) / n; // its own filtering taken out
    state.counters["fill_ms"] = fill / n;
    state.counters["export_obj_ms"] = exportSeconds / n;
}

void BM_BatchFile_ICP(benchmark::State& state)
{
    BatchFile(state, kICP);
}
void BM_BatchFile_SACIAQuick(benchmark::State& state)
{
    BatchFile(state, kSACIAQuick);
}
void BM_BatchFile_ICPAccurate(benchmark::State& state)
{
    BatchFile(state, kICPAccurate);
}
BENCHMARK(BM_BatchFile_ICP)->Unit(benchmark::kMillisecond)->Iterations(3);
// The accurate preset runs once, the others three times.
BENCHMARK(BM_BatchFile_ICPAccurate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BatchFile_SACIAQuick)->Unit(benchmark::kMillisecond)->Iterations(3);

// A frame's 307200 grid points as the aligner fills them.
cloudAligner::CloudPtr GridCloud(const cloudSlot& slot)
{
    cloudAligner::CloudPtr grid(new cloudAligner::Cloud);
    grid->resize(307200);
    for (int i = 0; i < 307200; ++i)
        (*grid)[i] = pcl::PointXYZ(slot.points[3 * i], slot.points[3 * i + 1], slot.points[3 * i + 2]);
    return grid;
}

// Down-sampling one frame's valid points (about 300k): the aligner's Downsample, which hands a
// cloud to PCL's grid where its indices hold (the 2 cm of "ICP") and to VoxelCentroids where
// they do not (the 1 mm of "ICP Accurate"), and VoxelCentroids alone at 2 cm for comparison.
void Downsampling(benchmark::State& state, float leaf, bool centroidsAlone)
{
    cloudAligner aligner;
    aligner.verbose = false;
    cloudSlot slot;
    cloudAligner::CloudPtr valid;
    {
        quietConsole quiet;
        cloudfiles::LoadBIN(QString::fromStdString(Frames().target), slot);
        // Loading and removing invalids happen outside the timing; only the down-sampling is
        // timed.
        valid = aligner.RemoveInvalids(GridCloud(slot));
    }
    size_t kept = 0;
    for (auto _ : state)
    {
        if (centroidsAlone)
        {
            cloudAligner::Cloud out;
            VoxelCentroids(*valid, leaf, out);
            kept = out.size();
        }
        else
            kept = aligner.Downsample(valid, leaf)->size();
    }
    state.counters["points_in"] = double(valid->size());
    state.counters["points_kept"] = double(kept);
    // 1 marks the runs where Downsample took PCL's grid for this cloud and leaf; the
    // centroids-alone run always reports 0.
    state.counters["pcl_grid"] = VoxelGridHolds(*valid, leaf) && !centroidsAlone ? 1 : 0;
}
void BM_Downsample_2cm(benchmark::State& state)
{
    Downsampling(state, 0.02f, false);
}
void BM_Downsample_1mm(benchmark::State& state)
{
    Downsampling(state, 0.001f, false);
}
void BM_VoxelCentroids_2cm(benchmark::State& state)
{
    Downsampling(state, 0.02f, true);
}
BENCHMARK(BM_Downsample_2cm)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Downsample_1mm)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_VoxelCentroids_2cm)->Unit(benchmark::kMillisecond)->Iterations(10);

// Selects the search and correspondence estimator ICPIterations gives ICP; PCLKdTree leaves ICP's
// defaults.
enum class icpSearch
{
    PCLKdTree,
    ClosestPointSearch,     // serial correspondences
    ParallelCorrespondences // closestPointCorrespondences, as the aligner runs it
};

// ICP on the "ICP" preset's clouds (2 cm voxels, about 26k points), a fixed 20 iterations.
void ICPIterations(benchmark::State& state, icpSearch mode)
{
    const frames& f = Frames();
    cloudAligner aligner;
    aligner.verbose = false;
    cloudSlot a, b;
    {
        quietConsole quiet;
        cloudfiles::LoadBIN(QString::fromStdString(f.target), a);
        cloudfiles::LoadBIN(QString::fromStdString(f.current), b);
    }
    // The aligner's own chain on each frame: grid cloud, invalids removed, 2 cm down-sampling.
    auto filtered = [&aligner](const cloudSlot& slot)
    { return aligner.Downsample(aligner.RemoveInvalids(GridCloud(slot)), 0.02f); };
    const cloudAligner::CloudPtr target = filtered(a), source = filtered(b);
    const int iterations = 20;
    Eigen::Matrix4f result = Eigen::Matrix4f::Identity();
    double seconds = 0;
    for (auto _ : state)
    {
        perfTimer timer;
        // A new ICP object each iteration, so no search structure carries over and its setup is
        // inside the timing.
        pcl::IterativeClosestPoint<pcl::PointXYZ, pcl::PointXYZ> icp;
        icp.setInputSource(source);
        icp.setInputTarget(target);
        if (mode != icpSearch::PCLKdTree)
        {
            closestPointSearch::Ptr search(new closestPointSearch);
            search->setInputCloud(target);
            // true tells ICP the search already holds its input cloud and must not be rebuilt,
            // which is why setInputCloud is called first.
            icp.setSearchMethodTarget(search, true);
        }
        if (mode == icpSearch::ParallelCorrespondences)
            icp.setCorrespondenceEstimation(
                closestPointCorrespondences::Ptr(new closestPointCorrespondences));
        icp.setMaximumIterations(iterations);
        // So small an epsilon practically never stops ICP early, so all 20 iterations run and the
        // per-iteration divisor holds.
        icp.setTransformationEpsilon(1e-15);
        // 5 cm, the same distance BatchFile gives the aligner.
        icp.setMaxCorrespondenceDistance(0.05);
        cloudAligner::Cloud out;
        icp.align(out);
        result = icp.getFinalTransformation();
        seconds += timer.Elapsed();
    }
    state.counters["points"] = double(source->size());
    // Milliseconds over runs × 20 iterations: 3 runs taking 1.2 s in total give 1200 / 60 = 20 ms
    // per ICP iteration.
    state.counters["ms_per_iteration"] = seconds * 1000.0 / double(state.iterations() * iterations);
    // The final translation is reported so the three modes' results can be compared.
    state.counters["t_x"] = result(0, 3);
    state.counters["t_y"] = result(1, 3);
    state.counters["t_z"] = result(2, 3);
}
void BM_ICPIteration_PCLKdTree(benchmark::State& state)
{
    ICPIterations(state, icpSearch::PCLKdTree);
}
void BM_ICPIteration_ClosestPointSearch(benchmark::State& state)
{
    ICPIterations(state, icpSearch::ClosestPointSearch);
}
void BM_ICPIteration_ParallelCorrespondences(benchmark::State& state)
{
    ICPIterations(state, icpSearch::ParallelCorrespondences);
}
BENCHMARK(BM_ICPIteration_PCLKdTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ICPIteration_ClosestPointSearch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ICPIteration_ParallelCorrespondences)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
