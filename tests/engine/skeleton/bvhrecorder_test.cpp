// BVH takes on disk: the temporary and numbered final files, the frame count, the replaced
// invalid numbers and every way a take can fail without losing what was recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>

#include "bvhparser.h"
#include "fixtures.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhrecorder.h"

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

class BvhRecorderTest : public ::testing::Test
{
  protected:
    // Records a take of k frames; returns whether the finish made the final file.
    bool Take(int frames, bool positions = false)
    {
        recorder.StartBVH(QString::fromStdString(folder.path), positions);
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

TEST_F(BvhRecorderTest, UnwritableFolderRetriesTheHeaderEveryFrame)
{
    const std::string missing = folder.File("missing");
    recorder.StartBVH(QString::fromStdString(missing), false);
    const std::string message = "Error opening temp BVH file: " + missing + "/capturing.bvh\n";
    EXPECT_EQ(Console([&] { EXPECT_FALSE(recorder.WriteFrame(record, 0, false)); }), message);
    EXPECT_EQ(Console([&] { EXPECT_FALSE(recorder.WriteFrame(record, 0, false)); }), message);
    EXPECT_TRUE(recorder.HeaderPending());
    // The folder appears: the next frame opens the take with its header.
    std::filesystem::create_directory(missing);
    EXPECT_TRUE(recorder.WriteFrame(record, 0, false));
    EXPECT_FALSE(recorder.HeaderPending());
    ASSERT_TRUE(recorder.FinishBVH());
    bvhFile parsed;
    ASSERT_EQ(ParseBVH(ReadText(missing + "/capture_0000.bvh"), parsed), "");
    EXPECT_EQ(parsed.frames, 1);
}

TEST_F(BvhRecorderTest, FinalFileThatCannotBeCreatedKeepsTheTake)
{
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    recorder.WriteFrame(record, 0, false);
    std::filesystem::create_directory(folder.File("capture_0000.bvh")); // a folder in the way
    EXPECT_EQ(Console([&] { EXPECT_FALSE(recorder.FinishBVH()); }),
              "Error opening BVH file: " + folder.File("capture_0000.bvh") + "\n");
    EXPECT_TRUE(Exists(folder.File("capturing.bvh")));
    EXPECT_EQ(recorder.TakeCounter(), 0);
}

TEST_F(BvhRecorderTest, FullDiskOnTheFinalFileIsAFailureAndKeepsTheTake)
{
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    recorder.StartBVH(QString::fromStdString(folder.path), false);
    recorder.WriteFrame(record, 0, false);
    std::filesystem::create_symlink("/dev/full", folder.File("capture_0000.bvh"));
    EXPECT_EQ(Console([&] { EXPECT_FALSE(recorder.FinishBVH()); }),
              "Error writing BVH file: " + folder.File("capture_0000.bvh") + "\n");
    EXPECT_TRUE(Exists(folder.File("capturing.bvh")));
    EXPECT_EQ(recorder.TakeCounter(), 0);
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
