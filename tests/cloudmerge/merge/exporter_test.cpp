// The cloud merge program's exporter thread: quad filtering, default names, OBJ contents.
#include "merge/pointcloudexporter.h"

#include "batchharness.h"
#include "consolecapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

namespace
{
// Posts through post() and turns the event loop until ExportDone has arrived.
void ExportAndWait(pointcloudExporter& exporter, const std::function<void()>& post)
{
    // Called before any event is processed so that processEvents below has an application to turn
    // events for.
    fixtures::Application();
    // Counted rather than flagged so that the check at the end also fails when one export sends
    // ExportDone more than once.
    std::atomic<int> done{0};
    // The lambda runs on this thread because the connection's context object lives here. The
    // connection is dropped when context is destroyed at the end of the call, so a later
    // ExportDone cannot touch this finished frame's counter.
    QObject context;
    // Connected before post() runs, so an export that finishes at once still reaches the counter.
    QObject::connect(&exporter, &pointcloudExporter::ExportDone, &context, [&done]() { ++done; });
    post();
    // Each turn sleeps 2 ms plus up to 5 ms of event processing, so the wait gives up after at
    // least 40 seconds.
    for (int i = 0; i < 20000 && done == 0; ++i)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    ASSERT_EQ(done, 1);
}

// One threshold and whether the single quad with depth is expected to survive FilterQuads.
struct stretchCase
{
    double stretch;
    bool kept;
};
// Test names from the values, stable from build to build.
void PrintTo(const stretchCase& c, std::ostream* os)
{
    *os << "stretch " << c.stretch << (c.kept ? ", kept" : ", dropped");
}

class StretchFilter : public ::testing::TestWithParam<stretchCase>
{
};

// With the stated sum of 0.40, a threshold of 0.3 drops the quad, 0.5 keeps it, and 0.0 turns the
// check off.
TEST_P(StretchFilter, SumOfFourDepthStepsAgainstTheThreshold)
{
    pointcloudExporter exporter;
    // Every other point is zeroed, so the four depths below are the only non-zero values in the
    // grid.
    std::fill(exporter.positions.begin(), exporter.positions.end(), 0.0f);
    // Quad 0 is (0, 1, 641, 640): z1..z4 = -1.00, -1.10, -1.05, -1.20, stretch sum 0.40.
    exporter.positions[0 * 3 + 2] = -1.00f;
    exporter.positions[1 * 3 + 2] = -1.10f;
    exporter.positions[641 * 3 + 2] = -1.05f;
    exporter.positions[640 * 3 + 2] = -1.20f;
    // Set before FilterQuads, which reads it.
    exporter.stretch = GetParam().stretch;
    exporter.FilterQuads();
    // Point 0 has depth, so the 1119 all-zero quads pass as well (the OBJ writer drops them).
    const int quads = exporter.faceIndexCount / 4;
    // The 640 by 480 grid holds 307200 quad slots but only 639 by 479, that is 306081, cells; the
    // 1119 slots left over are all-zero quads that point to point 0.
    EXPECT_EQ(quads, (GetParam().kept ? 1 : 0) + 1119);
    if (GetParam().kept)
    {
        // The kept quad comes out in the reverse of its grid order (0, 1, 641, 640).
        EXPECT_EQ(std::vector<uint32_t>(exporter.faces.begin(), exporter.faces.begin() + 4),
                  (std::vector<uint32_t>{640, 641, 1, 0}));
    }
}

// Names come out as Threshold3Tenths, Threshold5Tenths and Off, because 0.3 * 10 and 0.5 * 10
// truncate to 3 and 5.
INSTANTIATE_TEST_SUITE_P(Thresholds, StretchFilter,
                         ::testing::Values(stretchCase{0.3, false}, stretchCase{0.5, true},
                                           stretchCase{0.0, true}),
                         [](const ::testing::TestParamInfo<stretchCase>& info)
                         {
                             return info.param.stretch == 0.0
                                        ? std::string("Off")
                                        : "Threshold" + std::to_string(int(info.param.stretch * 10)) +
                                              "Tenths";
                         });

// A folder's own text is never read as a pattern: "%1" and "%2" in it stay as they are.
TEST(CloudMergeExporter, DefaultNamesKeepPercentSignsOfTheFolder)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // If the folder path were ever used as a QString::arg pattern, these markers would be replaced
    // by the number or name.
    const QString folder = base.path() + "/scan%2 of %1";
    ASSERT_TRUE(QDir().mkpath(folder));
    pointcloudExporter exporter;
    // 307200 points, each with depth -1, of which the export is told about 1000.
    const std::vector<float> points(size_t(307200) * 3, -1.0f);
    fixtures::consoleCapture console;
    // A single exporter serves all three formats, so its counter runs 0, 1, 2 across them: bin _0,
    // obj _1, pdc 1.2.
    for (int format : {int(pointcloudExporter::FormatBIN), int(pointcloudExporter::FormatOBJ),
                       int(pointcloudExporter::FormatPDC)})
    {
        exporter.format = format;
        ExportAndWait(exporter, [&]() { exporter.ExportPoints(folder, points.data(), 1000, ""); });
    }
    // Drains the captured output, which this test does not check.
    console.Text();
    // Sorted by name so the joined string is deterministic.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name).join(' ').toStdString(),
              "particleShape1.2.pdc pointCloud_points_1.obj processed_pointCloud_0.bin");
}

// Each kind is a different thing that can already hold a name the exporter might choose.
enum class entryKind
{
    file,
    folder,
    // A symbolic link to a target that does not exist. QFileInfo::exists follows the link and
    // reports false, yet the test expects the exporter to pass this name as well.
    danglingLink,
};

struct folderEntry
{
    const char* name;
    entryKind kind;
};

struct binNumberCase
{
    const char* name;
    std::vector<folderEntry> before; // what an earlier run (or the user) left in the folder
    const char* written;             // the name the new export gets
};
// Test names stay the same from build to build.
void PrintTo(const binNumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressedBINNames : public ::testing::TestWithParam<binNumberCase>
{
};

// The first export after a start (the exporter's counter at 0) into a folder with results of
// earlier runs: its number goes past theirs, and nothing under a name it passes is replaced.
TEST_P(CompressedBINNames, NumberPastTheFoldersResultsAndReplaceNothing)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QDir dir(base.path());
    for (const folderEntry& entry : GetParam().before)
    {
        const QString path = dir.filePath(entry.name);
        switch (entry.kind)
        {
        case entryKind::file:
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("earlier result ") + entry.name);
            break;
        }
        case entryKind::folder:
            ASSERT_TRUE(dir.mkdir(entry.name));
            break;
        case entryKind::danglingLink:
            // The link target "nothing here" is never created, so the link stays dangling.
            ASSERT_TRUE(QFile::link(dir.filePath("nothing here"), path));
            break;
        }
    }
    pointcloudExporter exporter;
    exporter.format = pointcloudExporter::FormatBIN;
    const std::vector<float> points(size_t(307200) * 3, -1.0f);
    fixtures::consoleCapture console;
    // The empty name and a counter at 0 make the exporter choose a default name in the folder.
    ExportAndWait(exporter, [&]() { exporter.ExportPoints(base.path(), points.data(), 1000, ""); });
    const std::string text = console.Text();

    const QString written = dir.filePath(GetParam().written);
    // The console line for the finished export names the exact path that was written.
    EXPECT_NE(text.find("Exporting .bin file \"" + written.toStdString() + "\" done"), std::string::npos)
        << text;
    EXPECT_GT(QFileInfo(written).size(), 59);
    // Every entry that existed before must still be there, unchanged and of the same kind.
    for (const folderEntry& entry : GetParam().before)
    {
        const QFileInfo info(dir.filePath(entry.name));
        switch (entry.kind)
        {
        case entryKind::file:
        {
            QFile f(info.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << entry.name;
            EXPECT_EQ(f.readAll(), QByteArray("earlier result ") + entry.name);
            break;
        }
        case entryKind::folder:
            EXPECT_TRUE(info.isDir()) << entry.name;
            break;
        case entryKind::danglingLink:
            // The link must still be there and must still point at nothing.
            EXPECT_TRUE(info.isSymLink() && !info.exists()) << entry.name;
            break;
        }
    }
}

// Numbering goes past the highest matching number, not to the first free one (0 and 12 lead to
// 13). Padded numbers, other suffixes and other prefixes do not count at all.
INSTANTIATE_TEST_SUITE_P(
    Folders, CompressedBINNames,
    ::testing::Values(binNumberCase{"AnEmptyFolderStartsAt0", {}, "processed_pointCloud_0.bin"},
                      binNumberCase{"EarlierResultsArePassed",
                                    {{"processed_pointCloud_0.bin", entryKind::file},
                                     {"processed_pointCloud_1.bin", entryKind::file},
                                     {"processed_pointCloud_2.bin", entryKind::file},
                                     {"processed_pointCloud_3.bin", entryKind::file}},
                                    "processed_pointCloud_4.bin"},
                      binNumberCase{"AGapIsNotFilled",
                                    {{"processed_pointCloud_0.bin", entryKind::file},
                                     {"processed_pointCloud_12.bin", entryKind::file}},
                                    "processed_pointCloud_13.bin"},
                      binNumberCase{"AFolderAndALinkUnderTheNextNamesArePassed",
                                    {{"processed_pointCloud_0.bin", entryKind::file},
                                     {"processed_pointCloud_1.bin", entryKind::folder},
                                     {"processed_pointCloud_2.bin", entryKind::danglingLink}},
                                    "processed_pointCloud_3.bin"},
                      binNumberCase{"OtherNamesDoNotCount",
                                    {{"processed_pointCloud_0007.bin", entryKind::file},
                                     {"processed_pointCloud_05.bin", entryKind::file},
                                     {"processed_pointCloud_6.obj", entryKind::file},
                                     {"pointCloud_0008.bin", entryKind::file}},
                                    "processed_pointCloud_0.bin"}),
    [](const ::testing::TestParamInfo<binNumberCase>& info) { return info.param.name; });

// A batch run again names its OBJ and PDC results as the first run did: each replaces the
// earlier result and keeps its mode, but never one the user made read-only (as root too).
TEST(CloudMergeExporter, ARerunReplacesOnlyResultsTheUserMayWriteAndKeepsTheirMode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    pointcloudExporter exporter;
    const std::vector<float> points(size_t(307200) * 3, -1.0f);
    // Two formats, each run with a read-only mode and with an owner-only read-write mode: four
    // runs in all.
    for (int format : {int(pointcloudExporter::FormatOBJ), int(pointcloudExporter::FormatPDC)})
        for (const QFile::Permissions mode :
             {QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther, QFile::ReadOwner | QFile::WriteOwner})
        {
            const bool readOnly = !(mode & QFile::WriteOwner);
            const QString name =
                folder.filePath(format == pointcloudExporter::FormatOBJ ? "scan_0.obj" : "scan_0.pdc");
            SCOPED_TRACE(name.toStdString() + (readOnly ? ", read-only" : ", the owner's only"));
            // Both earlier results are removed so that each run starts with exactly one file in
            // the folder.
            for (const char* earlierRun : {"scan_0.obj", "scan_0.pdc"})
                QFile::remove(folder.filePath(earlierRun));
            {
                // The file is closed at the end of this block, before its permissions are changed.
                QFile earlier(name);
                ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
                earlier.write("earlier result");
            }
            ASSERT_TRUE(QFile::setPermissions(name, mode));
            exporter.format = format;
            fixtures::consoleCapture console;
            // An explicit name and no folder: the export targets the existing file directly.
            ExportAndWait(exporter, [&]() { exporter.ExportPoints("", points.data(), 1000, name); });
            const std::string text = console.Text();
            if (readOnly)
            {
                // For a read-only file, the refusal must be the whole output, with no "done" line.
                EXPECT_EQ(text,
                          "Cannot open file for writing: " + name.toStdString() + " (Permission denied)\n");
            }
            else
            {
                EXPECT_NE(text.find(name.toStdString() + "\" done"), std::string::npos) << text;
            }
            QFile result(name);
            ASSERT_TRUE(result.open(QIODevice::ReadOnly));
            // The earlier contents survive exactly when the file was read-only.
            EXPECT_EQ(result.readAll() == "earlier result", readOnly);
            // Masking with 0xf0ff clears Qt's ReadUser, WriteUser and ExeUser bits (0x0f00). Those
            // bits describe the user running the test, not the file's mode.
            EXPECT_EQ(QFile::permissions(name) & 0xf0ff, mode); // not the flags of the user running it
            // Exactly one file remains: the export leaves no second or temporary file behind.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        }
}

TEST(CloudMergeExporter, DefaultNamesCountEveryExportAndOBJKeepsOnlyPointsWithDepth)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    pointcloudExporter exporter;
    // Only the first 120000 points get depth, so the OBJ written from this cloud should hold
    // 120000 vertices.
    std::vector<float> points(size_t(307200) * 3, 0.0f);
    for (int i = 0; i < 120000; ++i)
        points[size_t(i) * 3 + 2] = -1.0f;

    fixtures::consoleCapture console;
    exporter.format = pointcloudExporter::FormatBIN;
    ExportAndWait(exporter, [&]() { exporter.ExportPoints(folder.path(), points.data(), 307200, ""); });
    exporter.format = pointcloudExporter::FormatOBJ;
    ExportAndWait(exporter, [&]() { exporter.ExportPoints(folder.path(), points.data(), 307200, ""); });
    exporter.format = pointcloudExporter::FormatPDC;
    // This export is given no folder, yet its result is checked for in the same folder below.
    ExportAndWait(exporter, [&]() { exporter.ExportPoints("", points.data(), 307200, ""); });
    exporter.format = pointcloudExporter::FormatBIN;
    ExportAndWait(exporter, [&]() { exporter.ExportPoints(folder.path(), points.data(), 307200, ""); });
    const std::string text = console.Text();

    // Four exports in any mix of formats use the counters 0 through 3 in turn.
    for (const char* name : {"processed_pointCloud_0.bin", "pointCloud_points_1.obj", "particleShape1.2.pdc",
                             "processed_pointCloud_3.bin"})
        EXPECT_TRUE(QFile::exists(folder.path() + "/" + name)) << name;
    EXPECT_NE(text.find("Exporting .obj file \"" +
                        (folder.path() + "/pointCloud_points_1.obj").toStdString() + "\" done\t(took "),
              std::string::npos)
        << text;

    QFile obj(folder.path() + "/pointCloud_points_1.obj");
    ASSERT_TRUE(obj.open(QIODevice::ReadOnly));
    int v = 0, vt = 0;
    QByteArray lastVt;
    while (!obj.atEnd())
    {
        const QByteArray line = obj.readLine();
        // Vertex lines are counted only for points with depth, while texture lines below are
        // written for all 307200 grid points.
        v += line.startsWith("v ");
        if (line.startsWith("vt "))
        {
            ++vt;
            if (vt == 1)
            {
                // Column 0, row 0: u = 0/640 = 0, and v = 1 - 0/480 = 1.
                EXPECT_EQ(line, QByteArray("vt 0.000000 1.000000\n"));
            }
            lastVt = line;
        }
        // An export of points writes no faces.
        EXPECT_FALSE(line.startsWith("f "));
    }
    EXPECT_EQ(v, 120000);
    EXPECT_EQ(vt, 307200);
    // Column 639, row 479: u = 639/640, v = 1 - 479/480.
    EXPECT_EQ(lastVt, QByteArray("vt 0.998438 0.002083\n"));
}
} // namespace
