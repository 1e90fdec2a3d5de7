#include "export/pointcloudexporter.h"

#include <atomic>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include "signalcounter.h"

#include <gtest/gtest.h>

#include "capturefolder.h"
#include "qtapp.h"

namespace
{
TEST(PointCloudFileName, PatternsPerFormatAndMode)
{
    struct Case
    {
        int format;
        bool quads;
        int number;
        const char* name;
    };
    const Case cases[] = {
        {CLOUD_BIN, false, 7, "f/pointCloud_0007.bin"},
        {CLOUD_BIN_COMPRESSED, true, 7, "f/pointCloud_0007.bin"},
        {CLOUD_OBJ, false, 12, "f/pointCloud_points_0012.obj"},
        {CLOUD_OBJ, true, 12, "f/pointCloud_quads_0012.obj"},
        {CLOUD_OFF, true, 0, "f/pointCloud_quads_0000.off"},
        {CLOUD_PLY, false, 10000, "f/pointCloud_points_10000.ply"},
        {CLOUD_PDC, true, 400, "f/particleShape1.0400.pdc"},
        {CLOUD_NONE, false, 1, ""},
        {7, false, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointcloudExporter::FileName(c.format, c.quads, "f/", c.number), QString(c.name));
    EXPECT_EQ(pointcloudExporter::FileName(CLOUD_BIN, false, "a%2b%1/", 3),
              QString("a%2b%1/pointCloud_0003.bin"));
}

class PointCloudExporter : public ::testing::Test
{
  protected:
    void SetUp() override { TestApp(); }

    // Posts one request and waits for its ExportDone.
    void Export(const QString& folder, bool quads)
    {
        signalCounter done(exporter.get(), &pointcloudExporter::ExportDone);
        if (quads)
            exporter->ExportQuads(folder, points.data(), faces.data(), 307200, 8, 120, 0.4);
        else
            exporter->ExportPoints(folder, points.data(), 307200, 120, 0.4);
        ASSERT_TRUE(WaitFor([&] { return done.count() >= 1; }));
        ProcessEventsFor(20);
        ASSERT_EQ(done.count(), 1);
    }

    std::unique_ptr<pointcloudExporter> exporter{new pointcloudExporter(nullptr)};
    // Whether each request's file was written, as the capture hears it.
    completionRecorder written{exporter.get(), &pointcloudExporter::ExportDone};
    std::vector<float> points = std::vector<float>(3 * 307200, -1.0f);
    std::vector<uint32_t> faces = std::vector<uint32_t>(4 * 307200, 1);
    captureFolder folder;
};

TEST_F(PointCloudExporter, NumbersRunOnAcrossFormatsAndPDCAdvancesBy200)
{
    const struct
    {
        int format;
        bool quads;
    } steps[] = {{CLOUD_PDC, false}, {CLOUD_PDC, true},  {CLOUD_OBJ, true},
                 {CLOUD_OBJ, false}, {CLOUD_BIN, false}, {CLOUD_BIN_COMPRESSED, false},
                 {CLOUD_OFF, false}, {CLOUD_PLY, true}};
    for (const auto& s : steps)
    {
        exporter->format = s.format;
        Export(folder.Path(), s.quads);
    }
    const QStringList expected = {"particleShape1.0000.pdc",    "particleShape1.0200.pdc",
                                  "pointCloud_0402.bin",        "pointCloud_0403.bin",
                                  "pointCloud_points_0401.obj", "pointCloud_points_0404.off",
                                  "pointCloud_quads_0400.obj",  "pointCloud_quads_0405.ply"};
    EXPECT_EQ(folder.Files(), expected);
    EXPECT_EQ(exporter->fileCounter.load(), 406);
    // The OBJ in quads mode carries the two quads; the later points-mode file none.
    QFile quads(folder.File("pointCloud_quads_0400.obj")), pts(folder.File("pointCloud_points_0401.obj"));
    ASSERT_TRUE(quads.open(QIODevice::ReadOnly) && pts.open(QIODevice::ReadOnly));
    EXPECT_EQ(quads.readAll().count("\nf "), 2);
    EXPECT_EQ(pts.readAll().count("\nf "), 0);
}

// Clouds of an earlier run stay. A file goes past the highest number of the folder's capture names,
// whatever the format and whatever stands under the name (a folder too); a PDC file goes on the
// next tick of the 200-tick grid past the folder's PDC files, which count for nothing else.
TEST_F(PointCloudExporter, AFolderOfEarlierCloudsIsNumberedPastItsHighestFile)
{
    const QStringList earlier = {"pointCloud_0000.bin", "pointCloud_quads_0007.ply",
                                 "particleShape1.0400.pdc", "color_0410.png"};
    for (const QString& name : earlier)
    {
        QFile file(folder.File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    ASSERT_TRUE(QDir(folder.Path()).mkdir("pointCloud_0900.bin"));
    exporter->format = CLOUD_PDC;
    Export(folder.Path(), false);
    exporter->format = CLOUD_BIN;
    Export(folder.Path(), false);
    QStringList expected = earlier;
    expected << "particleShape1.0600.pdc"
             << "pointCloud_0901.bin";
    expected.sort();
    EXPECT_EQ(folder.Files(), expected);
    for (const QString& name : earlier)
    {
        QFile file(folder.File(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
    EXPECT_EQ(exporter->fileCounter.load(), 902);
}

// A folder's first PDC file is on the grid's first tick, however far the other clouds have
// counted there, and the PDC files go on from their own; after a PDC file the other clouds go on
// 200 past its number unless they have counted further.
TEST_F(PointCloudExporter, PDCFilesCountOnTheirOwnAndTheOtherCloudsGoOnPastThem)
{
    for (const int format : {CLOUD_BIN, CLOUD_BIN, CLOUD_PDC, CLOUD_PDC, CLOUD_BIN, CLOUD_PDC, CLOUD_OBJ})
    {
        exporter->format = format;
        Export(folder.Path(), false);
    }
    EXPECT_EQ(folder.Files(),
              QStringList({"particleShape1.0000.pdc", "particleShape1.0200.pdc", "particleShape1.0400.pdc",
                           "pointCloud_0000.bin", "pointCloud_0001.bin", "pointCloud_0400.bin",
                           "pointCloud_points_0600.obj"}));
}

TEST_F(PointCloudExporter, EmptyFolderKeepsThePreviousPrefix)
{
    exporter->format = CLOUD_BIN;
    Export(folder.Path(), false);
    Export("", false);
    EXPECT_EQ(folder.Files(), QStringList({"pointCloud_0000.bin", "pointCloud_0001.bin"}));
}

// Before any folder was given the name has none: the file lands in the working directory.
TEST_F(PointCloudExporter, NoFolderYetWritesTheBareNameInTheWorkingDirectory)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.Path()));
    exporter->format = CLOUD_PLY;
    Export("", false);
    QDir::setCurrent(previous);
    EXPECT_EQ(folder.Files(), QStringList{"pointCloud_points_0000.ply"});
}

TEST_F(PointCloudExporter, FormatNoneStillAnswersOnceWithoutAFile)
{
    exporter->format = CLOUD_NONE;
    Export(folder.Path(), false);
    EXPECT_TRUE(folder.Files().isEmpty());
    EXPECT_EQ(exporter->fileCounter.load(), 0);
    EXPECT_EQ(written.values, std::vector<bool>{true}); // no file was asked for
}

// A format none of the list writes nothing and says so, and still answers once.
TEST_F(PointCloudExporter, FormatOutsideTheListSaysSoAndStillAnswersOnce)
{
    for (int format : {50, 7, -1})
    {
        exporter->format = format;
        stdoutCapture out;
        Export(folder.Path(), false);
        EXPECT_EQ(out.Text(), "Point cloud not exported: " + std::to_string(format) +
                                  " is not a point cloud export format\n");
    }
    EXPECT_TRUE(folder.Files().isEmpty());
    EXPECT_EQ(exporter->fileCounter.load(), 0);
    EXPECT_EQ(written.values, std::vector<bool>(3, false));
}

TEST_F(PointCloudExporter, UnwritableFolderAnswersOnceWithTheErrorLine)
{
    for (int format : {int(CLOUD_BIN), int(CLOUD_OBJ), int(CLOUD_PDC)})
    {
        exporter->format = format;
        stdoutCapture out;
        Export(UnwritableFolder(), false);
        const std::string text = out.Text();
        EXPECT_NE(text.find("Cannot open file for writing"), std::string::npos) << format << text;
    }
    exporter->format = CLOUD_BIN;
    Export(folder.Path(), false);
    EXPECT_EQ(written.values, (std::vector<bool>{false, false, false, true}));
}

// The next request follows each ExportDone at once, as continuous capture posts them: none is lost.
TEST_F(PointCloudExporter, RequestPostedRightAfterExportDoneIsWritten)
{
    exporter->format = CLOUD_BIN;
    int answered = 0;
    QObject here; // the answers arrive queued on this thread
    QObject::connect(exporter.get(), &pointcloudExporter::ExportDone, &here,
                     [&]
                     {
                         if (++answered < 20)
                             exporter->ExportPoints(folder.Path(), points.data(), 1000, 120, 0.4);
                     });
    exporter->ExportPoints(folder.Path(), points.data(), 1000, 120, 0.4);
    ASSERT_TRUE(WaitFor([&] { return answered == 20; }));
    ProcessEventsFor(30);
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(folder.Files().size(), 20);
}

// StopThread waits for the request in hand to end, its ExportDone included: the answer to the
// first request is held on the exporter's thread until the test lets it go.
TEST_F(PointCloudExporter, StopThreadWaitsForTheWriteInProgress)
{
    exporter->format = CLOUD_BIN;
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> inHand{false};
    QObject::connect(
        exporter.get(), &pointcloudExporter::ExportDone, exporter.get(),
        [&]
        {
            inHand = true;
            std::lock_guard<std::mutex> wait(gate);
        },
        Qt::DirectConnection);
    signalCounter done(exporter.get(), &pointcloudExporter::ExportDone);
    exporter->ExportPoints(folder.Path(), points.data(), 307200, 120, 0.4);
    ASSERT_TRUE(WaitFor([&] { return inHand.load(); }));

    std::atomic<bool> stopped{false};
    std::thread stopper(
        [&]
        {
            exporter->StopThread();
            stopped = true;
        });
    QThread::msleep(300);
    EXPECT_FALSE(stopped.load()); // the request is still in hand
    held.unlock();
    stopper.join();
    EXPECT_FALSE(exporter->isRunning());
    EXPECT_EQ(folder.Files(), QStringList{"pointCloud_0000.bin"});
    ProcessEventsFor(20);
    EXPECT_EQ(done.count(), 1);
}
} // namespace
