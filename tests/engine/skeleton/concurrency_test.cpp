// The solver's threads at once: the capture thread's passes and frame writes, the real
// point-cloud processor converting the frames it is fed while the wrist search reads its points,
// and the GUI thread's settings, copies and take finishes. Run under TSan to show the hand-offs
// race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capture/frameformat.h"
#include "fixtures.h"
#include "pointcloud/pointcloudprocessor.h"
#include "qtapp.h"
#include "skeleton/skeletonprocessor.h"

TEST(SkeletonConcurrency, CaptureCloudAndGuiThreadsShareTheSolver)
{
    tempFolder folder;
    fakeTracker tracker;
    skeletonProcessor solver;
    solver.SetJointSource(&tracker);
    FeedFigure(tracker, PoseFigure(figurePose()));
    // Two depth frames in turn, so every pass rewrites the points.
    const std::vector<uint8_t> rgb(COLOR_FRAME_BYTES, 128);
    const std::vector<uint16_t> depth[2] = {std::vector<uint16_t>(FRAME_PIXELS, 1900),
                                            std::vector<uint16_t>(FRAME_PIXELS, 2100)};
    TestApp();
    pointCloudProcessor processor(nullptr, nullptr, &solver);
    solver.doWrists = true;
    std::atomic<bool> done{false};
    // The processor's thread may get no turn for a long while on a loaded machine: frames go on
    // until it has converted a few of them beside the solver (the deadline only ends a hang).
    constexpr int kPasses = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);

    testing::internal::CaptureStdout();
    std::thread capture(
        [&]
        {
            // At least 100 frames: every pass runs the wrist search, which TSan makes slow; four
            // takes start in them, with positions and without.
            for (int f = 0; (f < 100 || processor.passCount.load() < kPasses) &&
                            std::chrono::steady_clock::now() < deadline;
                 ++f)
            {
                processor.SetData(rgb.data(), depth[f % 2].data(), 120, 0.2084);
                solver.SetUserGenerator(FakeGenerator());
                solver.SetUsers(QVector<userInfo>{userInfo()});
                if (f < 100 && f % 25 == 0)
                    solver.StartBVH(QString::fromStdString(folder.path), f % 50 == 0);
                solver.Update(1, true);
                solver.WriteBVHFrame(true);
                // Frames come apart, as a sensor's do: the processor gets the solver's lock too.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done = true;
        });
    int finished = 0;
    for (int i = 0; !done; ++i)
    {
        solver.wristSearchRadius = 0.05f + 0.001f * (i % 10);
        solver.smoothingFactor = (i % 3) * 0.2;
        solver.bvhType = i % 4;
        const skeletonData copy = solver.GetSkeletonData();
        EXPECT_FALSE(copy.updating && copy.userId == 1);
        if (i % 20 == 0 && solver.FinishBVH())
            ++finished;
        std::this_thread::yield();
    }
    capture.join();
    EXPECT_GE(processor.passCount.load(), kPasses);
    processor.StopThread();
    solver.FinishBVH();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(solver.TakeCounter(), finished);
    if (HasFailure())
        fputs(out.c_str(), stdout);
}
