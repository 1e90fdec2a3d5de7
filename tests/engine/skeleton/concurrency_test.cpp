// The solver's threads at once: the capture thread's passes and frame writes, the point-cloud
// thread's buffer hand-overs and the GUI thread's settings, copies and take finishes. Run under
// TSan to show the hand-offs race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "skeleton/skeletonprocessor.h"

TEST(SkeletonConcurrency, CaptureCloudAndGuiThreadsShareTheSolver)
{
    tempFolder folder;
    fakeTracker tracker;
    skeletonProcessor solver;
    solver.SetJointSource(&tracker);
    FeedFigure(tracker, PoseFigure(figurePose()));
    std::vector<vec3> cloudA(307200, vec3{0.1f, 0.2f, -2.0f}), cloudB(307200);
    std::atomic<bool> done{false};

    testing::internal::CaptureStdout();
    std::thread capture(
        [&]
        {
            for (int f = 0; f < 300; ++f)
            {
                solver.SetUserGenerator(FakeGenerator());
                solver.SetUsers(QVector<userInfo>{userInfo()});
                if (f % 50 == 0)
                    solver.StartBVH(QString::fromStdString(folder.path), f % 100 == 0);
                solver.Update(1, true);
                solver.WriteBVHFrame(true);
            }
            done = true;
        });
    std::thread cloud(
        [&]
        {
            for (int i = 0; !done; ++i)
                solver.SetPoints(i % 2 ? cloudA.data() : cloudB.data(), 307200);
        });
    int finished = 0;
    for (int i = 0; !done; ++i)
    {
        solver.doWrists = i % 2 == 0;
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
    cloud.join();
    solver.FinishBVH();
    testing::internal::GetCapturedStdout();
    EXPECT_GE(solver.TakeCounter(), finished);
}
