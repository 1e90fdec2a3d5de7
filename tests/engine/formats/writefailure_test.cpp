// Every writer reports a file it cannot create or fill, instead of its done line, names it,
// and leaves no partial file under its name.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "filesizelimit.h"

#include "formats/binfile.h"
#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/pdcfile.h"
#include "formats/plyfile.h"
#include "formatstestutil.h"

namespace
{

using Writer = std::function<bool(const formats::outputTarget&)>;

const std::vector<float> kFrame = SyntheticFrame();
const std::vector<uint32_t> kQuads = SyntheticQuads(1000);

const std::pair<const char*, Writer> kWriters[] = {
    {"BIN", [](const formats::outputTarget& f)
     { return formats::ExportBIN(f, kFrame.data(), kFramePoints, 120, 0.2); }},
    {"BIN v0.15", [](const formats::outputTarget& f)
     { return formats::ExportBINCompressed(f, kFrame.data(), kFramePoints, 120, 0.2); }},
    {"OBJ", [](const formats::outputTarget& f)
     { return formats::ExportOBJ(f, kFrame.data(), kFramePoints, kQuads.data(), int(kQuads.size()), true); }},
    {"OFF", [](const formats::outputTarget& f)
     { return formats::ExportOFF(f, kFrame.data(), kFramePoints, kQuads.data(), int(kQuads.size()), true); }},
    {"PLY", [](const formats::outputTarget& f)
     { return formats::ExportPLY(f, kFrame.data(), kFramePoints, kQuads.data(), int(kQuads.size()), true); }},
    {"PDC",
     [](const formats::outputTarget& f) { return formats::ExportPDC(f, kFrame.data(), kFramePoints); }},
};

struct Failure
{
    const char* path;
    const char* line; // the whole console output
};

// A folder that does not exist fails at creation; /dev/full accepts the open and fails every write.
const Failure kFailures[] = {
    {"/nonexistent-folder/cloud.out",
     "Cannot open file for writing: /nonexistent-folder/cloud.out (No such file or directory)\n"},
    {"/proc/cloud.out", nullptr},
    {"/dev/full", "Cannot write file: /dev/full (No space left on device)\n"},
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

// A capture's file never replaces one that took its name while it was written (another program
// capturing into the folder): it goes to the next name it is given, or, given none, is not whole.
// A plain name (an export made again) replaces the earlier file.
TEST(WriteFailure, ANameTakenMeanwhileIsReplacedOnlyWhereThatIsAsked)
{
    TempFolder folder;
    const std::string taken = folder.File("cloud.out"), next = folder.File("cloud_1.out");
    for (const auto& [name, write] : kWriters)
    {
        SCOPED_TRACE(name);
        std::filesystem::remove(next);
        WriteBytes(taken, "another program's capture");
        formats::outputTarget target(taken);
        target.nextWhenTaken = [&] { return next; };
        testing::internal::CaptureStdout();
        EXPECT_TRUE(write(target));
        const std::string moved = testing::internal::GetCapturedStdout();
        EXPECT_NE(moved.find("\"" + next + "\" done"), std::string::npos) << moved;
        EXPECT_EQ(ReadBytes(taken), "another program's capture");
        const std::string written = ReadBytes(next);

        target.nextWhenTaken = [] { return std::string(); };
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write(target));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write file: " + taken + " (File exists)\n");
        EXPECT_EQ(ReadBytes(taken), "another program's capture");

        testing::internal::CaptureStdout();
        EXPECT_TRUE(write(taken));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadBytes(taken), written);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.File("")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"cloud.out", "cloud_1.out"}));
    }
}

TEST(WriteFailure, CustomDoneLineAndClock)
{
    TempFolder folder;
    formats::ExportConsole console;
    console.doneLine = "Exporting .bin file \"%s\" done (took %.3f secs)\n";
    console.clockSeconds = [] { return 2.0; };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(formats::ExportBINCompressed(folder.File("p.bin"), kFrame.data(), 10, 0, 0.0, console));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exporting .bin file \"" + folder.File("p.bin") + "\" done (took 0.000 secs)\n");
}

} // namespace
