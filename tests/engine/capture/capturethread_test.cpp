#include "capture/capturethread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

#include "capture/depthfill.h"
#include "capture/frameformat.h"
#include "capturefolder.h"
#include "capturesession.h"
#include "filesizelimit.h"
#include "export/capturenumbering.h"
#include "formats/regularfiles.h"
#include "skeleton/bvhformat.h"
#include "export/imageexporter.h"
#include "export/imagefiles.h"
#include "export/pointcloudexporter.h"
#include "pointcloud/pointcloudprocessor.h"
#include "scene/camera.h"
#include "scene/renderer.h"
#include "streaming/tcpserver.h"

namespace
{
// The empty room as the virtual sensor renders it, for a camera at cameraX.
struct roomFrames
{
    std::vector<uint16_t> depth = std::vector<uint16_t>(FRAME_PIXELS);
    std::vector<uint16_t> infraRed = std::vector<uint16_t>(FRAME_PIXELS);
    std::vector<uint8_t> rgb = std::vector<uint8_t>(COLOR_FRAME_BYTES);

    explicit roomFrames(float cameraX)
    {
        vsensor::ViewRenderer renderer(cameraX);
        renderer.drawPeople({});
        renderer.composeDepth(depth.data(), nullptr, infraRed.data());
        renderer.composeColour(rgb.data());
    }
};

TEST(CaptureThread, StartsOverTheSensorWithTheSplashAroundStartUp)
{
    SetScene("empty", "4");
    captureSession s;
    EXPECT_TRUE(s.openNI->IsStarted());
    EXPECT_TRUE(s.openNI->isRunning());
    EXPECT_EQ(s.hooks.splashShown, 1);
    EXPECT_EQ(s.hooks.splashClosed, 1);
    EXPECT_GE(s.openNI->openNIVersion.major, 1);
    EXPECT_FALSE(s.openNI->motorAvailable) << "no motor on this machine";
    EXPECT_NE(s.openNI->depthGenerator, nullptr);
    EXPECT_NE(s.openNI->userGenerator, nullptr);
}

// Update method 2 (the value at construction) makes no update call; 0 blocks for each frame and
// 1 polls: both deliver the sensor's frames at its 30 frames per second, no more.
TEST(CaptureThread, ThirtyFramesPerSecondWithUpdateMethodsZeroAndOneNoneWithTwo)
{
    SetScene("loop", "1");
    ledRecorderUsb usb;
    captureSession s(&usb);
    ASSERT_TRUE(s.openNI->IsStarted());
    signalCounter depthFrames(s.openNI.get(), &hOpenNI::NewDepthFrameAvailable);
    signalCounter colorFrames(s.openNI.get(), &hOpenNI::NewColorFrameAvailable);
    ProcessEventsFor(300);
    EXPECT_EQ(depthFrames.count(), 0);
    EXPECT_EQ(s.openNI->depthFrameCount.load(), 0);
    EXPECT_EQ(s.openNI->AcquireColorFrame(), nullptr);

    for (int method : {0, 1})
    {
        s.openNI->updateMethod = method;
        ASSERT_TRUE(s.WaitFrames(2)) << method;
        depthFrames.clear();
        colorFrames.clear();
        const int before = s.openNI->depthFrameCount.load();
        QElapsedTimer clock;
        clock.start();
        // Frames keep coming (as slowly as a loaded machine runs the loop, never faster than the
        // sensor makes them): a second of the sensor's frames, so that both methods fit the
        // suite's timeout on a loaded machine under the thread sanitizer.
        ASSERT_TRUE(s.WaitFrames(30, 80000)) << "method " << method;
        const int frames = s.openNI->depthFrameCount.load() - before;
        const double seconds = clock.nsecsElapsed() * 1e-9;
        EXPECT_LE(frames / seconds, 30 * 1.25) << "method " << method << ": frames repeated";
        EXPECT_TRUE(WaitFor([&] { return depthFrames.count() >= frames; })) << "one signal per depth frame";
        EXPECT_TRUE(WaitFor([&] { return colorFrames.count() >= frames - 1; }));
    }
    s.openNI->updateMethod = 2;
    // Once a pass has begun after the switch, the frame in hand is done and no other follows.
    ASSERT_TRUE(s.WaitLoopPass(usb));
    const int settled = s.openNI->depthFrameCount.load();
    ProcessEventsFor(300);
    EXPECT_EQ(s.openNI->depthFrameCount.load(), settled);
}

// The grey a depth gets by the histogram rule, from the frame's valid depths sorted: the whole
// part of 256 * (1 - (valid pixels at or nearer than d) / (valid pixels)), black without depth.
uint8_t HistogramGrey(const std::vector<uint16_t>& sortedValid, uint16_t d)
{
    if (d == 0 || d >= 10000)
        return 0;
    const float nearer =
        float(std::upper_bound(sortedValid.begin(), sortedValid.end(), d) - sortedValid.begin());
    return uint8_t(unsigned(256.0f * (1.0f - nearer / float(sortedValid.size()))) & 0xFF);
}

TEST(CaptureThread, ColourDepthShadingAndPointsMatchTheScene)
{
    SetScene("empty", "4");
    captureSession s;
    ASSERT_TRUE(s.openNI->IsStarted());
    s.openNI->updateMethod = 0;
    s.openNI->OnChangeColorSource(0); // as the window's start-up push: depth registered to colour
    ASSERT_TRUE(s.WaitFrames(3));

    const roomFrames registered(vsensor::kColourCameraOffset);
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES), shaded(COLOR_FRAME_BYTES);
    std::vector<uint16_t> depth(FRAME_PIXELS);
    ASSERT_TRUE(s.openNI->CopyColorFrame(rgb.data()));
    ASSERT_TRUE(s.openNI->CopyDepthFrame(depth.data()));
    ASSERT_TRUE(s.openNI->CopyDepthViewFrame(shaded.data()));
    EXPECT_EQ(rgb, registered.rgb);
    EXPECT_EQ(depth, registered.depth);

    std::vector<uint16_t> sortedValid;
    for (uint16_t d : registered.depth)
        if (d != 0 && d < 10000)
            sortedValid.push_back(d);
    std::sort(sortedValid.begin(), sortedValid.end());
    ASSERT_FALSE(sortedValid.empty());
    ASSERT_LT(sortedValid.size(), size_t(FRAME_PIXELS)) << "the room has pixels without depth";
    const int nearest =
        int(std::min_element(registered.depth.begin(), registered.depth.end(),
                             [](uint16_t a, uint16_t b) { return (a ? a : 65535) < (b ? b : 65535); }) -
            registered.depth.begin());
    const int farthest =
        int(std::max_element(registered.depth.begin(), registered.depth.end()) - registered.depth.begin());
    const int noDepth =
        int(std::find(registered.depth.begin(), registered.depth.end(), 0) - registered.depth.begin());
    EXPECT_GT(shaded[3 * nearest], 200) << "nearest brightest";
    EXPECT_EQ(shaded[3 * farthest], 0) << "farthest black";
    EXPECT_EQ(shaded[3 * noDepth], 0);
    for (int i = 0; i < FRAME_PIXELS; i += 101)
    {
        const uint8_t grey = HistogramGrey(sortedValid, registered.depth[i]);
        ASSERT_EQ(shaded[3 * i], grey) << i;
        ASSERT_EQ(shaded[3 * i + 1], grey) << i;
        ASSERT_EQ(shaded[3 * i + 2], grey) << i;
    }
    const uint8_t* shown = s.openNI->AcquireColorFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), shown));

    // Points by the equation written out: metres per millimetre and pixel is the pixel size
    // (twice the sensor's ZPPS) * 0.001 / ZPD; the centre pixel lies on the axis.
    std::vector<float> points;
    ASSERT_TRUE(WaitFor([&] { return s.view.Paint(&points) && !points.empty(); }));
    ASSERT_EQ(points.size(), size_t(3 * FRAME_PIXELS));
    EXPECT_TRUE(s.view.cloudPresent.load());
    const double step = 2 * vsensor::kZeroPlanePixelSize * 0.001 / double(vsensor::kZeroPlaneDistance);
    const int centre = 240 * FRAME_WIDTH + 320;
    ASSERT_NE(registered.depth[centre], 0);
    EXPECT_EQ(points[3 * centre], 0.0f);
    EXPECT_EQ(points[3 * centre + 1], 0.0f);
    EXPECT_FLOAT_EQ(points[3 * centre + 2], -0.001f * registered.depth[centre]);
    for (int i = 0; i < FRAME_PIXELS; i += 101)
    {
        const int c = i % FRAME_WIDTH, r = i / FRAME_WIDTH;
        const double d = registered.depth[i];
        const float want[3] = {float(d * (c - 320) * step), float(-d * (r - 240) * step), float(-d / 1000.0)};
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(points[3 * i + k], want[k], 2e-7f * std::abs(want[k]) + 1e-9f) << i << " " << k;
    }

    // Infra-red: grey from the depth camera's own viewpoint; depth unregistered again.
    s.openNI->OnChangeColorSource(1);
    const roomFrames own(0.0f);
    ASSERT_NE(own.depth, registered.depth) << "the two viewpoints differ";
    ASSERT_TRUE(WaitFor(
        [&]
        {
            s.openNI->CopyColorFrame(rgb.data());
            s.openNI->CopyDepthFrame(depth.data());
            return rgb[0] == rgb[1] && depth == own.depth;
        }));
    for (int i = 0; i < FRAME_PIXELS; i += 101)
        ASSERT_EQ(rgb[3 * i], uint8_t(own.infraRed[i] & 0xFF)) << i;

    // Back to colour: the depth is registered to the colour camera again.
    s.openNI->OnChangeColorSource(0);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            s.openNI->CopyColorFrame(rgb.data());
            s.openNI->CopyDepthFrame(depth.data());
            return rgb == registered.rgb;
        }));
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(s.openNI->CopyDepthFrame(depth.data()));
    EXPECT_EQ(depth, registered.depth);
}

TEST(CaptureThread, InvalidDepthIsFilledBeforeShading)
{
    SetScene("empty", "4");
    captureSession s;
    ASSERT_TRUE(s.openNI->IsStarted());
    s.openNI->interpolationMode = 3;
    s.openNI->updateMethod = 0;
    ASSERT_TRUE(s.WaitFrames(3));
    const roomFrames own(0.0f);
    std::vector<uint16_t> expected = own.depth, depth(FRAME_PIXELS);
    FillInvalidDepth(expected.data(), 3);
    ASSERT_NE(expected, own.depth) << "the room has shadows to fill";
    ASSERT_TRUE(s.openNI->CopyDepthFrame(depth.data()));
    EXPECT_EQ(depth, expected);
}

class CaptureThreadCaptures : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetScene("empty", "4");
        s.reset(new captureSession(&usb));
        ASSERT_TRUE(s->openNI->IsStarted());
        s->openNI->updateMethod = 0;
        s->openNI->SetCaptureFolder(folder.Path());
        ASSERT_TRUE(s->WaitFrames(2));
    }

    void ChooseFormats(int color, int depth, int cloud)
    {
        s->openNI->colorExportFormat = color;
        s->openNI->depthExportFormat = depth;
        s->openNI->cloudProcessor->Exporter()->format = cloud;
    }

    // The point-cloud processor takes no frame and no request up while a paint holds the
    // view's arrays: what it has not taken up by then stays outstanding for sure.
    bool HoldTheProcessor()
    {
        return WaitFor([&] { return s->view.BeginPaint(); });
    }
    void ReleaseTheProcessor() { s->view.EndPaint(); }

    captureFolder folder;
    ledRecorderUsb usb; // the loop's passes show in its LED codes
    std::unique_ptr<captureSession> s;
};

TEST_F(CaptureThreadCaptures, SingleCaptureWritesEveryChosenFormatAndCompletesOnce)
{
    ChooseFormats(5, DEPTH_TIFF_RGBXYZ, CLOUD_OBJ);
    s->openNI->cloudProcessor->drawMode = 1;
    ASSERT_TRUE(s->openNI->StartCapture());
    EXPECT_TRUE(s->openNI->capturing.load());
    ASSERT_TRUE(s->WaitExportDone(1));
    ProcessEventsFor(300);
    EXPECT_EQ(s->exportDone->count(), 1);
    EXPECT_FALSE(s->openNI->capturing.load());
    EXPECT_EQ(folder.Files(),
              QStringList({"color_0000.png", "depth_rgbxyz_0000.tif", "pointCloud_quads_0000.obj"}));

    ChooseFormats(8, DEPTH_EXR_GREY, CLOUD_PDC);
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(2));
    ProcessEventsFor(200);
    EXPECT_EQ(s->exportDone->count(), 2);
    // The folder's first PDC file is on the grid's first tick, whatever the other clouds counted.
    EXPECT_EQ(folder.Files(),
              QStringList({"color_0000.png", "color_0001.tga", "depth_grey_0001.exr", "depth_rgbxyz_0000.tif",
                           "particleShape1.0000.pdc", "pointCloud_quads_0000.obj"}));
}

TEST_F(CaptureThreadCaptures, NothingChosenRequestsNothing)
{
    ChooseFormats(0, 0, 0);
    EXPECT_FALSE(s->openNI->StartCapture());
    EXPECT_FALSE(s->openNI->capturing.load());
    ProcessEventsFor(200);
    EXPECT_EQ(s->exportDone->count(), 0);
}

TEST_F(CaptureThreadCaptures, ContinuousCaptureNumbersEachPartPerCaptureAndStopsCleanly)
{
    ChooseFormats(1, DEPTH_TIFF_GREY, CLOUD_BIN);
    s->openNI->continuousCapture = true;
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(4));
    s->openNI->continuousCapture = false;
    ASSERT_TRUE(WaitFor([&] { return !s->openNI->capturing.load(); }));
    ProcessEventsFor(300);
    const int captures = s->exportDone->count();
    QStringList color, depth, cloud;
    for (const QString& f : folder.Files())
        (f.startsWith("color_") ? color : f.startsWith("depth_") ? depth : cloud).append(f);
    EXPECT_EQ(color.size(), captures);
    EXPECT_EQ(depth.size(), captures);
    EXPECT_EQ(cloud.size(), captures);
    for (int n = 0; n < captures; ++n)
    {
        const QString number = QString("%1").arg(n, 4, 10, QChar('0'));
        EXPECT_TRUE(color.contains("color_" + number + ".bmp")) << n;
        EXPECT_TRUE(depth.contains("depth_grey_" + number + ".tif")) << n;
        EXPECT_TRUE(cloud.contains("pointCloud_" + number + ".bin")) << n;
    }
}

TEST_F(CaptureThreadCaptures, ContinuousCaptureWithEveryFormatNoneIdles)
{
    ChooseFormats(1, 0, 0);
    s->openNI->SetMaxContinuousFPS(30);
    s->openNI->continuousCapture = true;
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(2));
    ChooseFormats(0, 0, 0);
    // A capture the loop posted with the old formats completes, however slowly its export runs;
    // the loop announces it at its next pass and posts nothing more.
    ASSERT_TRUE(s->WaitLoopPass(usb));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return !s->openNI->colorExportPending.load() && !s->openNI->depthExportPending.load() &&
                   !s->openNI->pointCloudExportPending.load();
        },
        120000));
    ASSERT_TRUE(s->WaitLoopPass(usb, 2));
    QCoreApplication::processEvents();
    const int settled = s->exportDone->count();
    ProcessEventsFor(400);
    EXPECT_EQ(s->exportDone->count(), settled) << "no completions without a capture";
    EXPECT_TRUE(s->openNI->capturing.load());
    ChooseFormats(0, DEPTH_TIFF_GREY, 0);
    ASSERT_TRUE(s->WaitExportDone(settled + 2)) << "captures resume once a format is chosen";
    s->openNI->continuousCapture = false;
    ASSERT_TRUE(WaitFor([&] { return !s->openNI->capturing.load(); }));
}

TEST_F(CaptureThreadCaptures, ExporterWhoseFormatBecameNoneStillCompletesTheCapture)
{
    ChooseFormats(0, 0, CLOUD_BIN);
    s->openNI->doPointCloud = false;  // the point-cloud part waits for the processor...
    s->openNI->doUserTracking = true; // ...which user tracking keeps feeding
    // The format changes before the processor can hand the capture to the exporter.
    ASSERT_TRUE(HoldTheProcessor());
    ASSERT_TRUE(s->openNI->StartCapture());
    s->openNI->cloudProcessor->Exporter()->format = CLOUD_NONE;
    ReleaseTheProcessor();
    ASSERT_TRUE(s->WaitExportDone(1));
    ProcessEventsFor(200);
    EXPECT_EQ(s->exportDone->count(), 1);
    EXPECT_TRUE(folder.Files().isEmpty());
}

const char kPointCloudOff[] =
    "point cloud not captured: the point cloud and user tracking are switched off\n";

std::size_t Occurrences(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

TEST_F(CaptureThreadCaptures, UnfedPointCloudIsNotRequested)
{
    ChooseFormats(0, 0, CLOUD_BIN);
    s->openNI->doPointCloud = false;
    s->openNI->doUserTracking = false;
    stdoutCapture out;
    EXPECT_FALSE(s->openNI->StartCapture()) << "it would never complete";
    EXPECT_FALSE(s->openNI->pointCloudExportPending.load());
    EXPECT_FALSE(s->openNI->StartCapture());
    EXPECT_EQ(Occurrences(out.Text(), kPointCloudOff), 2u) << "each request says why";
}

// A request the processor has not taken up when its feed stops completes without a file.
TEST_F(CaptureThreadCaptures, PointCloudRequestedBeforeTheFeedStopsStillCompletes)
{
    ChooseFormats(0, 0, CLOUD_BIN);
    s->openNI->updateMethod = 2; // no frames while the request is made
    // Nor can a frame already handed over take the request up: it stays outstanding.
    ASSERT_TRUE(HoldTheProcessor());
    stdoutCapture out;
    ASSERT_TRUE(s->openNI->StartCapture());
    s->openNI->doPointCloud = false;
    s->openNI->doUserTracking = false;
    s->openNI->updateMethod = 0;
    EXPECT_TRUE(s->WaitExportDone(1));
    ReleaseTheProcessor();
    ProcessEventsFor(300);
    const std::string text = out.Text();
    EXPECT_EQ(s->exportDone->count(), 1);
    EXPECT_FALSE(s->openNI->capturing.load());
    EXPECT_FALSE(s->openNI->pointCloudExportPending.load());
    EXPECT_TRUE(folder.Files().isEmpty());
    EXPECT_EQ(Occurrences(text, kPointCloudOff), 1u) << text;
}

TEST_F(CaptureThreadCaptures, ContinuousCaptureGoesOnWithoutThePointCloud)
{
    ChooseFormats(1, 0, CLOUD_BIN);
    s->openNI->continuousCapture = true;
    stdoutCapture out;
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(2));
    s->openNI->doPointCloud = false;
    s->openNI->doUserTracking = false;
    const int before = s->exportDone->count();
    EXPECT_TRUE(s->WaitExportDone(before + 3)) << "captures go on with the point cloud off";
    s->openNI->continuousCapture = false;
    EXPECT_TRUE(WaitFor([&] { return !s->openNI->capturing.load(); }));
    EXPECT_EQ(Occurrences(out.Text(), kPointCloudOff), 1u) << "said once for the run";
}

TEST_F(CaptureThreadCaptures, UnwritableFolderCompletesWithTheErrorLines)
{
    s->openNI->SetCaptureFolder(UnwritableFolder());
    ChooseFormats(6, DEPTH_EXR_RGBXYZ, CLOUD_PLY);
    stdoutCapture out;
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(1));
    ProcessEventsFor(200);
    const std::string text = out.Text();
    EXPECT_EQ(s->exportDone->count(), 1);
    EXPECT_FALSE(s->openNI->capturing.load());
    const std::string folderName = UnwritableFolder().toStdString();
    EXPECT_NE(text.find("Error saving FreeImage bitmap! " + folderName + "/color_0000.png ("),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Error saving FreeImage bitmap! " + folderName + "/depth_rgbxyz_0000.exr ("),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Cannot open file for writing: " + folderName + "/pointCloud_points_0000.ply ("),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("done"), std::string::npos) << text;
}

// The capture says whether every file it asked for was written: one that could not be (no room
// for the point cloud, a format no list has) makes it a capture with a file missing.
TEST_F(CaptureThreadCaptures, TheCompletionSaysWhetherEveryFileWasWritten)
{
    completionRecorder written(s->openNI.get(), &hOpenNI::ExportDone);
    ChooseFormats(5, DEPTH_TIFF_GREY, CLOUD_BIN);
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(1));
    {
        const fileSizeLimit roomForTheImagesOnly(2 << 20);
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(2));
    }
    ChooseFormats(5, 9, CLOUD_NONE);
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(3));
    ProcessEventsFor(200);
    EXPECT_EQ(written.values, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(QFile::exists(folder.File("depth_grey_0001.tif")));
    EXPECT_FALSE(QFile::exists(folder.File("pointCloud_0001.bin")));
}

// One capture's files carry one number: in a folder the captures move to, every part starts past
// the highest number that any capture name has in that folder, whatever stands under it (a link,
// a folder), and from 0000 in a folder without them, whatever the folders before held; a PDC
// file's number is a tick and counts for none of them.
TEST_F(CaptureThreadCaptures, OneCapturesFilesCarryOneNumberPastTheFoldersEarlierCaptures)
{
    ChooseFormats(5, DEPTH_TIFF_GREY, CLOUD_BIN);
    const struct
    {
        QStringList files, links, folders;
        int number;
    } cases[] = {
        {{"color_0000.png", "color_0001.png", "particleShape1.0009.pdc"}, {}, {}, 2},
        {{"color_0000.png", "color_0001.png", "color_0002.png", "color_0003.png", "color_0004.png"},
         {},
         {},
         5},
        {{}, {"color_0500.png"}, {"pointCloud_0150.bin"}, 501},
        {{}, {}, {}, 0},
        {{"depth_grey_0003.tif", "particleShape1.0800.pdc"}, {}, {}, 4},
    };
    for (const auto& c : cases)
    {
        captureFolder earlier;
        for (const QString& name : c.files)
        {
            QFile file(earlier.File(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        for (const QString& name : c.links)
            ASSERT_TRUE(QFile::link("/nowhere", earlier.File(name)));
        for (const QString& name : c.folders)
            ASSERT_TRUE(QDir(earlier.Path()).mkdir(name));
        s->openNI->SetCaptureFolder(earlier.Path());
        const int done = s->exportDone->count();
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(done + 1));
        const QString number = QString("%1").arg(c.number, 4, 10, QChar('0'));
        for (const QString& name :
             {"color_" + number + ".png", "depth_grey_" + number + ".tif", "pointCloud_" + number + ".bin"})
            EXPECT_TRUE(QFile::exists(earlier.File(name)))
                << name.toStdString() << " among " << earlier.Files().join(" ").toStdString();
    }
}

// The window enables its capture buttons on a capture's announcement, so the next capture may
// be started at that very moment, before the capture thread has gone on: it is a capture of its
// own and is announced in turn. Started here from within the announcement itself.
TEST_F(CaptureThreadCaptures, ACaptureStartedAsTheLastIsAnnouncedCompletes)
{
    ChooseFormats(5, DEPTH_TIFF_GREY, CLOUD_BIN);
    struct restart
    {
        std::atomic<int> announced{0};
        std::atomic<bool> startedAgain{false};
    };
    const auto state = std::make_shared<restart>();
    hOpenNI* openNI = s->openNI.get();
    // Connected for the session's life: the capture thread may be in the slot while the test ends.
    QObject::connect(
        openNI, &hOpenNI::ExportDone, openNI,
        [state, openNI](bool)
        {
            if (state->announced.fetch_add(1) == 0)
                state->startedAgain = openNI->StartCapture();
        },
        Qt::DirectConnection);
    const int done = s->exportDone->count();
    ASSERT_TRUE(openNI->StartCapture());
    const bool both = s->WaitExportDone(done + 2);
    EXPECT_TRUE(state->startedAgain.load());
    EXPECT_TRUE(both) << "the capture started on the announcement never completed";
    EXPECT_TRUE(QFile::exists(folder.File("pointCloud_0001.bin"))) << folder.Files().join(" ").toStdString();
}

// Capture after capture, a number that some capture name took meanwhile (a folder, a link, a
// pipe, a file put into the folder by hand while the program runs) moves all of the capture's
// files on together, so each capture keeps one number; nothing in the way is written into or
// replaced.
TEST_F(CaptureThreadCaptures, EveryCaptureKeepsOneNumberPastNamesTakenMeanwhile)
{
    ChooseFormats(5, DEPTH_TIFF_GREY, CLOUD_BIN);
    // Before captures 2, 4, 6 and 9, something takes a name of the number next in turn.
    const auto takeNumber = [&](int capture, int next)
    {
        const QString n = QString("%1").arg(next, 4, 10, QChar('0'));
        switch (capture)
        {
        case 2:
            return QDir(folder.Path()).mkdir("pointCloud_" + n + ".bin");
        case 4:
            return QFile::link("/nowhere", folder.File("color_" + n + ".png"));
        case 6:
            return mkfifo(folder.File("depth_grey_" + n + ".tif").toLocal8Bit().constData(), 0600) == 0;
        case 9:
        {
            QFile byHand(folder.File("color_" + n + ".png"));
            return byHand.open(QIODevice::WriteOnly) && byHand.write("by hand") == 7;
        }
        default:
            return true;
        }
    };
    QStringList numbers;
    for (int capture = 0; capture < 12; ++capture)
    {
        SCOPED_TRACE(capture);
        ASSERT_TRUE(takeNumber(capture, numbers.isEmpty() ? 0 : numbers.last().toInt() + 1));
        const QStringList before = folder.Files();
        const int done = s->exportDone->count();
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(done + 1));
        QStringList added;
        for (const QString& f : folder.Files())
            if (!before.contains(f))
                added.append(f);
        ASSERT_EQ(added.size(), 3) << added.join(" ").toStdString();
        const QString number = added[0].mid(added[0].indexOf('_') + 1, 4);
        EXPECT_EQ(added, QStringList({"color_" + number + ".png", "depth_grey_" + number + ".tif",
                                      "pointCloud_" + number + ".bin"}));
        EXPECT_TRUE(numbers.isEmpty() || number.toInt() > numbers.last().toInt());
        numbers.append(number);
    }
    EXPECT_EQ(numbers.join(" ").toStdString(), "0000 0001 0003 0004 0006 0007 0009 0010 0011 0013 0014 0015");
    EXPECT_TRUE(QFileInfo(folder.File("pointCloud_0002.bin")).isDir());
    EXPECT_TRUE(QFileInfo(folder.File("color_0005.png")).isSymLink());
    QFile byHand(folder.File("color_0012.png"));
    ASSERT_TRUE(byHand.open(QIODevice::ReadOnly));
    EXPECT_EQ(byHand.readAll(), "by hand");
}

// The numbers of one kind's files, in the order of the folder's listing.
QList<int> NumbersOf(const QStringList& files, const QString& prefix)
{
    QList<int> numbers;
    for (const QString& f : files)
        if (f.startsWith(prefix))
            numbers.append(f.mid(prefix.size(), 4).toInt());
    return numbers;
}

QList<int> NumberRun(int from, int count)
{
    QList<int> numbers;
    for (int n = 0; n < count; ++n)
        numbers.append(from + n);
    return numbers;
}

// A format switched on (or on again) later runs on from its own count: no kind's sequence has a
// gap, and the kinds that were on from the start keep one number per capture.
TEST_F(CaptureThreadCaptures, FormatsSwitchedOnLaterRunOnFromTheirOwnCount)
{
    const struct
    {
        int depth, cloud;
    } captures[] = {{0, CLOUD_BIN},       {DEPTH_TIFF_GREY, CLOUD_BIN}, {DEPTH_TIFF_GREY, CLOUD_BIN},
                    {DEPTH_TIFF_GREY, 0}, {DEPTH_TIFF_GREY, 0},         {DEPTH_TIFF_GREY, CLOUD_BIN}};
    for (const auto& c : captures)
    {
        ChooseFormats(5, c.depth, c.cloud);
        const int done = s->exportDone->count();
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(done + 1));
    }
    const QStringList files = folder.Files();
    EXPECT_EQ(NumbersOf(files, "color_"), NumberRun(0, 6)) << files.join(" ").toStdString();
    EXPECT_EQ(NumbersOf(files, "depth_grey_"), NumberRun(0, 5)) << files.join(" ").toStdString();
    EXPECT_EQ(NumbersOf(files, "pointCloud_"), NumberRun(0, 4)) << files.join(" ").toStdString();
}

// A name taken while a capture is in flight moves that one file on; the next capture brings its
// files onto one number again.
TEST_F(CaptureThreadCaptures, AFileMovedOnInFlightTakesTheOthersAlongNextTime)
{
    ChooseFormats(5, DEPTH_TIFF_GREY, CLOUD_BIN);
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(1));

    ASSERT_TRUE(HoldTheProcessor()); // the cloud of the next capture waits
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(WaitFor(
        [&] { return !s->openNI->colorExportPending.load() && !s->openNI->depthExportPending.load(); }));
    ASSERT_TRUE(QDir(folder.Path()).mkdir("pointCloud_0001.bin"));
    ReleaseTheProcessor();
    ASSERT_TRUE(s->WaitExportDone(2));
    ASSERT_TRUE(QFile::exists(folder.File("pointCloud_0002.bin"))) << folder.Files().join(" ").toStdString();

    for (int capture = 3; capture <= 4; ++capture)
    {
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(capture));
    }
    const QStringList files = folder.Files();
    EXPECT_EQ(NumbersOf(files, "color_"), QList<int>({0, 1, 3, 4})) << files.join(" ").toStdString();
    EXPECT_EQ(NumbersOf(files, "depth_grey_"), QList<int>({0, 1, 3, 4}));
    EXPECT_EQ(NumbersOf(files, "pointCloud_"), QList<int>({0, 2, 3, 4}));
    EXPECT_TRUE(QFileInfo(folder.File("pointCloud_0001.bin")).isDir());
}

// In a folder the captures move to, PDC files stay on the 200-tick grid past the folder's PDC
// files and the colour images go on from the folder's last one, whatever was counted before in
// another folder. A tick taken by hand before a capture, or while its PDC file is in flight,
// moves only the PDC file on, by one tick.
TEST_F(CaptureThreadCaptures, PDCFilesKeepToTheirGridBesideColourImages)
{
    ChooseFormats(5, 0, CLOUD_BIN);
    for (int capture = 1; capture <= 4; ++capture)
    {
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(capture));
    }
    captureFolder earlier;
    for (const char* name :
         {"particleShape1.0000.pdc", "particleShape1.0200.pdc", "color_0000.png", "color_0001.png"})
    {
        QFile file(earlier.File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    s->openNI->SetCaptureFolder(earlier.Path());
    ChooseFormats(5, 0, CLOUD_PDC);
    const auto byHand = [&](const char* name)
    {
        QFile file(earlier.File(name));
        return file.open(QIODevice::WriteOnly) && file.write("by hand") == 7;
    };
    for (int capture = 5; capture <= 8; ++capture)
    {
        ASSERT_TRUE(capture != 7 || byHand("particleShape1.0800.pdc"));
        if (capture == 8)
        {
            // The capture's numbers are decided; its cloud waits until the tick is taken.
            ASSERT_TRUE(HoldTheProcessor());
            ASSERT_TRUE(s->openNI->StartCapture());
            ASSERT_TRUE(WaitFor([&] { return !s->openNI->colorExportPending.load(); }));
            ASSERT_TRUE(byHand("particleShape1.1200.pdc"));
            ReleaseTheProcessor();
        }
        else
        {
            ASSERT_TRUE(s->openNI->StartCapture());
        }
        ASSERT_TRUE(s->WaitExportDone(capture));
    }
    ASSERT_TRUE(s->openNI->StartCapture());
    ASSERT_TRUE(s->WaitExportDone(9));
    const QStringList files = earlier.Files();
    EXPECT_EQ(NumbersOf(files, "color_"), NumberRun(0, 7)) << files.join(" ").toStdString();
    EXPECT_EQ(NumbersOf(files, "particleShape1."),
              QList<int>({0, 200, 400, 600, 800, 1000, 1200, 1400, 1600}))
        << files.join(" ").toStdString();
    for (const char* name : {"particleShape1.0800.pdc", "particleShape1.1200.pdc"})
    {
        QFile file(earlier.File(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "by hand") << name;
    }
}

// A folder whose files were moved away (the archive) numbers every kind past what is left in it,
// from 0000 when nothing is; the kinds that had drifted apart are in step again.
TEST_F(CaptureThreadCaptures, AFolderReadAgainNumbersPastWhatIsLeftInIt)
{
    const struct
    {
        int depth, cloud;
    } captures[] = {{DEPTH_TIFF_GREY, CLOUD_BIN}, {DEPTH_TIFF_GREY, 0}, {DEPTH_TIFF_GREY, CLOUD_BIN}};
    for (const auto& c : captures)
    {
        ChooseFormats(5, c.depth, c.cloud);
        const int done = s->exportDone->count();
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(done + 1));
    }
    ASSERT_EQ(NumbersOf(folder.Files(), "pointCloud_"), QList<int>({0, 1})) << "the cloud is one behind";
    for (const bool leaveOne : {false, true})
    {
        SCOPED_TRACE(leaveOne);
        QDir dir(folder.Path());
        const QString archive = leaveOne ? "second" : "first";
        ASSERT_TRUE(dir.mkdir(archive));
        for (const QString& f : folder.Files())
            ASSERT_TRUE((leaveOne && f == "color_0000.png") || dir.rename(f, archive + "/" + f));
        s->openNI->numbering->ReadFolderAgain();
        const int done = s->exportDone->count();
        ASSERT_TRUE(s->openNI->StartCapture());
        ASSERT_TRUE(s->WaitExportDone(done + 1));
        const QString n = leaveOne ? "0001" : "0000";
        QStringList expected = {"color_" + n + ".png", "depth_grey_" + n + ".tif",
                                "pointCloud_" + n + ".bin"};
        if (leaveOne)
            expected.prepend("color_0000.png");
        EXPECT_EQ(folder.Files(), expected);
    }
}

TEST(CaptureThreadLifetime, DestructorStopsEveryThread)
{
    SetScene("loop", "4");
    auto* session = new captureSession;
    ASSERT_TRUE(session->openNI->IsStarted());
    session->openNI->updateMethod = 0;
    ASSERT_TRUE(session->WaitFrames(2));
    QPointer<pointCloudProcessor> processor = session->openNI->cloudProcessor;
    QPointer<pointcloudExporter> cloudExporter = processor->Exporter();
    QPointer<imageExporter> colorExporter = session->openNI->colorExporter;
    QPointer<imageExporter> depthExporter = session->openNI->depthExporter;
    QPointer<TCPserver> server = session->openNI->tcpServer;
    for (QThread* t :
         std::initializer_list<QThread*>{processor, cloudExporter, colorExporter, depthExporter, server})
        EXPECT_TRUE(t->isRunning());
    delete session; // returns only once every thread has ended
    EXPECT_TRUE(processor.isNull() && cloudExporter.isNull() && colorExporter.isNull() &&
                depthExporter.isNull() && server.isNull());
}

// The engine taken down stops the finisher of left takes before anything else: a finish in hand
// (here held at its final file until the capture loop has ended) is dropped, its take left as it
// was for the next start with no part of its final file, while the engine still exists.
std::atomic<hOpenNI*> engineGoingDown{nullptr};
std::atomic<bool> finishHeld{false};

void HoldTheFinishUntilTheLoopEnds()
{
    hOpenNI* engine = engineGoingDown.load();
    if (!engine || finishHeld.exchange(true))
        return;
    while (engine->isRunning())
        QThread::msleep(1);
}

TEST(CaptureThreadLifetime, TakingTheEngineDownStopsTheFinishOfLeftTakesFirst)
{
    SetScene("empty", "4");
    captureFolder folder;
    const skeletonData record = InitialSkeletonData();
    std::string take = BVHHeaderText(record, 0, false);
    for (int i = 0; i < 1000; ++i)
        take += BVHMotionLine(record, false, false) + "\n";
    {
        QFile file(folder.File("capturing_0000.bvh"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(take.data(), qint64(take.size())), qint64(take.size()));
    }
    // Put back once every thread that could call it is gone.
    struct hookRestored
    {
        ~hookRestored()
        {
            formats::BeforeNewFileLock() = [] {};
        }
    } restored;
    formats::BeforeNewFileLock() = &HoldTheFinishUntilTheLoopEnds;
    stdoutCapture out;
    captureSession s;
    ASSERT_TRUE(s.openNI->IsStarted());
    engineGoingDown = s.openNI.get();
    s.openNI->SetCaptureFolder(folder.Path());
    ASSERT_TRUE(WaitFor([] { return finishHeld.load(); }));
    s.openNI->StopThread();
    ASSERT_TRUE(s.openNI->skeleton.TakeFinisher().WaitForPass(120));
    const std::string text = out.Text();

    EXPECT_EQ(folder.Files().join(" ").toStdString(), "capturing_0000.bvh");
    QFile file(folder.File("capturing_0000.bvh"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), take);
    EXPECT_NE(text.find("Unfinished BVH take " + folder.File("capturing_0000.bvh").toStdString() +
                        " is left as it was, to be finished at the next start\n"),
              std::string::npos)
        << text;
}

TEST(CaptureThreadLifetime, WithoutASensorTheThreadNeverStarts)
{
    setenv("DC_VSENSOR", "off", 1);
    TestApp();
    stdoutCapture out;
    {
        hOpenNI openNI(nullptr, nullptr);
        EXPECT_FALSE(openNI.IsStarted());
        EXPECT_FALSE(openNI.isRunning());
        // Clearing needs no user generator for its own part.
        openNI.haveCalibration = true;
        openNI.ClearCalibData();
        EXPECT_FALSE(openNI.haveCalibration.load());
        EXPECT_FALSE(openNI.GetSkeletonData().tracking);

        // A capture asked for anyway still posts its requests (the exporters run); the loop that
        // would see it complete never runs, so no completion is ever signalled.
        captureFolder folder;
        openNI.SetCaptureFolder(folder.Path());
        openNI.colorExportFormat = 1;
        openNI.depthExportFormat = DEPTH_TIFF_GREY;
        signalCounter done(&openNI, &hOpenNI::ExportDone);
        EXPECT_TRUE(openNI.StartCapture());
        EXPECT_TRUE(openNI.capturing.load());
        EXPECT_TRUE(WaitFor([&] { return folder.Files().size() == 2; }));
        ProcessEventsFor(300);
        EXPECT_EQ(folder.Files(), QStringList({"color_0000.bmp", "depth_grey_0000.tif"}));
        EXPECT_EQ(done.count(), 0);
        EXPECT_TRUE(openNI.capturing.load());
    }
    const std::string text = out.Text();
    setenv("DC_VSENSOR", "on", 1);
    EXPECT_NE(text.find("Clearing calibration data\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nError initializing color production node: "), std::string::npos) << text;
    EXPECT_NE(text.find("  Please check your OpenNI installation\n"), std::string::npos);
}
} // namespace
