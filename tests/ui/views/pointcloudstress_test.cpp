// The real point-cloud processor feeding the real 3D view while the GUI thread paints: run under
// TSan, any overlap of a paint with a rewrite of the arrays, or of a hand-off with a paint's
// copy, is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include "views/pointcloud.h"
#include "capture/frameformat.h"
#include "pointcloud/pointcloudprocessor.h"
#include "viewtest.h"

namespace
{

TEST(PointCloudViewStress, ProcessorHandsCloudsOverWhileTheGuiPaints)
{
    GuiApp();
    pointCloud view(nullptr);
    ShowAt(view, 320, 240);
    view.showBonesGlobal = view.showAxis = view.showWrists = view.showSearchRadii = true;
    std::unique_ptr<pointCloudProcessor> processor(new pointCloudProcessor(nullptr, &view, nullptr));

    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES, 200);
    std::vector<uint16_t> depth(FRAME_PIXELS);
    QVector<userInfo> users(2);
    users[0].id = 1;
    users[0].tracking = true;
    users[1].id = 2;
    skeletonData skeleton = InitialSkeletonData();
    skeleton.tracking = true;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    // The capture thread's side: a frame, the users, the skeleton and the wrists, about 30 a second;
    // every tenth frame with the point cloud switched off.
    std::thread capture(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                for (int p = 0; p < FRAME_PIXELS; ++p)
                    depth[p] = uint16_t(900 + (p + 7 * i) % 1500);
                const bool cloudOn = i % 10 != 9;
                view.cloudPresent = cloudOn;
                if (cloudOn)
                    processor->SetData(rgb.data(), depth.data(), 120, 0.4168);
                else
                    processor->SetNoData();
                users[0].centerOfMass[0] = float(i % 100);
                view.SetUsers(users);
                skeleton.joints[SLOT_HEAD].position.y = float(i % 300);
                view.SetSkeletonData(skeleton);
                const float left[3] = {-300, float(i % 50), -2000}, right[3] = {300, 0, -2000};
                view.SetWristData(left, right, 0.1f);
                ++frames;
                QThread::msleep(30);
            }
        });

    // Paints come from the processor's repaint requests; the mode changes as the window would.
    // The window's 40 ms refresh: a slow paint must let it run before the next one.
    int ticks = 0;
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&ticks] { ++ticks; });
    refresh.start(40);
    QElapsedTimer running;
    running.start();
    QDeadlineTimer giveUp(60000);
    int switches = 0;
    // Four seconds at least, and until each side has done enough however slow the machine.
    const auto enough = [&]
    { return view.cloudPaints >= 4 && processor->passCount.load() > 4 && frames.load() > 10; };
    while ((running.elapsed() < 4000 || !enough()) && !giveUp.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (running.elapsed() > 1000 * (switches + 1) && switches < 3)
        {
            ++switches;
            view.drawingMode = switches % 2;
            processor->drawMode = switches % 2;
        }
    }
    refresh.stop();
    stop = true;
    capture.join();
    EXPECT_GE(ticks, view.paintCount / 2) << view.paintCount << " paints";
    processor->StopThread();

    EXPECT_GT(processor->passCount.load(), 4);
    EXPECT_GE(view.cloudPaints, 4);
    EXPECT_GT(frames.load(), 10);
    // The last cloud handed over stays drawable after the processor has stopped.
    view.cloudPresent = true;
    view.updating = false;
    const QImage shot = Paint(view);
    SaveFrame(shot, "pointcloud_stress_last");
    int drawn = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            drawn += IsClear(shot.pixel(x, y)) ? 0 : 1;
    EXPECT_GT(drawn, 50);
    processor.reset();
}

} // namespace
