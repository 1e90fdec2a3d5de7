// A second copy of the program that starts while a take opens (it finishes the takes left in
// the capture folder and removes the temporaries of writes a kill cut short) never takes the take
// or a temporary file in hand: both are locked before it can see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bvhparser.h"
#include "fixtures.h"
#include "foldernames.h"
#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "skeleton/bvhrecorder.h"
#include "skeleton/bvhtakefiles.h"

namespace
{
QString otherFolder;
bool otherActed = false;
std::string otherSaid;

// Acts once, at the first new file (the take's), as the other copy's start does.
void StartAnotherCopy()
{
    if (otherActed)
        return;
    otherActed = true;
    testing::internal::CaptureStdout();
    FinishUnfinishedTakes(otherFolder, true);
    formats::RemoveLeftTemporaries(formats::FileSystemName(otherFolder),
                                   [](const std::string&) { return true; });
    std::fflush(stdout);
    otherSaid = testing::internal::GetCapturedStdout();
}
} // namespace

TEST(AnotherCopy, StartingWhileATakeOpensLeavesTheTakeToItsRecorder)
{
    for (const bool unnamed : {true, false})
    {
        SCOPED_TRACE(unnamed ? "unnamed new files" : "without unnamed files");
        tempFolder folder;
        otherFolder = QString::fromStdString(folder.path);
        otherActed = false;
        otherSaid.clear();
        formats::UnnamedNewFiles() = unnamed;
        formats::BeforeNewFileLock() = &StartAnotherCopy;
        skeletonData record = InitialSkeletonData();
        bvhRecorder recorder;
        recorder.StartBVH(otherFolder, false);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
        testing::internal::CaptureStdout();
        const bool finished = recorder.FinishBVH();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(recorder.Finisher().WaitForPass(120));
        formats::UnnamedNewFiles() = true;
        formats::BeforeNewFileLock() = [] {};

        EXPECT_TRUE(finished);
        EXPECT_EQ(otherSaid.find("Unfinished BVH take"), std::string::npos) << otherSaid;
        EXPECT_TRUE(otherActed);
        EXPECT_EQ(FolderNames(folder.path), std::vector<std::string>{"capture_0000.bvh"});
        bvhFile parsed;
        ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0000.bvh")), parsed), "");
        EXPECT_EQ(parsed.frames, 3);
    }
}
