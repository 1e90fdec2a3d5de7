// Every writer reports a file it cannot create or fill, instead of its done line, names it,
// and leaves no partial file under its name.
#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "filesizelimit.h"

#include "formats/binfile.h"
#include "formats/outputfile.h"
#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/pdcfile.h"
#include "formats/plyfile.h"
#include "formatstestutil.h"

namespace
{

using Writer = std::function<bool(const formats::outputTarget&)>;
using NamedWriter = std::pair<const char*, Writer>;

// Every writer, over the first points of a synthetic frame.
std::vector<NamedWriter> Writers(int points)
{
    static const std::vector<float> frame = SyntheticFrame();
    static const std::vector<uint32_t> quads = SyntheticQuads(1000);
    const float* p = frame.data();
    const uint32_t* q = quads.data();
    const int faces = std::min(int(quads.size()), 4 * (points / 640));
    return {
        {"BIN", [=](const formats::outputTarget& f) { return formats::ExportBIN(f, p, points, 120, 0.2); }},
        {"BIN v0.15", [=](const formats::outputTarget& f)
         { return formats::ExportBINCompressed(f, p, points, 120, 0.2); }},
        {"OBJ",
         [=](const formats::outputTarget& f) { return formats::ExportOBJ(f, p, points, q, faces, true); }},
        {"OFF",
         [=](const formats::outputTarget& f) { return formats::ExportOFF(f, p, points, q, faces, true); }},
        {"PLY",
         [=](const formats::outputTarget& f) { return formats::ExportPLY(f, p, points, q, faces, true); }},
        {"PDC", [=](const formats::outputTarget& f) { return formats::ExportPDC(f, p, points); }},
    };
}

const std::vector<NamedWriter> kWriters = Writers(kFramePoints);

struct Failure
{
    const char* path;
    const char* line; // the whole console output
};

// A folder that does not exist fails at creation; a device is never written into nor replaced.
const Failure kFailures[] = {
    {"/nonexistent-folder/cloud.out",
     "Cannot open file for writing: /nonexistent-folder/cloud.out (No such file or directory)\n"},
    {"/proc/cloud.out", nullptr},
    {"/dev/full", "Cannot open file for writing: /dev/full (not a regular file)\n"},
};

TEST(WriteFailure, ReportedOnceAndNotWhole)
{
    for (const auto& [name, write] : kWriters)
        for (const Failure& f : kFailures)
        {
            SCOPED_TRACE(std::string(name) + " into " + f.path);
            testing::internal::CaptureStdout();
            const bool whole = write(f.path);
            const std::string console = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(whole);
            if (f.line)
                EXPECT_EQ(console, f.line);
            else
                EXPECT_EQ(console.rfind("Cannot open file for writing: /proc/cloud.out (", 0), 0u) << console;
            EXPECT_EQ(console.find("done"), std::string::npos);
        }
}

// A size limit just below the file's length cuts its last write short and refuses the rest: the
// writer must go on from where the write stopped, meet the refusal and report it, not take the
// partial write for the whole. The cut file never takes the name: a file written earlier under
// it stays as it was, a new name stays free.
TEST(WriteFailure, LastWriteCutShortBySizeLimit)
{
    TempFolder folder;
    for (const auto& [name, write] : kWriters)
    {
        SCOPED_TRACE(name);
        const std::string file = folder.File("cloud.out"), fresh = folder.File("fresh.out");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(write(file));
        testing::internal::GetCapturedStdout();
        const auto whole = std::filesystem::file_size(file);
        const rlim_t cut = rlim_t(whole) - 10;

        testing::internal::CaptureStdout();
        bool again, first;
        {
            const fileSizeLimit limit(cut);
            again = write(file);
            first = write(fresh);
        }
        EXPECT_FALSE(again);
        EXPECT_FALSE(first);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Cannot write file: " + file + " (File too large)\nCannot write file: " + fresh +
                      " (File too large)\n");
        EXPECT_EQ(std::filesystem::file_size(file), whole);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.File("")))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"cloud.out"});
    }
}

// A capture's file never replaces what took its name while it was written (another program
// capturing into the folder, a pipe or a link put there): it goes to the first free number
// after it, or, given no name there, is not whole. A plain name (an export made again)
// replaces an earlier file, never a pipe. Nothing but the writer's own new file is opened.
TEST(WriteFailure, ANameTakenMeanwhileIsReplacedOnlyWhereThatIsAsked)
{
    TempFolder folder;
    const auto nameOf = [&](int n) { return folder.File("cloud_" + std::to_string(n) + ".out"); };
    const std::string taken = nameOf(0), pipe = nameOf(1), link = nameOf(2), next = nameOf(3);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", link);
    for (const auto& [name, write] : Writers(100))
    {
        SCOPED_TRACE(name);
        std::filesystem::remove(next);
        WriteBytes(taken, "another program's capture");
        int number = 0;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(write(formats::outputTarget::Numbered(nameOf, number)));
        const std::string moved = testing::internal::GetCapturedStdout();
        EXPECT_NE(moved.find("\"" + next + "\" done"), std::string::npos) << moved;
        EXPECT_EQ(number, 3);
        EXPECT_EQ(ReadBytes(taken), "another program's capture");
        const std::string written = ReadBytes(next);

        number = 0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write(
            formats::outputTarget::Numbered([&](int n) { return n == 0 ? taken : std::string(); }, number)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write file: " + taken + " (File exists)\n");
        EXPECT_EQ(ReadBytes(taken), "another program's capture");

        testing::internal::CaptureStdout();
        EXPECT_TRUE(write(taken));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadBytes(taken), written);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write(pipe));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Cannot open file for writing: " + pipe + " (not a regular file)\n");
        EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.File("")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"cloud_0.out", "cloud_1.out", "cloud_2.out", "cloud_3.out"}));
    }
}

// What a kill left of writes cut short (their temporary files) goes at the next start, each with
// a line; a write still in hand (its temporary file locked) and files of other names stay.
TEST(WriteFailure, TheTemporaryFilesOfWritesAKillCutShortAreRemoved)
{
    TempFolder folder;
    for (const char* name : {"cloud.bin.part", "cloud.bin.part3", "notes.txt.part", "cloud.bin.partial"})
        WriteBytes(folder.File(name), name);
    formats::OutputFile live(folder.File("live.bin"), formats::ExportConsole(), "");
    ASSERT_TRUE(live.Open());
    live.Write("in hand");
    testing::internal::CaptureStdout();
    formats::RemoveLeftTemporaries(
        folder.File(""), [](const std::string& name)
        { return name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Removed the file an earlier run left unfinished: " + folder.File("cloud.bin.part") + "\n" +
                  "Removed the file an earlier run left unfinished: " + folder.File("cloud.bin.part3") +
                  "\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(live.Finish());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(folder.File("live.bin")), "in hand");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cloud.bin.partial", "live.bin", "notes.txt.part"}));
}

TEST(WriteFailure, CustomDoneLineAndClock)
{
    TempFolder folder;
    formats::ExportConsole console;
    console.doneLine = "Exporting .bin file \"%s\" done (took %.3f secs)\n";
    console.clockSeconds = [] { return 2.0; };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(
        formats::ExportBINCompressed(folder.File("p.bin"), SyntheticFrame(10).data(), 10, 0, 0.0, console));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exporting .bin file \"" + folder.File("p.bin") + "\" done (took 0.000 secs)\n");
}

} // namespace
