// One solver pass at 30 frames per second's budget: the tracker's joints, the local transforms and,
// with the wrists on, two searches over the 307200 points of a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "fixtures.h"
#include "skeleton/skeletonprocessor.h"

namespace
{
// A frame as the point-cloud processor converts it: a wall 3 m away with the figure in front;
// every fourth pixel has no depth.
std::vector<vec3> Frame(const std::map<int, dvec>& figure)
{
    std::vector<vec3> points(307200);
    for (int i = 0; i < 307200; ++i)
    {
        const int c = i % 640, r = i / 640;
        if (i % 4 == 3)
            continue;
        const float d = 3.0f;
        points[i] = vec3{d * (c - 320) / 580.0f, -d * (r - 240) / 580.0f, -d};
    }
    // Points around both wrists so the searches find something.
    int at = 0;
    for (int slot : {SLOT_HAND_L, SLOT_HAND_R})
        for (int k = 0; k < 400; ++k, ++at)
        {
            const dvec p = 0.001 * figure.at(slot);
            points[200000 + at] =
                vec3{float(p.x + 0.0002 * (k % 20)), float(p.y + 0.0002 * (k / 20)), float(p.z)};
        }
    return points;
}

void SolverPass(benchmark::State& state)
{
    fakeTracker tracker;
    skeletonProcessor solver;
    solver.SetJointSource(&tracker);
    solver.SetUserGenerator(FakeGenerator());
    solver.SetUsers(QVector<userInfo>{userInfo()});
    const std::map<int, dvec> figure = PoseFigure(figurePose());
    FeedFigure(tracker, figure);
    const std::vector<vec3> points = Frame(figure);
    solver.SetPoints(points.data(), static_cast<int>(points.size()));
    solver.doWrists = state.range(0) != 0;
    for (auto _ : state)
    {
        solver.Update(1, true);
        benchmark::DoNotOptimize(solver.GetWristLeftEstimate());
    }
}
} // namespace

BENCHMARK(SolverPass)->ArgName("wrists")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
