// A take that cannot be opened or finished says why, with the reason the system gave: never
// "Success", never a line without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhrecorder.h"
#include "skeleton/bvhtakefiles.h"

namespace
{
std::string Console(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class TakeFailures : public ::testing::Test
{
  protected:
    QString Folder() const { return QString::fromStdString(folder.path); }
    // A take a run left, with two whole frames.
    std::string LeaveTake()
    {
        const std::string take = folder.File("capturing_0000.bvh");
        const std::string line = BVHMotionLine(record, false, false) + "\n";
        WriteText(take, BVHHeaderText(record, 0, false) + line + line);
        return take;
    }
    std::string FinishLeftTakes()
    {
        return Console([&] { FinishUnfinishedTakes(Folder(), true); });
    }
    std::string OpenTake(bvhRecorder& recorder)
    {
        recorder.StartBVH(Folder(), false);
        return Console([&] { EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::NOT_WRITTEN); });
    }

    tempFolder folder;
    skeletonData record = InitialSkeletonData();
};
} // namespace

TEST_F(TakeFailures, AFinalFileThatCannotBeMadeSaysWhy)
{
    const std::string take = LeaveTake();
    // Every name the final file could be written under before its rename: a file system's
    // refusal that holds for every user.
    for (int attempt = 0; attempt < 100; ++attempt)
        std::filesystem::create_directory(
            folder.File("capture_0000.bvh.part" + (attempt == 0 ? std::string() : std::to_string(attempt))));
    const std::string said = FinishLeftTakes();
    EXPECT_NE(said.find("Unfinished BVH take " + take + " stays as it is: cannot write " +
                        folder.File("capture_0000.bvh") + " (File exists)"),
              std::string::npos)
        << said;
    EXPECT_TRUE(Exists(take));
}

// The take's name is taken by a take that another recorder has in hand.
TEST_F(TakeFailures, ATakeInAnotherRecordersHandIsTheReasonSaid)
{
    bvhRecorder first, second;
    first.StartBVH(Folder(), false);
    ASSERT_EQ(first.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
    EXPECT_EQ(OpenTake(second), "Error opening temp BVH file: " + folder.File("capturing.bvh") +
                                    " (another program has it in hand)\n");
    ASSERT_TRUE(first.FinishBVH());
    EXPECT_EQ(ReadText(folder.File("capture_0000.bvh")).substr(0, 9), "HIERARCHY");
}

// Permissions do not hold root back: run as root, this test has nothing to show.
TEST_F(TakeFailures, AReadOnlyFolderSaysPermissionDenied)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "run as root, whom a read-only folder does not stop";
    const std::string take = LeaveTake();
    ::chmod(folder.path.c_str(), 0555);
    const std::string left = FinishLeftTakes();
    bvhRecorder recorder;
    const std::string opened = OpenTake(recorder);
    ::chmod(folder.path.c_str(), 0755);
    EXPECT_NE(left.find("Unfinished BVH take " + take + " stays as it is: cannot write " +
                        folder.File("capture_0000.bvh") + " (Permission denied)"),
              std::string::npos)
        << left;
    EXPECT_EQ(opened,
              "Error opening temp BVH file: " + folder.File("capturing.bvh") + " (Permission denied)\n");
}
