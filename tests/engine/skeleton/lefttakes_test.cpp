// Takes a run left unfinished (a kill, a power cut, a finish that failed): finished with their
// whole frames only, never twice, never from under a recorder, and nothing of them lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bvhparser.h"
#include "fixtures.h"
#include "lefttakes.h"
#include "formats/outputfile.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhrecorder.h"
#include "skeleton/bvhtakefiles.h"

namespace
{

std::string WithCRLF(const std::string& text)
{
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

} // namespace

// Only whole motion lines count, up to the first line that is not one, with either line end; what
// follows them is left out of the final file, said, and kept with the rest of the take as it was.
// A take without a whole frame makes no file and leaves its number free; without a whole header
// it is no take, and stays whole under a name of its own.
TEST_F(LeftTakes, OnlyTheWholeFramesUpToTheFirstBrokenLineAreFinished)
{
    const std::string line = Line(0);
    const std::string header = Header();
    std::string counted = header;
    counted.replace(counted.find("Frames:\t1\n"), 10, "Frames:\t7\n");
    const struct
    {
        const char* what;
        std::string take;
        int frames;       // of the final file; -1 for none
        size_t leftOut;   // bytes said left out and kept
        const char* line; // the console line after the take's name
    } cases[] = {
        {"cut between frames", header + Lines(0, 5), 5, 0, " finished as: @0 (5 frames)"},
        {"cut mid-line", header + Lines(0, 5) + line.substr(0, 20), 5, 20,
         " finished as: @0 (5 frames); the 20 bytes after its last whole frame are left out; the take as it "
         "was is kept as: @d"},
        {"a power cut's zeros",
         header + Lines(0, 3) + line.substr(0, 30) + std::string(4096, '\0') + Lines(3, 2), 3,
         30 + 4096 + 2 * line.size(),
         " finished as: @0 (3 frames); the ? bytes after its last whole frame are left out; the take as it "
         "was is kept as: @d"},
        {"carriage returns", WithCRLF(header + Lines(0, 5)), 5, 0, " finished as: @0 (5 frames)"},
        {"a value too many", header + Lines(0, 2) + line.substr(0, line.size() - 1) + "1 \n" + Lines(3, 1), 2,
         2 * line.size() + 2,
         " finished as: @0 (2 frames); the ? bytes after its last whole frame are left out; the take as it "
         "was is kept as: @d"},
        {"a header alone", header, -1, 0, " has no whole frame: removed"},
        {"a header and half a frame", header + line.substr(0, 30), -1, 30,
         " has no whole frame; the 30 bytes after its last whole frame are left out; the take as it was is "
         "kept as: @d"},
        {"half a header", header.substr(0, 700), -1, 0,
         " has no whole header; the take as it was is kept as: @d"},
        {"a count written in", counted + Lines(0, 2), -1, 0,
         " has no whole header; the take as it was is kept as: @d"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        dir = folder.File(std::to_string(n++));
        std::filesystem::create_directory(dir);
        const std::string take = File("capturing.bvh");
        WriteText(take, c.take);
        std::string expected = std::string("Unfinished BVH take ") + take + c.line + "\n";
        const auto replace = [&](const std::string& mark, const std::string& by)
        {
            const size_t at = expected.find(mark);
            if (at != std::string::npos)
                expected.replace(at, mark.size(), by);
        };
        replace("@0", File("capture_0000.bvh"));
        replace("@d", File("capturing_0000.bvh.damaged"));
        replace("?", std::to_string(c.leftOut));
        EXPECT_EQ(Finish(), expected);
        EXPECT_FALSE(Exists(take));
        if (c.frames >= 0)
        {
            EXPECT_EQ(ReadText(File("capture_0000.bvh")), FinalText(c.frames));
            bvhFile parsed;
            EXPECT_EQ(ParseBVH(ReadText(File("capture_0000.bvh")), parsed), "");
        }
        else
        {
            EXPECT_FALSE(Exists(File("capture_0000.bvh")));
        }
        const bool kept = std::string(c.line).find("@d") != std::string::npos;
        if (kept)
        {
            EXPECT_EQ(ReadText(File("capturing_0000.bvh.damaged")), c.take);
        }
        EXPECT_EQ(FolderFiles().size(), size_t(c.frames >= 0) + size_t(kept));
        // Nothing is finished twice.
        EXPECT_EQ(Finish(), "");
    }
}

// A kill between the final file's rename and the removal of its temporary take leaves a copy of
// a take that stands whole: it is removed, not finished a second time. A take of the same length
// that differs is still a take of its own.
TEST_F(LeftTakes, ACopyOfAFinishedTakeIsRemovedNotFinishedAgain)
{
    WriteText(File("capture_0000.bvh"), FinalText(3));
    WriteText(File("capturing.bvh"), Header() + Lines(0, 3));
    const std::string other = Header() + Lines(5, 3); // the same length, other frames
    ASSERT_EQ(other.size(), (Header() + Lines(0, 3)).size());
    WriteText(File("capturing_0000.bvh"), other);
    EXPECT_EQ(Finish(), "Unfinished BVH take " + File("capturing_0000.bvh") + " finished as: " +
                            File("capture_0001.bvh") + " (3 frames)\n" + "Unfinished BVH take " +
                            File("capturing.bvh") + " was finished already as: " + File("capture_0000.bvh") +
                            " (3 frames): removed\n");
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"capture_0000.bvh", "capture_0001.bvh"}));
    EXPECT_EQ(ReadText(File("capture_0000.bvh")), FinalText(3));
}

namespace
{
int failFolderSync(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
} // namespace

// A take whose final file is whole is written, also where its folder cannot be synced: that is
// said, and the temporary take goes, so it is never finished twice.
TEST_F(LeftTakes, AFolderThatCannotBeSyncedLeavesTheTakeWrittenWithAWarning)
{
    const formats::syncCall saved = formats::SyncCall();
    formats::SyncCall() = &failFolderSync;
    bvhRecorder recorder;
    recorder.StartBVH(Folder(), false);
    recorder.WriteFrame(record, 0, false);
    testing::internal::CaptureStdout();
    const bool finished = recorder.FinishBVH();
    const std::string stopped = testing::internal::GetCapturedStdout();
    WriteText(File("capturing.bvh"), Header() + Lines(0, 2));
    const std::string left = Finish();
    formats::SyncCall() = saved;

    EXPECT_TRUE(finished);
    EXPECT_EQ(stopped, "BVH take finished as: " + File("capture_0000.bvh") +
                           ", but its folder could not be synced (Input/output error)\n");
    EXPECT_EQ(left, "Unfinished BVH take " + File("capturing.bvh") +
                        " finished as: " + File("capture_0001.bvh") +
                        " (2 frames); its folder could not be synced (Input/output error)\n");
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"capture_0000.bvh", "capture_0001.bvh"}));
}

// The take being recorded holds a write lock of its open file description, which any other
// open of the file sees (and which network folders keep); a finish leaves such a take alone and
// says so once.
TEST_F(LeftTakes, ATakeInAnotherRecordersHandIsLeftAloneAndSaidOnce)
{
    bvhRecorder recorder;
    recorder.StartBVH(Folder(), false);
    ASSERT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
    const std::string take = File("capturing.bvh");

    const int fd = ::open(take.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock held = {};
    held.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &held), 0);
    ::close(fd);
    EXPECT_EQ(held.l_type, F_WRLCK);
    EXPECT_TRUE(TakeBeingRecorded(QString::fromStdString(take)));

    saidLines said;
    EXPECT_EQ(Finish(&said),
              "Unfinished BVH take " + take + " is left alone: another program has it in hand\n");
    EXPECT_EQ(Finish(&said), "");
    ASSERT_TRUE(recorder.FinishBVH());
    EXPECT_FALSE(TakeBeingRecorded(QString::fromStdString(take)));
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"capture_0000.bvh"});
}
