#include "pointcloud/pointcloudprocessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include "signalcounter.h"

#include <gtest/gtest.h>

#include "capturefolder.h"
#include "capture/frameformat.h"
#include "export/pointcloudexporter.h"
#include "skeleton/skeletonprocessor.h"
#include "pointcloud/depthtopoints.h"
#include "qtapp.h"
#include "recordingview.h"
#include "../skeleton/fixtures.h"

namespace
{
constexpr uint64_t kZPD = 120;
constexpr double kPixelSize = 0.4168;

struct frame
{
    std::vector<uint8_t> rgb = std::vector<uint8_t>(COLOR_FRAME_BYTES);
    std::vector<uint16_t> depth = std::vector<uint16_t>(FRAME_PIXELS);
};

frame Ramp(uint16_t base)
{
    frame f;
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        f.depth[i] = uint16_t(base + i % 1000);
        f.rgb[3 * i] = uint8_t(i);
    }
    return f;
}

class PointCloudProcessor : public ::testing::Test
{
  protected:
    void SetUp() override { TestApp(); }

    // Hands a frame over and waits for the pass that converts it.
    void Feed(const frame& f)
    {
        const int before = processor->passCount.load();
        processor->SetData(f.rgb.data(), f.depth.data(), kZPD, kPixelSize);
        ASSERT_TRUE(WaitFor([&] { return processor->passCount.load() > before; }));
    }

    recordingCloudView view;
    skeletonProcessor skeleton;
    std::unique_ptr<pointCloudProcessor> processor{new pointCloudProcessor(nullptr, &view, &skeleton)};
};

// The skeleton gets the same converted cloud as the view: its wrist search, centred on a shown
// point, finds the centroid of the shown points around it.
TEST_F(PointCloudProcessor, ConvertsTheHandedFrameForTheViewAndTheSkeleton)
{
    const frame f = Ramp(800);
    Feed(f);
    view.cloudPresent = true;
    std::vector<float> shown;
    std::vector<uint8_t> texture;
    ASSERT_TRUE(view.Paint(&shown, &texture));
    std::vector<float> expected(3 * FRAME_PIXELS);
    ProcessPosition_Serial(expected.data(), f.depth.data(), kPixelSize, 0.0, 10.0, kZPD);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(texture, f.rgb);
    EXPECT_GE(view.repaints.load(), 1);
    EXPECT_EQ(view.FaceIndexCount(), 0) << "points mode hands no quads";

    // The tracker's right arm ends 0.8 of the way from elbow to hand at the shown centre pixel
    // (tracker millimetres, z away from the sensor; the cloud is in metres, z towards it).
    const float* c = &shown[3 * (240 * 640 + 320)];
    const float radius = skeleton.wristSearchRadius.load();
    fakeTracker tracker;
    tracker.Set(XN_SKEL_RIGHT_ELBOW, c[0] * 1000 - 400, c[1] * 1000, -c[2] * 1000, 1);
    tracker.Set(XN_SKEL_RIGHT_HAND, c[0] * 1000 + 100, c[1] * 1000, -c[2] * 1000, 1);
    skeleton.SetJointSource(&tracker);
    skeleton.SetUserGenerator(FakeGenerator());
    userInfo user;
    user.id = 1;
    user.tracking = true;
    skeleton.SetUsers(QVector<userInfo>{user});
    skeleton.doWrists = true;
    skeleton.Update(1, true);
    const skeletonData d = skeleton.GetSkeletonData();
    double sum[3] = {0, 0, 0};
    int near = 0;
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        const float* p = &shown[3 * i];
        const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < radius * 0.999)
        {
            for (int k = 0; k < 3; ++k)
                sum[k] += p[k];
            ++near;
        }
    }
    ASSERT_GE(near, 10);
    EXPECT_EQ(d.confidence[13], 1.0f);
    const vec3 w = d.joints[SLOT_WRIST_L].position;
    EXPECT_NEAR(w.x, sum[0] / near * 1000, 2.0);
    EXPECT_NEAR(w.y, sum[1] / near * 1000, 2.0);
    EXPECT_NEAR(w.z, sum[2] / near * 1000, 2.0);
}

TEST_F(PointCloudProcessor, QuadsModeHandsTheFilteredQuadList)
{
    processor->drawMode = 1;
    processor->minDepth = 0.9; // the first 100 pixels of each ramp are invalid
    Feed(Ramp(800));
    EXPECT_GT(view.FaceIndexCount(), 0);
    EXPECT_EQ(view.FaceIndexCount() % 4, 0);
    EXPECT_LT(view.FaceIndexCount(), 4 * 306081);
}

TEST_F(PointCloudProcessor, NoDataConvertsTheLastFrameAgain)
{
    Feed(Ramp(1000));
    const int before = processor->passCount.load();
    processor->SetNoData();
    ASSERT_TRUE(WaitFor([&] { return processor->passCount.load() > before; }));
    std::vector<float> shown;
    view.cloudPresent = true;
    ASSERT_TRUE(view.Paint(&shown));
    EXPECT_EQ(shown[2], -1.0f);
}

TEST_F(PointCloudProcessor, NoPassWhileTheViewPaints)
{
    view.painting = true;
    const frame f = Ramp(1000);
    processor->SetData(f.rgb.data(), f.depth.data(), kZPD, kPixelSize);
    ProcessEventsFor(60);
    EXPECT_EQ(processor->passCount.load(), 0);
    view.painting = false;
    EXPECT_TRUE(WaitFor([&] { return processor->passCount.load() == 1; }));
}

TEST_F(PointCloudProcessor, CaptureWritesTheNextConvertedFrameAndCompletesOnce)
{
    captureFolder folder;
    processor->Exporter()->format = CLOUD_BIN;
    signalCounter done(processor.get(), &pointCloudProcessor::ExportDone);
    processor->RequestCapture(folder.Path());
    Feed(Ramp(1000));
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    ProcessEventsFor(50);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(folder.Files(), QStringList{"pointCloud_0000.bin"});
    EXPECT_EQ(QFileInfo(folder.File("pointCloud_0000.bin")).size(), 59 + 12 * FRAME_PIXELS);
}

// A flat frame keeps every quad of the table, the 1119 all-zero ones at its end included (point 0
// is valid): OFF writes them with the count of the whole list, PLY leaves them out of both.
TEST_F(PointCloudProcessor, QuadsCaptureToOFFKeepsAndToPLYDropsTheAllZeroQuads)
{
    captureFolder folder;
    processor->drawMode = 1;
    frame flat;
    std::fill(flat.depth.begin(), flat.depth.end(), uint16_t(1000));
    signalCounter done(processor.get(), &pointCloudProcessor::ExportDone);
    int captures = 0;
    for (int format : {int(CLOUD_OFF), int(CLOUD_PLY)})
    {
        processor->Exporter()->format = format;
        processor->RequestCapture(folder.Path());
        Feed(flat);
        ASSERT_TRUE(WaitFor([&] { return done.count() == captures + 1; }));
        ++captures;
    }
    ASSERT_EQ(folder.Files(), QStringList({"pointCloud_quads_0000.off", "pointCloud_quads_0001.ply"}));
    auto text = [&](const QString& name)
    {
        QFile file(folder.File(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    auto count = [](const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    const std::string off = text("pointCloud_quads_0000.off"), ply = text("pointCloud_quads_0001.ply");
    EXPECT_EQ(off.rfind("OFF\n307200 307200 0\n", 0), 0u) << off.substr(0, 40);
    EXPECT_EQ(count(off, "\n4 "), 307200);
    EXPECT_EQ(count(off, "\n4 0 0 0 0\n"), 1119);
    EXPECT_NE(off.find("\n4 640 641 1 0\n"), std::string::npos) << "the first cell, bottom-left first";
    EXPECT_NE(ply.find("\nelement face 306081\n"), std::string::npos);
    EXPECT_EQ(count(ply, "\n4 "), 306081);
    EXPECT_EQ(count(ply, "\n4 0 0 0 0\n"), 0);
}

TEST_F(PointCloudProcessor, CaptureWithFormatNoneStillCompletes)
{
    captureFolder folder;
    signalCounter done(processor.get(), &pointCloudProcessor::ExportDone);
    processor->RequestCapture(folder.Path());
    Feed(Ramp(1000));
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_TRUE(folder.Files().isEmpty());
}

// A paint and a rewrite never overlap, with frames arriving from a second thread (TSan checks
// the arrays; the paint checks that it only ever sees whole frames).
TEST_F(PointCloudProcessor, PaintsAndRewritesNeverOverlap)
{
    view.cloudPresent = true;
    processor->calcMode = 0;
    std::atomic<bool> stop{false};
    std::thread feeder(
        [&]
        {
            frame a = Ramp(1000), b = Ramp(2000);
            for (int n = 0; !stop; ++n)
            {
                const frame& f = n % 2 ? a : b;
                processor->SetData(f.rgb.data(), f.depth.data(), kZPD, kPixelSize);
                QThread::msleep(2);
            }
        });
    int painted = 0;
    std::vector<float> shown;
    while (painted < 30)
    {
        if (view.Paint(&shown) && !shown.empty())
        {
            ++painted;
            const float z0 = shown[2]; // -1.0 or -2.0 for the whole frame's first column
            ASSERT_TRUE(z0 == -1.0f || z0 == -2.0f) << z0;
            ASSERT_EQ(shown[3 * 1000 + 2], z0) << "a frame half old, half new";
        }
        QThread::msleep(1);
    }
    stop = true;
    feeder.join();
}

TEST(PointCloudProcessorLifetime, DestructorStopsBothThreads)
{
    TestApp();
    auto* processor = new pointCloudProcessor(nullptr, nullptr, nullptr);
    QPointer<pointcloudExporter> exporter = processor->Exporter();
    EXPECT_TRUE(processor->isRunning());
    EXPECT_TRUE(exporter->isRunning());
    delete processor;
    EXPECT_TRUE(exporter.isNull());
}
// A view whose point hand-over holds the pass until released (or a time-out), so a test can
// keep a pass running while the processor is being destroyed.
class heldView : public recordingCloudView
{
  public:
    void SetPoints(const float* p, int count) override
    {
        recordingCloudView::SetPoints(p, count);
        std::unique_lock<std::mutex> lock(mutex);
        if (hold)
            released.wait_for(lock, std::chrono::seconds(1), [&] { return !hold; });
    }
    void Hold(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = on;
        released.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
};

// A pass still running when the processor goes must not post its cloud into a deleted exporter
// (under the sanitizers this shows a use after free).
TEST(PointCloudProcessorLifetime, DeletedDuringAPassThatExportsItsCloud)
{
    TestApp();
    captureFolder folder;
    heldView view;
    const frame f = Ramp(600);
    auto* processor = new pointCloudProcessor(nullptr, &view, nullptr);
    processor->Exporter()->format = CLOUD_BIN;
    const int before = processor->passCount.load();
    processor->SetData(f.rgb.data(), f.depth.data(), kZPD, kPixelSize);
    ASSERT_TRUE(WaitFor([&] { return processor->passCount.load() > before; }));

    // The next pass waits in the view until the exporter is gone, then goes on to its export
    // while the destructor is still at work.
    view.Hold(true);
    QObject::connect(
        processor->Exporter(), &QObject::destroyed, processor->Exporter(),
        [&]
        {
            view.Hold(false);
            QThread::msleep(200);
        },
        Qt::DirectConnection);
    const int points = view.pointHandOffs.load();
    stdoutCapture out;
    processor->RequestCapture(folder.Path());
    processor->SetData(f.rgb.data(), f.depth.data(), kZPD, kPixelSize);
    ASSERT_TRUE(WaitFor([&] { return view.pointHandOffs.load() > points; }));
    delete processor;
    view.Hold(false);
}
} // namespace
