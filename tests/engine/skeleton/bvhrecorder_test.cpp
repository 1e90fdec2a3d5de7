// BVH takes on disk: the temporary and numbered final files, the frame count, the replaced
// invalid numbers and every way a take can fail without losing what was recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "bvhparser.h"
#include "filesizelimit.h"
#include "fixtures.h"
#include "formats/binfile.h"
#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhrecorder.h"

namespace
{

// What a take whose final file the file-size limit keeps from being written waits for.
const std::string kWaitsForAChange = " (File too large); it is tried again when room is freed, its folder "
                                     "changes or the program starts again\n";

class BvhRecorderTest : public ::testing::Test
{
  protected:
    // Records a take of k frames; returns whether the finish made the final file.
    bool Take(int frames, bool positions = false) { return TakeIn(folder, frames, positions); }
    bool TakeIn(const tempFolder& in, int frames, bool positions = false)
    {
        recorder.StartBVH(QString::fromStdString(in.path), positions);
        for (int i = 0; i < frames; ++i)
        {
            record.joints[SLOT_WAIST].localPosition.x = static_cast<float>(i);
            recorder.WriteFrame(record, 0, false);
        }
        return recorder.FinishBVH();
    }
    std::string Console(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> FolderFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    tempFolder folder;
    bvhRecorder recorder;
    skeletonData record = InitialSkeletonData();
};
} // namespace

TEST_F(BvhRecorderTest, TakesOfKFramesAreNumberedAndCountTheirFrames)
{
    const int frames[] = {1, 2, 7, 30};
    for (int t = 0; t < 4; ++t)
    {
        ASSERT_TRUE(Take(frames[t]));
        char name[32];
        std::snprintf(name, sizeof name, "capture_%04d.bvh", t);
        const std::string text = ReadText(folder.File(name));
        bvhFile parsed;
        ASSERT_EQ(ParseBVH(text, parsed), "") << name;
        EXPECT_EQ(parsed.frames, frames[t]);
        EXPECT_NE(text.find("\nFrames:\t" + std::to_string(frames[t]) + "\n"), std::string::npos);
        EXPECT_EQ(parsed.frameTime, 0.0333333);
        EXPECT_EQ(parsed.nodes.size(), 18u + 5u);
        EXPECT_EQ(parsed.channelCount, 6 + 17 * 3);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_FALSE(Exists(folder.File("capturing.bvh")));
    }
    EXPECT_EQ(recorder.TakeCounter(), 4);
}

TEST_F(BvhRecorderTest, WithPositionsEveryJointHasSixChannels)
{
    ASSERT_TRUE(Take(3, true));
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0000.bvh")), parsed), "");
    EXPECT_EQ(parsed.channelCount, 18 * 6);
}

TEST_F(BvhRecorderTest, TemporaryFileHoldsTheHeaderAndOneLinePerFrame)
{
    {
        bvhRecorder take;
        take.StartBVH(QString::fromStdString(folder.path), false);
        EXPECT_FALSE(Exists(folder.File("capturing.bvh"))); // preparing touches no file
        for (int i = 0; i < 3; ++i)
            take.WriteFrame(record, 0, false);
    } // destroyed without a finish: the temporary file stays
    const std::string header = BVHHeaderText(record, 0, false);
    const std::string temp = ReadText(folder.File("capturing.bvh"));
    ASSERT_EQ(temp.substr(0, header.size()), header);
    EXPECT_NE(temp.find("Frames:\t1\n"), std::string::npos);
    std::istringstream motion(temp.substr(header.size()));
    std::string line;
    int lines = 0;
    while (std::getline(motion, line))
    {
        ++lines;
        EXPECT_EQ(line.back(), ' ');
    }
    EXPECT_EQ(lines, 3);
    EXPECT_FALSE(Exists(folder.File("capture_0000.bvh")));
}

TEST_F(BvhRecorderTest, InvalidNumbersBecomeZeroInTheFinalFileOnly)
{
    record.joints[SLOT_HAND_L].bvhOffset = vec3{std::nanf(""), -std::nanf(""), 1};
    record.rotations[SLOT_ELBOW_L].localRotation = quat{std::nanf(""), 0, 0, 1};
    record.joints[SLOT_WAIST].localPosition = vec3{-std::nanf(""), 2, 3};
    // What the temporary file holds: the header and the two lines, with the invalid numbers.
    const std::string line = BVHMotionLine(record, false, false);
    const std::string temp = BVHHeaderText(record, 0, false) + line + "\n" + line + "\n";
    EXPECT_NE(temp.find("nan"), std::string::npos);
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    recorder.WriteFrame(record, 0, false);
    recorder.WriteFrame(record, 0, false);
    ASSERT_TRUE(recorder.FinishBVH());
    const std::string text = ReadText(folder.File("capture_0000.bvh"));
    EXPECT_EQ(text.find("nan"), std::string::npos);
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(text, parsed), "");
    // Apart from the frame count, only the replaced texts differ.
    std::string expected = temp;
    for (size_t at = expected.find("nan"); at != std::string::npos; at = expected.find("nan", at))
        expected.replace(at, 3, "0.0");
    expected.replace(expected.find("Frames:\t1\n"), 10, "Frames:\t2\n");
    EXPECT_EQ(text, expected);
}

TEST_F(BvhRecorderTest, FinishWithoutAFrameMakesNoFileAndKeepsTheNumber)
{
    EXPECT_EQ(Console([&] { EXPECT_FALSE(recorder.FinishBVH()); }), "Error opening temp file\n"); // idle
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    EXPECT_EQ(Console([&] { EXPECT_FALSE(recorder.FinishBVH()); }), "Error opening temp file\n"); // prepared
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
    EXPECT_EQ(recorder.TakeCounter(), 0);
    ASSERT_TRUE(Take(1));
    EXPECT_TRUE(Exists(folder.File("capture_0000.bvh")));
}

// The header is tried at every frame of the take, and its failure said once.
TEST_F(BvhRecorderTest, UnwritableFolderRetriesTheHeaderEveryFrame)
{
    const std::string missing = folder.File("missing");
    recorder.StartBVH(QString::fromStdString(missing), false);
    const std::string message =
        "Error opening temp BVH file: " + missing + "/capturing.bvh (No such file or directory)\n";
    EXPECT_EQ(Console([&] { EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::NOT_WRITTEN); }),
              message);
    EXPECT_EQ(Console([&] { EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::NOT_WRITTEN); }), "");
    EXPECT_TRUE(recorder.HeaderPending());
    // The folder appears: the next frame opens the take with its header.
    std::filesystem::create_directory(missing);
    EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
    EXPECT_FALSE(recorder.HeaderPending());
    ASSERT_TRUE(recorder.FinishBVH());
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(ReadText(missing + "/capture_0000.bvh"), parsed), "");
    EXPECT_EQ(parsed.frames, 1);
}

// A disk too full for the header: frame after frame of the take it is tried again, leaving no
// file and no further line, until there is room.
TEST_F(BvhRecorderTest, AHeaderThatCannotBeWrittenLeavesNoFileAndIsSaidOnce)
{
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    std::string console;
    {
        const fileSizeLimit limit(100);
        console = Console(
            [&]
            {
                for (int i = 0; i < 300; ++i)
                    ASSERT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::NOT_WRITTEN);
            });
    }
    EXPECT_EQ(console,
              "Error writing temp BVH file: " + folder.File("capturing.bvh") + " (File too large)\n");
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{});
    EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
    ASSERT_TRUE(recorder.FinishBVH());
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0000.bvh")), parsed), "");
    EXPECT_EQ(parsed.frames, 1);
}

// The disk fills during the take: the frame that does not fit ends the take with the frames
// before it, whole, kept for the finisher, which makes the final file on its own thread; when
// even that does not fit, the take stays, said with what it waits for, and is finished once that
// comes (here the folder chosen again after another; the limit gone is no change it can see).
// A first frame that does not fit leaves no file, as a take stopped before its first frame.
TEST_F(BvhRecorderTest, AFrameThatCannotBeWrittenEndsTheTakeWithItsWholeFrames)
{
    const std::string line = BVHMotionLine(record, false, false) + "\n";
    std::string temp = BVHHeaderText(record, 0, false);
    for (int i = 0; i < 10; ++i)
        temp += line;
    std::string finished = temp;
    finished.replace(finished.find("Frames:\t1\n"), 10, "Frames:\t10\n");
    for (const bool finalFits : {true, false})
    {
        SCOPED_TRACE(finalFits ? "the final file fits" : "the final file does not fit");
        tempFolder here;
        bvhRecorder take;
        take.StartBVH(QString::fromStdString(here.path), false);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(take.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
        std::string console;
        {
            // The final file is one byte longer ("Frames:\t10" for "Frames:\t1").
            const fileSizeLimit limit(temp.size() + (finalFits ? line.size() / 2 : 0));
            console = Console(
                [&]
                {
                    EXPECT_EQ(take.WriteFrame(record, 0, false), bvhFrame::TAKE_ENDED);
                    EXPECT_EQ(take.WriteFrame(record, 0, false), bvhFrame::NOT_WRITTEN);
                    ASSERT_TRUE(take.Finisher().WaitForPass(120));
                });
            // While there is no room the kept take stays whole.
            EXPECT_EQ(ReadText(here.File("capturing_0000.bvh")), finalFits ? "" : temp);
        }
        const std::string kept = here.File("capturing_0000.bvh");
        std::string expected = "Error writing temp BVH file: " + here.File("capturing.bvh") +
                               " (File too large): the take ends after 10 frames\n" +
                               "Unfinished BVH take kept as: " + kept + "\n" + "Unfinished BVH take " + kept;
        if (finalFits)
            expected += " finished as: " + here.File("capture_0000.bvh") + " (10 frames)\n";
        else
            expected += " stays as it is: cannot write " + here.File("capture_0000.bvh") + kWaitsForAChange;
        EXPECT_EQ(console, expected);
        EXPECT_FALSE(Exists(here.File("capturing.bvh")));
        // Pressing stop afterwards finds the take ended.
        EXPECT_EQ(Console([&] { EXPECT_FALSE(take.FinishBVH()); }), "");
        if (!finalFits)
        {
            take.WatchFolder(QString::fromStdString(folder.path));
            take.WatchFolder(QString::fromStdString(here.path));
            ASSERT_TRUE(take.Finisher().WaitForPass(120));
        }
        EXPECT_EQ(ReadText(here.File("capture_0000.bvh")), finished);
        EXPECT_FALSE(Exists(kept));
    }

    tempFolder here;
    bvhRecorder take;
    take.StartBVH(QString::fromStdString(here.path), false);
    std::string console;
    {
        const fileSizeLimit limit(temp.size() - 9 * line.size() - 10); // the header, not its first frame
        console = Console([&] { EXPECT_EQ(take.WriteFrame(record, 0, false), bvhFrame::TAKE_ENDED); });
    }
    EXPECT_EQ(console, "Error writing temp BVH file: " + here.File("capturing.bvh") +
                           " (File too large): the take ends before its first frame, no file is made\n");
    EXPECT_TRUE(std::filesystem::is_empty(here.path));
    ASSERT_TRUE(take.Finisher().WaitForPass(120));
    EXPECT_TRUE(std::filesystem::is_empty(here.path));
}

// Takes of an earlier run (and anything else under a take's name) stay; numbering goes on past
// the highest of them.
TEST_F(BvhRecorderTest, TakesGoPastEveryTakeAlreadyInTheFolder)
{
    for (const char* earlier :
         {"capture_0000.bvh", "capture_0003.bvh", "capture_12.bvh", "capture_0009.bvh.part"})
        WriteText(folder.File(earlier), std::string("earlier ") + earlier);
    std::filesystem::create_directory(folder.File("capture_0004.bvh")); // a folder in the way
    ASSERT_TRUE(Take(2));
    ASSERT_TRUE(Take(3));
    bvhFile second, third;
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0005.bvh")), second), "");
    EXPECT_EQ(second.frames, 2);
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0006.bvh")), third), "");
    EXPECT_EQ(third.frames, 3);
    for (const char* earlier :
         {"capture_0000.bvh", "capture_0003.bvh", "capture_12.bvh", "capture_0009.bvh.part"})
        EXPECT_EQ(ReadText(folder.File(earlier)), std::string("earlier ") + earlier);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("capture_0004.bvh")));
    EXPECT_EQ(recorder.TakeCounter(), 7);
}

// A take in a folder the captures moved to numbers past that folder's own takes, from 0000 in
// one without any, never past the count another folder left; so does the folder once its takes
// were moved away.
TEST_F(BvhRecorderTest, TakesInAnotherFolderNumberPastItsOwnTakes)
{
    tempFolder empty, earlier;
    WriteText(earlier.File("capture_0004.bvh"), "earlier");
    ASSERT_TRUE(Take(1));
    ASSERT_TRUE(Take(1));
    ASSERT_TRUE(Take(1));
    ASSERT_TRUE(TakeIn(empty, 1));
    ASSERT_TRUE(TakeIn(earlier, 1));
    ASSERT_TRUE(Take(1));
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"capture_0000.bvh", "capture_0001.bvh",
                                                       "capture_0002.bvh", "capture_0003.bvh"}));
    EXPECT_TRUE(Exists(empty.File("capture_0000.bvh")));
    EXPECT_TRUE(Exists(earlier.File("capture_0005.bvh")));

    // The folder's takes moved away (Archive Files): it numbers from 0000 again.
    for (const std::string& name : FolderFiles())
        std::filesystem::rename(folder.File(name), empty.File("moved_" + name));
    ASSERT_TRUE(Take(1));
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"capture_0004.bvh"}) << "the count kept on";
    for (const std::string& name : FolderFiles())
        std::filesystem::remove(folder.File(name));
    recorder.ReadFolderAgain();
    ASSERT_TRUE(Take(1));
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"capture_0000.bvh"});
}

// The disk fills while the final file is written: the failure is said once with its reason, no
// part of the final file is left, and the take is kept whole under a name of its own, which the
// finisher finishes once what it waits for comes (here the folder chosen again after another).
TEST_F(BvhRecorderTest, ADiskThatFillsDuringTheFinishKeepsTheTakeAndTheFinisherFinishesIt)
{
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    std::string temp = BVHHeaderText(record, 0, false);
    for (int i = 0; i < 30; ++i)
    {
        recorder.WriteFrame(record, 0, false);
        temp += BVHMotionLine(record, false, false) + "\n";
    }
    std::string console;
    {
        // Room for the take's temporary file, not for the final one (its frame count is longer).
        const fileSizeLimit limit(temp.size());
        console = Console(
            [&]
            {
                EXPECT_FALSE(recorder.FinishBVH());
                ASSERT_TRUE(recorder.Finisher().WaitForPass(120));
            });
        EXPECT_EQ(FolderFiles(), std::vector<std::string>{"capturing_0000.bvh"});
        EXPECT_EQ(ReadText(folder.File("capturing_0000.bvh")), temp);
    }
    const std::string kept = folder.File("capturing_0000.bvh");
    EXPECT_EQ(console, "Error writing BVH file: " + folder.File("capture_0000.bvh") + " (File too large)\n" +
                           "Unfinished BVH take kept as: " + kept + "\n" + "Unfinished BVH take " + kept +
                           " stays as it is: cannot write " + folder.File("capture_0000.bvh") +
                           kWaitsForAChange);
    EXPECT_EQ(recorder.TakeCounter(), 0);

    const tempFolder elsewhere;
    recorder.WatchFolder(QString::fromStdString(elsewhere.path));
    recorder.WatchFolder(QString::fromStdString(folder.path));
    ASSERT_TRUE(recorder.Finisher().WaitForPass(120));
    EXPECT_FALSE(Exists(kept));
    std::string finished = temp;
    finished.replace(finished.find("Frames:\t1\n"), 10, "Frames:\t30\n");
    EXPECT_EQ(ReadText(folder.File("capture_0000.bvh")), finished);
    ASSERT_TRUE(Take(2));
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"capture_0000.bvh", "capture_0001.bvh"}));
}

// Takes an earlier run left unfinished are finished when the next take opens, on the finisher's
// thread: the take's first frame is written without waiting for them. A file under the take's
// name goes to a name of its own first, and one that is no take is kept aside, not truncated.
TEST_F(BvhRecorderTest, TakesLeftUnfinishedAreFinishedWhenTheNextTakeOpens)
{
    const std::string line = BVHMotionLine(record, false, false) + "\n";
    WriteText(folder.File("capturing_0000.bvh"), BVHHeaderText(record, 0, false) + line + line);
    WriteText(folder.File("capturing.bvh"), "left by an earlier run\n");
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    EXPECT_EQ(Console(
                  [&]
                  {
                      EXPECT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
                      std::fflush(stdout);
                  })
                  .rfind("Unfinished BVH take kept as: " + folder.File("capturing_0001.bvh") + "\n", 0),
              0u);
    ASSERT_TRUE(recorder.Finisher().WaitForPass(120));
    ASSERT_TRUE(recorder.FinishBVH());
    EXPECT_EQ(ReadText(folder.File("capturing_0000.bvh.damaged")), "left by an earlier run\n");
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0000.bvh")), parsed), "");
    EXPECT_EQ(parsed.frames, 2);
    bvhFile next;
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0001.bvh")), next), "");
    EXPECT_EQ(next.frames, 1);
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"capture_0000.bvh", "capture_0001.bvh",
                                                       "capturing_0000.bvh.damaged"}));
}

// A device or a pipe in the final file's place is never written into: the take goes to the
// next number.
TEST_F(BvhRecorderTest, ADeviceOrAPipeUnderTheFinalNameIsPassed)
{
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    ASSERT_EQ(recorder.WriteFrame(record, 0, false), bvhFrame::WRITTEN);
    std::filesystem::create_symlink("/dev/full", folder.File("capture_0000.bvh"));
    ASSERT_EQ(mkfifo(folder.File("capture_0001.bvh").c_str(), 0600), 0);
    EXPECT_EQ(Console([&] { EXPECT_TRUE(recorder.FinishBVH()); }), "");
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(ReadText(folder.File("capture_0002.bvh")), parsed), "");
    EXPECT_EQ(parsed.frames, 1);
    EXPECT_FALSE(Exists(folder.File("capturing.bvh")));
    EXPECT_EQ(recorder.TakeCounter(), 3);
}

// What each sync put on the disk (a file's path, or a folder's) and whether the temporary take
// was still there then.
struct syncSeen
{
    bool finalFile; // its temporary file, by then
    bool folder;
    bool tempThere;
};
static std::vector<syncSeen> syncs;
static std::string syncFolder;
static std::string syncTemp;

// Told by the file itself: an unnamed new file keeps its first name in /proc.
static int RecordSync(int fd)
{
    syncs.push_back({formats::SameFile(fd, syncFolder + "/capture_0000.bvh.part"),
                     formats::SameFile(fd, syncFolder), Exists(syncTemp)});
    return ::fsync(fd);
}

// The finished take, and the folder that names it, are on the disk before the temporary take,
// its only other copy, goes; frame captures are not synced.
TEST_F(BvhRecorderTest, AFinishedTakeIsOnTheDiskBeforeItsTemporaryFileGoes)
{
    syncs.clear();
    syncFolder = folder.path;
    syncTemp = folder.File("capturing.bvh");
    const formats::syncCall saved = formats::SyncCall();
    formats::SyncCall() = &RecordSync;
    const bool finished = Take(3);
    testing::internal::CaptureStdout();
    formats::ExportBIN(folder.File("pointCloud_0000.bin"), nullptr, 0, 120, 0.2);
    testing::internal::GetCapturedStdout();
    formats::SyncCall() = saved;
    ASSERT_TRUE(finished);
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_TRUE(syncs[0].finalFile);
    EXPECT_TRUE(syncs[1].folder);
    EXPECT_TRUE(syncs[0].tempThere && syncs[1].tempThere);
    EXPECT_FALSE(Exists(syncTemp));
}

TEST_F(BvhRecorderTest, SettingsChangedDuringATakeDoNotReachIt)
{
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    recorder.WriteFrame(record, 2, false);
    recorder.WriteFrame(record, 1, false); // another preset after the header: ignored
    ASSERT_TRUE(recorder.FinishBVH());
    const std::string text = ReadText(folder.File("capture_0000.bvh"));
    EXPECT_EQ(text.rfind("HIERARCHY\nROOT hip\n", 0), 0u);
}

TEST(BvhNames, FinalNamesPadToFourDigitsAndKeepTheFolderAsItIs)
{
    EXPECT_EQ(BVHFinalName("/c", 0), "/c/capture_0000.bvh");
    EXPECT_EQ(BVHFinalName("/c", 3), "/c/capture_0003.bvh");
    EXPECT_EQ(BVHFinalName("/c", 10000), "/c/capture_10000.bvh");
    EXPECT_EQ(BVHFinalName("/odd %1 %2", 12), "/odd %1 %2/capture_0012.bvh");
    EXPECT_EQ(BVHTempName("/c"), "/c/capturing.bvh");
}
