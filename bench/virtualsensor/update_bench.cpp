// What one frame costs the client's thread: every node renders in its update, so a frame
// with depth, image, IR and user labels is four maps composed from the people drawn once
// per viewpoint (sharedviews.h), plus the tracker's step.
#include "scene/sharedviews.h"
#include "tracker/usertracker.h"

#include <XnOpenNI.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace vsensor;

namespace
{

void renderFrame(benchmark::State& state, ScenarioId id, std::uint64_t firstFrame)
{
    SharedViews views(id);
    views.prepare(Viewpoint::DepthCamera);
    views.prepare(Viewpoint::ColourCamera);
    UserTracker tracker(id);
    std::vector<std::uint16_t> depth(kPixels), scratch(kPixels), ir(kPixels), labelDepth(kPixels);
    std::vector<std::uint8_t> labels(kPixels), rgb(std::size_t(kPixels) * 3);
    std::vector<TrackerEvent> events;
    tracker.skipTo(std::int64_t(firstFrame));
    std::uint64_t n = firstFrame;
    for (auto _ : state)
    {
        views.compose(Viewpoint::DepthCamera, n,
                      [&](ViewRenderer& view) { view.composeDepth(depth.data(), nullptr, nullptr); });
        views.compose(Viewpoint::DepthCamera, n,
                      [&](ViewRenderer& view) { view.composeDepth(scratch.data(), nullptr, ir.data()); });
        views.compose(Viewpoint::ColourCamera, n, [&](const ViewRenderer& view) { view.composeColour(rgb.data()); });
        events.clear();
        tracker.advanceTo(n, events);
        views.compose(Viewpoint::DepthCamera, n,
                      [&](ViewRenderer& view) { view.composeDepth(labelDepth.data(), labels.data(), nullptr); });
        benchmark::DoNotOptimize(depth.data());
        benchmark::DoNotOptimize(rgb.data());
        ++n;
    }
}

// One person walking, posing and waving (frames 100 onwards of the loop).
void BM_FrameOnePerson(benchmark::State& state) { renderFrame(state, ScenarioId::Loop, 100); }
BENCHMARK(BM_FrameOnePerson)->Unit(benchmark::kMillisecond);

void BM_FrameEighteenPeople(benchmark::State& state) { renderFrame(state, ScenarioId::Crowd, 0); }
BENCHMARK(BM_FrameEighteenPeople)->Unit(benchmark::kMillisecond);

void BM_FrameEmptyRoom(benchmark::State& state) { renderFrame(state, ScenarioId::Empty, 0); }
BENCHMARK(BM_FrameEmptyRoom)->Unit(benchmark::kMillisecond);

// The same through OpenNI: the clock runs far ahead, so each xnWaitAndUpdateAll renders
// at once and its time is the update cost of the four nodes.
void BM_OpenNIUpdateAll(benchmark::State& state)
{
    setenv("OPEN_NI_INSTALL_PATH", DC_OPENNI_ROOT, 0);
    setenv("DC_VSENSOR", "on", 0);
    setenv("DC_VSENSOR_SCENARIO", "loop", 1);
    setenv("DC_VSENSOR_CLOCK_SPEED", "1000", 1);
    XnContext* context = nullptr;
    if (xnInit(&context) != XN_STATUS_OK)
    {
        state.SkipWithError("no OpenNI context");
        return;
    }
    XnNodeHandle user = nullptr, depth = nullptr, image = nullptr, ir = nullptr;
    if (xnCreateUserGenerator(context, &user, nullptr, nullptr) != XN_STATUS_OK ||
        xnCreateDepthGenerator(context, &depth, nullptr, nullptr) != XN_STATUS_OK ||
        xnCreateImageGenerator(context, &image, nullptr, nullptr) != XN_STATUS_OK ||
        xnCreateIRGenerator(context, &ir, nullptr, nullptr) != XN_STATUS_OK)
    {
        state.SkipWithError("the virtual sensor's nodes are missing");
        xnContextRelease(context);
        return;
    }
    for (XnNodeHandle n : {user, depth, image, ir})
        xnStartGenerating(n);
    for (auto _ : state)
        xnWaitAndUpdateAll(context);
    for (XnNodeHandle n : {user, depth, image, ir})
        xnProductionNodeRelease(n);
    xnContextRelease(context);
}
BENCHMARK(BM_OpenNIUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
