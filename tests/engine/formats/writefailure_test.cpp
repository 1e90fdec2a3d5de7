// Every writer reports a file it cannot create or fill, instead of its done line, and says so.
#include <csignal>
#include <functional>

#include <sys/resource.h>

#include "formats/binfile.h"
#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/pdcfile.h"
#include "formats/plyfile.h"
#include "formatstestutil.h"

namespace
{

using Writer = std::function<bool(const std::string&)>;

const std::vector<float> kFrame = SyntheticFrame();
const std::vector<uint32_t> kQuads = SyntheticQuads(1000);

const std::pair<const char*, Writer> kWriters[] = {
    {"BIN",
     [](const std::string& f) { return formats::ExportBIN(f, kFrame.data(), kFramePoints, 120, 0.2); }},
    {"BIN v0.15", [](const std::string& f)
     { return formats::ExportBINCompressed(f, kFrame.data(), kFramePoints, 120, 0.2); }},
    {"OBJ", [](const std::string& f)
     { return formats::ExportOBJ(f, kFrame.data(), kFramePoints, kQuads.data(), int(kQuads.size()), true); }},
    {"OFF", [](const std::string& f)
     { return formats::ExportOFF(f, kFrame.data(), kFramePoints, kQuads.data(), int(kQuads.size()), true); }},
    {"PLY", [](const std::string& f)
     { return formats::ExportPLY(f, kFrame.data(), kFramePoints, kQuads.data(), int(kQuads.size()), true); }},
    {"PDC", [](const std::string& f) { return formats::ExportPDC(f, kFrame.data(), kFramePoints); }},
};

struct Failure
{
    const char* path;
    const char* line; // the whole console output
};

// A folder that does not exist fails at creation; /dev/full accepts the open and fails every write.
const Failure kFailures[] = {
    {"/nonexistent-folder/cloud.out", "Cannot open file for writing: No such file or directory\n"},
    {"/proc/cloud.out", nullptr},
    {"/dev/full", "Cannot write file: No space left on device\n"},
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
                EXPECT_EQ(console.rfind("Cannot open file for writing: ", 0), 0u) << console;
            EXPECT_EQ(console.find("done"), std::string::npos);
        }
}

// A size limit just below the file's length cuts its last write short and refuses the rest: the
// writer must go on from where the write stopped, meet the refusal and report it, not take the
// partial write for the whole.
TEST(WriteFailure, LastWriteCutShortBySizeLimit)
{
    struct SizeLimit
    {
        rlimit saved{};
        void (*savedSignal)(int) = nullptr;
        explicit SizeLimit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            savedSignal = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{bytes, saved.rlim_max};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ~SizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedSignal);
        }
    };
    TempFolder folder;
    for (const auto& [name, write] : kWriters)
    {
        SCOPED_TRACE(name);
        const std::string file = folder.File("cloud.out");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(write(file));
        testing::internal::GetCapturedStdout();
        const rlim_t cut = rlim_t(std::filesystem::file_size(file)) - 10;

        testing::internal::CaptureStdout();
        bool whole;
        {
            const SizeLimit limit(cut);
            whole = write(file);
        }
        EXPECT_FALSE(whole);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write file: File too large\n");
        EXPECT_EQ(std::filesystem::file_size(file), cut);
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
