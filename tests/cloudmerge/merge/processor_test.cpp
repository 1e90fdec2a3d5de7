// The worker headless over rendered BIN fixtures: console lines and signals of sequence and
// master batches, export names and folders, filling, stopping, unreadable files.
#include "merge/processor.h"

#include "batchharness.h"
#include "consolecapture.h"
#include "files/binreader.h"
#include "merge/cloudview.h"
#include "merge/pointcloudexporter.h"
#include "scenefixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using fixtures::consoleCapture;
using fixtures::signalLog;

class BatchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fixtures::Application();
        ASSERT_TRUE(folder.isValid());
    }

    QString Path(const QString& name) const { return folder.path() + "/" + name; }

    // A frame of the room seen from a pose turned by degrees and moved by metres along x.
    QString WriteFrame(const QString& name, float degrees, float metres, bool compressed, int dropout = 7)
    {
        const auto points =
            fixtures::RenderScene(fixtures::Pose(degrees, {0.2f, 1.0f, 0.1f}, {metres, 0, 0}), dropout);
        EXPECT_TRUE(fixtures::WriteBIN(Path(name).toStdString(), points, compressed));
        return Path(name);
    }

    static void QuickICP(processor& worker)
    {
        worker.registrationType = 1;
        worker.leafSize = 4.0f;
        worker.distanceThreshold = 10.0;
        worker.maxIterations = 20;
        worker.epsilon = 0.00001;
        worker.fillInvalids = false;
        worker.exportFormat = 0;
    }

    QTemporaryDir folder;
};

size_t Find(const std::string& text, const std::string& what, size_t from = 0)
{
    return text.find(what, from);
}

TEST_F(BatchTest, SequenceAlignsEachFileToThePreviousOneAndExportsOBJBesideIt)
{
    const QString a = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, false);
    const QString b = WriteFrame("pointCloud_0002.bin", 1.0f, 0.02f, true);
    const QString c = WriteFrame("pointCloud_0003.bin", 2.0f, 0.04f, false);
    ASSERT_TRUE(fixtures::WriteColorImage(Path("color_0001.bmp").toStdString()));

    processor worker(nullptr);
    QuickICP(worker);
    worker.alignTo = 1;
    worker.exportFormat = 1;
    signalLog log(worker);
    consoleCapture console;
    ASSERT_TRUE(fixtures::RunBatch(worker, {a, b, c}));
    const std::string text = console.Text();

    const std::string pa = a.toStdString(), pb = b.toStdString(), pc = c.toStdString();
    size_t at = Find(text, "Loading BIN file: " + pa);
    at = Find(text, "Skipping registration, no target cloud loaded\n", at);
    ASSERT_NE(at, std::string::npos) << text;
    at = Find(text, "Current cloud name: " + pb + "\tTarget cloud name: " + pa + "\n", at);
    ASSERT_NE(at, std::string::npos) << text;
    at = Find(text, "Registration took", at);
    at = Find(text, "Current cloud name: " + pc + "\tTarget cloud name: " + pb + "\n", at);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(Find(text, "NOT CONVERGED"), std::string::npos);

    for (const char* name : {"pointCloud_0001.obj", "pointCloud_0002.obj", "pointCloud_0003.obj"})
        EXPECT_TRUE(QFileInfo::exists(Path(name))) << name;

    const QStringList expected = {"H " + a,
                                  "S Loading file: " + a,
                                  "S Aligning cloud " + a + "  with  ",
                                  "S Exporting points to file: " + Path("pointCloud_0001.obj"),
                                  "A " + a,
                                  "H " + b,
                                  "S Loading file: " + b,
                                  "S Aligning cloud " + b + "  with  " + a,
                                  "S Exporting points to file: " + Path("pointCloud_0002.obj"),
                                  "A " + b,
                                  "H " + c,
                                  "S Loading file: " + c,
                                  "S Aligning cloud " + c + "  with  " + b,
                                  "S Exporting points to file: " + Path("pointCloud_0003.obj"),
                                  "A " + c,
                                  "D",
                                  "S Done"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_TRUE(worker.files.isEmpty());
    EXPECT_TRUE(worker.stop);
}

// Quads from a file through the worker to the OBJ beside it: one face per grid cell whose four
// points have depth (stretch filter off), corners bottom-left first, every point kept as a vertex
// and no face of the all-zero quads.
TEST_F(BatchTest, QuadsExportWritesEachCellWithDepthAsAFace)
{
    const auto points = fixtures::RenderScene(fixtures::Pose(0.0f, {0.2f, 1.0f, 0.1f}, {0, 0, 0}), 7);
    ASSERT_TRUE(fixtures::WriteBIN(Path("pointCloud_0001.bin").toStdString(), points, true));
    int cells = 0, firstCell = -1;
    for (int r = 0; r < 479; ++r)
        for (int c = 0; c < 639; ++c)
        {
            const int p = 640 * r + c;
            if (points[3 * p + 2] != 0 && points[3 * (p + 1) + 2] != 0 && points[3 * (p + 640) + 2] != 0 &&
                points[3 * (p + 641) + 2] != 0)
            {
                ++cells;
                if (firstCell < 0)
                    firstCell = p;
            }
        }
    ASSERT_GT(cells, 1000);
    ASSERT_LT(cells, 479 * 639) << "the scene has cells without depth";

    processor worker(nullptr);
    QuickICP(worker);
    worker.registrationType = 0;
    worker.exportFormat = 1;
    worker.exportType = 1;
    worker.exporter->stretch = 0.0;
    signalLog log(worker);
    consoleCapture console;
    ASSERT_TRUE(fixtures::RunBatch(worker, {Path("pointCloud_0001.bin")}));
    EXPECT_TRUE(log.lines.contains("S Exporting quads to file: " + Path("pointCloud_0001.obj")))
        << log.lines.join("\n").toStdString();

    QFile obj(Path("pointCloud_0001.obj"));
    ASSERT_TRUE(obj.open(QIODevice::ReadOnly));
    int vertices = 0, faces = 0;
    QByteArray first;
    while (!obj.atEnd())
    {
        const QByteArray line = obj.readLine();
        if (line.startsWith("v "))
            ++vertices;
        else if (line.startsWith("f "))
        {
            if (faces++ == 0)
                first = line;
            EXPECT_NE(line, "f 1/1 1/1 1/1 1/1\n");
        }
    }
    EXPECT_EQ(vertices, 307200);
    EXPECT_EQ(faces, cells);
    const int p = firstCell + 1; // 1-based
    EXPECT_EQ(
        first.toStdString(),
        QString("f %1/%1 %2/%2 %3/%3 %4/%4\n").arg(p + 640).arg(p + 641).arg(p + 1).arg(p).toStdString());
}

TEST_F(BatchTest, MasterModePassesTheMasterOnUnalignedAndNamesBINExportsItself)
{
    const QString a = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, true);
    const QString b = WriteFrame("pointCloud_0002.bin", 1.5f, 0.03f, false);

    processor worker(nullptr);
    QuickICP(worker);
    worker.alignTo = 0;
    worker.SetMasterFile(a);
    worker.exportFormat = 3;
    consoleCapture console;
    ASSERT_TRUE(fixtures::RunBatch(worker, {a, b}));
    const std::string text = console.Text();

    size_t at = Find(text, "Skipping registration, target cloud is the same as the current cloud\n");
    ASSERT_NE(at, std::string::npos) << text;
    at = Find(text, "Current cloud name: " + b.toStdString() + "\tTarget cloud name: " + a.toStdString(), at);
    ASSERT_NE(at, std::string::npos) << text;

    for (const char* name : {"processed_pointCloud_0.bin", "processed_pointCloud_1.bin"})
    {
        EXPECT_FLOAT_EQ(cloudfiles::GetBINversion(Path(name)), 0.15f) << name;
        cloudSlot slot;
        consoleCapture quiet;
        ASSERT_TRUE(cloudfiles::LoadBINCompressed(Path(name), slot));
        EXPECT_EQ(slot.pointCount, 307200u);
        EXPECT_EQ(slot.zeroPlaneDistance, 0u);
    }
}

// Only the file name's own ".bin" becomes the export's extension: a folder named "set.bin.d"
// keeps its name, and the export lands beside the file it came from.
TEST_F(BatchTest, ExportNamesChangeOnlyTheFileNamesSuffix)
{
    ASSERT_TRUE(QDir().mkpath(Path("set.bin.d")));
    const QString bin = WriteFrame("set.bin.d/pointCloud_0001.bin", 0.0f, 0.0f, false);
    const struct
    {
        int format;
        const char* name;
    } cases[] = {{1, "set.bin.d/pointCloud_0001.obj"}, {2, "set.bin.d/pointCloud_0001.pdc"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor worker(nullptr);
        QuickICP(worker);
        worker.registrationType = 0;
        worker.exportFormat = c.format;
        signalLog log(worker);
        consoleCapture console;
        ASSERT_TRUE(fixtures::RunBatch(worker, {bin}));
        console.Text();
        EXPECT_TRUE(log.lines.contains("S Exporting points to file: " + Path(c.name)))
            << log.lines.join("\n").toStdString();
        EXPECT_GT(QFileInfo(Path(c.name)).size(), 1000);
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"set.bin.d"}));
}

// A capture whose suffix is in capitals is read like any other; each file that cannot be read
// says so and why, is reported unread just before its progress, and the batch goes on.
TEST_F(BatchTest, UnreadableFilesAreReportedSkippedAndStillCounted)
{
    const QString good1 = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, false);
    const QString good2 = WriteFrame("pointCloud_0005.bin", 1.0f, 0.02f, false);
    const QString text = Path("pointCloud_0002.txt");
    const QString upper = Path("pointCloud_0003.BIN");
    const QString garbage = Path("pointCloud_0004.bin");
    const QString truncated = Path("pointCloud_0006.bin");
    QFile::copy(good1, text);
    WriteFrame("pointCloud_0003.bin", 0.5f, 0.01f, true);
    ASSERT_TRUE(QFile::rename(Path("pointCloud_0003.bin"), upper));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Halvid Kinect DepthProbe BIN file v0.20 and nothing else of use");
    }
    {
        QFile::copy(good1, truncated);
        QFile f(truncated);
        ASSERT_TRUE(f.resize(59 + 1000));
    }

    processor worker(nullptr);
    QuickICP(worker);
    worker.alignTo = 1;
    worker.exportFormat = 1;
    signalLog log(worker);
    consoleCapture console;
    // An unreadable one first too: a fresh worker has no earlier cloud to pass on.
    ASSERT_TRUE(fixtures::RunBatch(worker, {text, good1, upper, garbage, truncated, good2}));
    const std::string out = console.Text();

    for (const QString& bad : {text, garbage, truncated})
    {
        EXPECT_NE(Find(out, "Skipping file " + bad.toStdString() + ": not a readable BIN point-cloud file"),
                  std::string::npos)
            << bad.toStdString();
        const int notRead = log.lines.indexOf("N " + bad);
        ASSERT_GE(notRead, 0) << bad.toStdString();
        EXPECT_EQ(log.lines.value(notRead + 1), "A " + bad);
    }
    EXPECT_EQ(log.lines.filter(QRegularExpression("^N ")).size(), 3);
    EXPECT_NE(Find(out, "Error, unrecognized BIN file format!"), std::string::npos);
    EXPECT_NE(Find(out, "Loading BIN file: " + upper.toStdString()), std::string::npos) << out;
    // good2 is aligned to the upper-case file, the last cloud that was read.
    EXPECT_NE(Find(out, "Current cloud name: " + good2.toStdString() +
                            "\tTarget cloud name: " + upper.toStdString()),
              std::string::npos)
        << out;
    EXPECT_EQ(log.lines.filter(QRegularExpression("^A ")).size(), 6);
    const QStringList objs = QDir(folder.path()).entryList({"*.obj"}, QDir::Files);
    EXPECT_EQ(objs, QStringList({"pointCloud_0001.obj", "pointCloud_0003.obj", "pointCloud_0005.obj"}));
    EXPECT_GT(QFileInfo(Path("pointCloud_0003.obj")).size(), 1000);
}

// A colour image that cannot be used is named with its own extension and the reason, once per
// file; the cloud goes on in its grey shades and is exported all the same.
TEST_F(BatchTest, AColourImageThatCannotBeUsedIsSaidAndTheCloudIsStillExported)
{
    const QString corrupt = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, false);
    const QString without = WriteFrame("pointCloud_0002.bin", 1.0f, 0.02f, true);
    {
        QFile f(Path("color_0001.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n and then nothing of an image");
    }
    processor worker(nullptr);
    QuickICP(worker);
    worker.registrationType = 0;
    worker.exportFormat = 1;
    consoleCapture console;
    ASSERT_TRUE(fixtures::RunBatch(worker, {corrupt, without}));
    const std::string out = console.Text();

    const std::string cannot =
        "Image file: " + Path("color_0001.png").toStdString() + " cannot be read as PNG";
    EXPECT_NE(Find(out, cannot), std::string::npos) << out;
    const std::string none = "Image file: " + Path("color_0002.bmp").toStdString() +
                             " not found (nor .jpg, .png, .tga, .tiff), the points keep their grey shades\n";
    EXPECT_NE(Find(out, none), std::string::npos) << out;
    EXPECT_EQ(Find(out, Path("color_0002.bin").toStdString()), std::string::npos) << "no stray base line";
    for (const char* obj : {"pointCloud_0001.obj", "pointCloud_0002.obj"})
        EXPECT_GT(QFileInfo(Path(obj)).size(), 1000) << obj;
}

// A FIFO named like a capture (or like its colour image) would hold the worker in open() for
// good: it is refused unopened, like a file that cannot be opened, which says why.
TEST_F(BatchTest, NonRegularAndUnopenableFilesAreSkippedWithoutWaiting)
{
    const QString good = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, false);
    const QString colourFifo = Path("color_0001.bmp");
    const QString fifo = Path("fifo.bin");
    const QString loop = Path("loop.bin");
    ASSERT_EQ(mkfifo(colourFifo.toLocal8Bit().constData(), 0644), 0);
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    ASSERT_EQ(symlink("loop.bin", loop.toLocal8Bit().constData()), 0);

    // Should a reader block on a FIFO, a writer that opens and closes it lets it go on.
    std::atomic<bool> finished{false}, released{false};
    std::thread watchdog(
        [&]
        {
            for (int i = 0; i < 200 && !finished; ++i)
                QThread::msleep(100);
            while (!finished)
            {
                for (const QString& f : {colourFifo, fifo})
                {
                    const int fd = ::open(f.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                    {
                        released = true;
                        ::close(fd);
                    }
                }
                QThread::msleep(100);
            }
        });

    processor worker(nullptr);
    QuickICP(worker);
    worker.registrationType = 0;
    signalLog log(worker);
    consoleCapture console;
    const bool ran = fixtures::RunBatch(worker, {fifo, good, loop});
    finished = true;
    watchdog.join();
    const std::string out = console.Text();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(released) << "the worker waited in open()";
    EXPECT_NE(Find(out, "Error, " + fifo.toStdString() + " is not a regular file\n"), std::string::npos)
        << out;
    EXPECT_NE(Find(out, "Skipping file " + fifo.toStdString() + ": not a readable BIN point-cloud file"),
              std::string::npos)
        << out;
    EXPECT_NE(Find(out, "Image file: " + colourFifo.toStdString() + " is not a regular file, skipping it!\n"),
              std::string::npos)
        << out;
    EXPECT_NE(Find(out, "Error, cannot open BIN file " + loop.toStdString() +
                            " (Too many levels of symbolic links)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Find(out, "unrecognized BIN file format"), std::string::npos) << out;
    EXPECT_EQ(log.lines.filter(QRegularExpression("^A ")).size(), 3);
}

struct stopCase
{
    const char* name;
    bool beforeTheFirstFile; // the quit flag raised before the batch starts, else a stop after the first file
    int advanced;
    const char* end;
};
// Test names stay the same from build to build.
void PrintTo(const stopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopTest : public BatchTest, public ::testing::WithParamInterface<stopCase>
{
};

// A stopped batch ends as every batch does (DoneProcessing, then its status), the status saying
// how many of its files were done, never "Done".
TEST_P(StopTest, StopEndsTheBatchBeforeTheNextFileAndSaysHowManyWereDone)
{
    const stopCase& c = GetParam();
    const QString a = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, false);
    const QString b = WriteFrame("pointCloud_0002.bin", 1.0f, 0.0f, false);

    processor worker(nullptr);
    QuickICP(worker);
    worker.registrationType = 0;
    signalLog log(worker);
    const std::atomic<bool> quit{true};
    if (c.beforeTheFirstFile)
        worker.stopAtOnce = &quit;
    else
        // Raised on the worker thread right after the first file, so the stop lands between files.
        QObject::connect(
            &worker, &processor::AdvanceProgress, &worker, [&worker]() { worker.stop = true; },
            Qt::DirectConnection);
    consoleCapture console;
    ASSERT_TRUE(fixtures::RunBatch(worker, {a, b}));
    console.Text();
    EXPECT_EQ(log.lines.filter(QRegularExpression("^A ")).size(), c.advanced);
    EXPECT_EQ(log.lines.mid(log.lines.size() - 2), QStringList({"D", QString("S ") + c.end}));
    EXPECT_TRUE(worker.files.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Batch, StopTest,
    ::testing::Values(stopCase{"AfterTheFirstFile", false, 1, "Stopped after 1 of 2 files"},
                      stopCase{"BeforeTheFirstFile", true, 0, "Stopped after 0 of 2 files"}),
    [](const ::testing::TestParamInfo<stopCase>& info) { return info.param.name; });

// The destructor runs on the GUI thread, which then turns no events: the worker waiting for an
// export's completion (a queued slot) must end on the stop alone.
TEST_F(BatchTest, DestructionEndsAWorkerWaitingForAnExportWithoutTheGuiThread)
{
    const QString a = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, false);
    const QString b = WriteFrame("pointCloud_0002.bin", 1.0f, 0.0f, false);
    auto* worker = new processor(nullptr);
    QuickICP(*worker);
    worker->registrationType = 0;
    worker->exportFormat = 3;
    consoleCapture console;
    worker->StartProcessing({a, b});
    // The first export is written while this thread runs no event loop at all.
    bool exported = false;
    for (int i = 0; i < 6000 && !exported; ++i)
    {
        QThread::msleep(5);
        exported = !QDir(folder.path()).entryList({"processed_pointCloud_*.bin"}, QDir::Files).isEmpty();
    }
    ASSERT_TRUE(exported);
    worker->stop = true; // the destructor's first step; then it waits for the thread
    const bool ended = worker->wait(20000);
    EXPECT_TRUE(ended) << "the worker still waits for the GUI thread";
    if (!ended)
        QCoreApplication::processEvents(); // let the completion in, so the thread can end
    delete worker;
    console.Text();
}

TEST_F(BatchTest, FillingPutsRedPointsOnTheirGridRaysWhilePreviewsAndPaintsGoOn)
{
    const QString a = WriteFrame("pointCloud_0001.bin", 0.0f, 0.0f, true, 5);
    const QString b = WriteFrame("pointCloud_0002.bin", 0.5f, 0.0f, false, 5);
    cloudView view;
    processor worker(&view);
    QuickICP(worker);
    worker.registrationType = 0;
    worker.fillInvalids = true;

    cloudSlot loaded;
    {
        consoleCapture quiet;
        ASSERT_TRUE(cloudfiles::LoadBIN(b, loaded));
    }
    consoleCapture console;
    int paints = 0;
    ASSERT_TRUE(fixtures::RunBatch(worker, {a, b},
                                   [&]()
                                   {
                                       worker.PreviewFile(a);
                                       if (view.BeginPaint())
                                       {
                                           paints += view.pointCount > 0;
                                           view.EndPaint();
                                       }
                                   }));
    console.Text();
    EXPECT_GT(paints, 0);

    // The last hand-off may have been skipped for a paint; the worker's slot holds b filled.
    const float P = float(fixtures::kPixelSize), Z = float(fixtures::kZPD);
    int filled = 0;
    for (int i = 0; i < fixtures::kGridPoints; ++i)
    {
        if (loaded.points[size_t(i) * 3 + 2] != 0.0f)
            continue;
        const float* p = &worker.current.points[size_t(i) * 3];
        const uint8_t* color = &worker.current.colors[size_t(i) * 3];
        ASSERT_EQ(color[0], 255);
        ASSERT_EQ(color[1], 0);
        ASSERT_EQ(color[2], 0);
        if (p[2] == 0.0f)
            continue;
        ++filled;
        const float c = float(i % 640), r = float(i / 640);
        ASSERT_FLOAT_EQ(p[0], (320.0f - c) * p[2] * P / Z);
        ASSERT_FLOAT_EQ(p[1], (r - 240.0f) * p[2] * P / Z);
    }
    EXPECT_GT(filled, 50000);
}

TEST(FillInvalids, WeighsEachSideByItsScanLength)
{
    processor worker(nullptr);
    cloudSlot& slot = worker.current;
    std::fill(slot.points.begin(), slot.points.end(), 0.0f);
    slot.pointCount = 307200;
    slot.zeroPlaneDistance = fixtures::kZPD;
    slot.pixelSize = fixtures::kPixelSize;
    const int row = 200 * 640;
    auto z = [&](int i) -> float& { return slot.points[size_t(i) * 3 + 2]; };
    z(row + 8) = -3.0f;
    z(row + 632) = -3.0f;
    z(row + 100) = -1.0f;
    z(row + 104) = -2.0f;
    // Row 300 has no depth at columns 8 and 632: its points stay at the origin but turn red.
    z(300 * 640 + 50) = -1.0f;

    worker.FillInvalids();
    EXPECT_NEAR(z(row + 101), -1.6667f, 1e-4);
    EXPECT_NEAR(z(row + 102), -1.8667f, 1e-4);
    EXPECT_NEAR(z(row + 103), -1.9333f, 1e-4);
    EXPECT_EQ(z(300 * 640 + 51), 0.0f);
    EXPECT_EQ(slot.colors[size_t(300 * 640 + 51) * 3], 255);
}

TEST(FillInvalids, WithoutZeroPlaneDistanceLeavesTheCloudAndSaysSoOnce)
{
    processor worker(nullptr);
    cloudSlot& slot = worker.current;
    std::fill(slot.points.begin(), slot.points.end(), 0.0f);
    slot.points[2] = -1.0f;
    slot.points[3 * 630 + 2] = -1.0f;
    slot.pointCount = 307200;
    slot.zeroPlaneDistance = 0;
    const std::vector<float> points = slot.points;
    const std::vector<uint8_t> colors = slot.colors;
    consoleCapture console;
    worker.FillInvalids();
    const std::string text = console.Text();
    EXPECT_EQ(slot.points, points);
    EXPECT_EQ(slot.colors, colors);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("zero-plane distance"), std::string::npos);
}

TEST(BuildQuadIndices, CellsInRowOrderThenZeros)
{
    processor worker(nullptr);
    const auto& grid = worker.quadGrid;
    EXPECT_EQ(std::vector<uint32_t>(grid.begin(), grid.begin() + 4), (std::vector<uint32_t>{0, 1, 641, 640}));
    const size_t last = (306081 - 1) * 4; // row 478, column 638
    EXPECT_EQ(grid[last], 478u * 640 + 638);
    EXPECT_EQ(std::count(grid.begin() + 306081 * 4, grid.end(), 0u), (307200 - 306081) * 4);
}
} // namespace
