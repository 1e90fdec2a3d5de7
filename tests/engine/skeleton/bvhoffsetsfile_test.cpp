// The BVH offsets file: exact writer lines, the round trip, and a reader that tolerates comments,
// reordering, extra tabs and unknown keys while changing nothing it should not.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filesizelimit.h"
#include "fixtures.h"
#include "skeleton/bvhoffsetsfile.h"

namespace
{
// The sixteen slots in the order the writer puts their lines, from waist to head; the round trip
// sets and checks each one through this table.
const int fileSlots[16] = {SLOT_WAIST,      SLOT_HIP_L,      SLOT_HIP_R,   SLOT_KNEE_L,
                           SLOT_KNEE_R,     SLOT_FOOT_L,     SLOT_FOOT_R,  SLOT_TORSO,
                           SLOT_SHOULDER_L, SLOT_SHOULDER_R, SLOT_ELBOW_L, SLOT_ELBOW_R,
                           SLOT_HAND_L,     SLOT_HAND_R,     SLOT_NECK,    SLOT_HEAD};

// Every helper works on one file name inside a temporary folder that the fixture owns. Path gives
// the QString that the reader and writer take, while WriteText and ReadText go around them to set
// or see the exact bytes.
class BvhOffsetsFileTest : public ::testing::Test
{
  protected:
    QString Path() const { return QString::fromStdString(folder.File("user_calibration_BVH_offsets")); }
    void WriteText(const std::string& text)
    {
        // Binary mode keeps "\r\n" endings byte for byte; the temporary stream flushes and closes
        // at the end of the statement, before the reader opens the file.
        std::ofstream(folder.File("user_calibration_BVH_offsets"), std::ios::binary) << text;
    }
    std::string ReadText()
    {
        std::ifstream in(folder.File("user_calibration_BVH_offsets"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    tempFolder folder;
};

// Compares exactly, not within a tolerance, and streams the slot's name so a failure says which
// joint differed.
void ExpectOffset(const skeletonData& d, int slot, float x, float y, float z)
{
    EXPECT_EQ(d.joints[slot].bvhOffset.x, x) << SkeletonSlot(slot).name;
    EXPECT_EQ(d.joints[slot].bvhOffset.y, y) << SkeletonSlot(slot).name;
    EXPECT_EQ(d.joints[slot].bvhOffset.z, z) << SkeletonSlot(slot).name;
}
} // namespace

// Each line is the key, then tab padding, then three values in six-decimal fixed notation joined
// by tabs. The ten-character shoulder names get one tab and every shorter name gets two.
TEST_F(BvhOffsetsFileTest, WriterProducesTheSixteenLinesInOrder)
{
    skeletonData d = InitialSkeletonData();
    // A nonzero value goes in the first line and in a one-tab line, checking a negative sign, a
    // fraction and the padding for both kinds of name.
    d.joints[SLOT_SHOULDER_L].bvhOffset = vec3{-17.5f, 0, 2.25f};
    d.joints[SLOT_WAIST].bvhOffset = vec3{1, -2, 3};
    ASSERT_TRUE(WriteBVHOffsetsFile(Path(), d));
    const std::string z = "0.000000\t0.000000\t0.000000\n";
    // Every slot not set above is written as the zero line z.
    EXPECT_EQ(ReadText(), "waist\t\t1.000000\t-2.000000\t3.000000\n"
                          "hip_l\t\t" +
                              z + "hip_r\t\t" + z + "knee_l\t\t" + z + "knee_r\t\t" + z + "foot_l\t\t" + z +
                              "foot_r\t\t" + z + "torso\t\t" + z +
                              "shoulder_l\t-17.500000\t0.000000\t2.250000\n"
                              "shoulder_r\t" +
                              z + "elbow_l\t\t" + z + "elbow_r\t\t" + z + "hand_l\t\t" + z + "hand_r\t\t" +
                              z + "neck\t\t" + z + "head\t\t" + z);
}

TEST_F(BvhOffsetsFileTest, RoundTripGivesEveryOffsetToSixDecimals)
{
    skeletonData written = InitialSkeletonData();
    for (int i = 0; i < 16; ++i)
        written.joints[fileSlots[i]].bvhOffset =
            vec3{i * 1.2345678f, -i * 0.5f - 0.0000004f, 1000.0f / (i + 3)};
    ASSERT_TRUE(WriteBVHOffsetsFile(Path(), written));
    skeletonData read = InitialSkeletonData();
    ASSERT_TRUE(ReadBVHOffsetsFile(Path(), read));
    for (int slot : fileSlots)
    {
        const vec3& w = written.joints[slot].bvhOffset;
        // Rounds each written value to six decimals in double, then narrows it to float. This is
        // the value the "%f" text should read back as, so the comparison can be exact.
        ExpectOffset(read, slot, float(std::round(w.x * 1e6) / 1e6), float(std::round(w.y * 1e6) / 1e6),
                     float(std::round(w.z * 1e6) / 1e6));
    }
}

TEST_F(BvhOffsetsFileTest, ReaderToleratesCommentsOrderTabsAndUnknownKeys)
{
    // Each line tests one rule. "//" starts a comment, but "/waist" and "Waist" are unknown keys
    // because the match is exact and case-sensitive. In the torso line, strtod skips the space,
    // "junk" reads as 0 and extra fields are ignored. The "\r" stays on the last token and does
    // not stop "-3" from parsing.
    WriteText("// written by hand\n"
              "head\t\t\t1.5\t2.5\t3.5\n"
              "/waist\t9\t9\t9\n"
              "//hip_l\t9\t9\t9\n"
              "Waist\t9\t9\t9\n"
              "wrist_l\t9\t9\t9\n"
              "\n"
              "torso\t 4\tjunk\t-6e1\textra\tfields\n"
              "neck\t\t7\t8\n"
              "hand_r\t1/2\t0\t0\n"
              "knee_l\t1\t1\t1\r\n"
              "knee_l\t\t\t-1\t-2\t-3\r\n");
    skeletonData d = InitialSkeletonData();
    // Preset values show that a line with too few fields, and a slot the file never names, leave
    // an offset untouched.
    d.joints[SLOT_NECK].bvhOffset = vec3{5, 5, 5};
    d.joints[SLOT_WRIST_L].bvhOffset = vec3{5, 5, 5};
    // Anything the reader prints here is captured and discarded, so only the offsets are checked.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadBVHOffsetsFile(Path(), d));
    testing::internal::GetCapturedStdout();
    ExpectOffset(d, SLOT_HEAD, 1.5f, 2.5f, 3.5f);
    ExpectOffset(d, SLOT_TORSO, 4, 0, -60);
    ExpectOffset(d, SLOT_HAND_R, 1, 0, 0);    // strtod takes the longest number at the start
    ExpectOffset(d, SLOT_KNEE_L, -1, -2, -3); // the last line of a key wins
    ExpectOffset(d, SLOT_NECK, 5, 5, 5);      // too few fields: unchanged
    ExpectOffset(d, SLOT_WRIST_L, 5, 5, 5);   // no entry for the wrists
    // These slots appear only in a comment, a miscased key or a key with a leading slash, or not
    // at all, so they keep their initial zero.
    for (int slot : {SLOT_WAIST, SLOT_HIP_L, SLOT_HIP_R, SLOT_ELBOW_L})
        ExpectOffset(d, slot, 0, 0, 0);
}

TEST_F(BvhOffsetsFileTest, EmptyFileLoadsNothingAndSucceeds)
{
    WriteText("");
    skeletonData d = InitialSkeletonData();
    d.joints[SLOT_HEAD].bvhOffset = vec3{1, 2, 3};
    // An empty file has no lines to apply, so the read succeeds and the preset head offset
    // survives.
    EXPECT_TRUE(ReadBVHOffsetsFile(Path(), d));
    ExpectOffset(d, SLOT_HEAD, 1, 2, 3);
}

TEST_F(BvhOffsetsFileTest, FilesThatCannotBeOpenedAreReported)
{
    skeletonData d = InitialSkeletonData();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadBVHOffsetsFile(Path(), d));
    // The "none" subfolder does not exist, so opening for writing fails just as the read of the
    // missing file does.
    EXPECT_FALSE(WriteBVHOffsetsFile(QString::fromStdString(folder.File("none/file")), d));
    // Each failure is one line holding the path and the system's error text in parentheses, and
    // the read's line comes first.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR, can't open BVH offsets file for reading! " + Path().toStdString() +
                  " (No such file or directory)\n"
                  "ERROR, can't open BVH offsets file for writing! " +
                  folder.File("none/file") + " (No such file or directory)\n");
}

// A pipe under the name is held open at both ends here, so that a writer would not wait for a
// reader and what it wrote would stay in the pipe; a reader would wait for ever. A symbolic link
// is neither followed nor replaced, whether its file is there or not: offsets kept elsewhere
// through it stay as they are.
TEST_F(BvhOffsetsFileTest, SomethingThatIsNoRegularFileIsSaidInOneLineAndLeftAlone)
{
    const std::string path = folder.File("user_calibration_BVH_offsets");
    // A second temporary folder keeps link targets outside the tested folder, so its entry count
    // stays at one.
    tempFolder elsewhere;
    const std::string kept = elsewhere.File("offsets"), missing = elsewhere.File("none");
    ::WriteText(kept, "head\t\t7\t8\t9\n");
    // The write and read reasons differ for a folder: the write reports the open error "Is a
    // directory", while the read reports that the entry is not a regular file.
    const struct
    {
        const char* what;
        std::filesystem::file_type type;
        const char* writeReason;
        const char* readReason;
        std::string linkTo;
    } cases[] = {
        {"a pipe", std::filesystem::file_type::fifo, "not a regular file", "not a regular file", ""},
        {"a folder", std::filesystem::file_type::directory, "Is a directory", "not a regular file", ""},
        {"a link to offsets kept elsewhere", std::filesystem::file_type::symlink, "a symbolic link",
         "a symbolic link", kept},
        {"a dangling link", std::filesystem::file_type::symlink, "a symbolic link", "a symbolic link",
         missing},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left under the name, whether a pipe, a folder or a
        // link.
        std::filesystem::remove_all(path);
        if (c.type == std::filesystem::file_type::fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (c.type == std::filesystem::file_type::symlink)
            std::filesystem::create_symlink(c.linkTo, path);
        else
            std::filesystem::create_directory(path);
        // Opening the pipe read-write and non-blocking returns at once and holds both ends, so a
        // writer opening it would not block. The read at the end then tells whether anything went
        // in.
        const int pipe =
            c.type == std::filesystem::file_type::fifo ? ::open(path.c_str(), O_RDWR | O_NONBLOCK) : -1;
        skeletonData d = InitialSkeletonData();
        // The failed read below must leave this preset unchanged.
        d.joints[SLOT_HEAD].bvhOffset = vec3{1, 2, 3};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(WriteBVHOffsetsFile(Path(), d));
        EXPECT_FALSE(ReadBVHOffsetsFile(Path(), d));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR, can't open BVH offsets file for writing! " + path + " (" + c.writeReason +
                      ")\nERROR, can't open BVH offsets file for reading! " + path + " (" + c.readReason +
                      ")\n");
        ExpectOffset(d, SLOT_HEAD, 1, 2, 3);
        // symlink_status does not follow a link, so this checks that the entry itself kept its
        // type and was not replaced.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.type);
        if (!c.linkTo.empty())
        {
            EXPECT_EQ(std::filesystem::read_symlink(path).string(), c.linkTo);
        }
        // The link's target keeps its content, and the dangling link's target is never created
        // through it.
        EXPECT_EQ(::ReadText(kept), "head\t\t7\t8\t9\n");
        EXPECT_FALSE(Exists(missing));
        // Exactly one entry means no temporary or side file was left next to the name.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
        if (pipe >= 0)
        {
            char byte;
            // With no data in the pipe and a write end still open through this descriptor, the
            // non-blocking read returns -1 instead of 0.
            EXPECT_EQ(::read(pipe, &byte, 1), -1); // nothing was written into it
            ::close(pipe);
        }
    }
}

// The file is written whole under its name or not at all: a write that fails leaves the earlier
// offsets as they were, and nothing beside them.
TEST_F(BvhOffsetsFileTest, AWriteThatFailsLeavesTheEarlierFileAsItWas)
{
    skeletonData d = InitialSkeletonData();
    d.joints[SLOT_HEAD].bvhOffset = vec3{1, 2, 3};
    ASSERT_TRUE(WriteBVHOffsetsFile(Path(), d));
    // The file from an unlimited write is the state that the failing write must preserve.
    const std::string earlier = ReadText();
    d.joints[SLOT_HEAD].bvhOffset = vec3{4, 5, 6};
    testing::internal::CaptureStdout();
    {
        // Less than the file's 570 bytes or so, more than the console line, which goes to a file here.
        const fileSizeLimit limit(300);
        // The limit applies only while the object lives, so the closing brace lifts it before the
        // file is read back below.
        EXPECT_FALSE(WriteBVHOffsetsFile(Path(), d));
    }
    // The failure shows up as a write error with "File too large", not as an open error.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR, can't write BVH offsets file: " + Path().toStdString() + " (File too large)\n");
    // Both the bytes under the name and the single folder entry show that the failed write left
    // neither a partial file nor a leftover beside it.
    EXPECT_EQ(ReadText(), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

// Offsets the user made read-only (hand-edited, to be kept) stay as they are, as root too; a
// file that is replaced keeps its mode.
TEST_F(BvhOffsetsFileTest, AReadOnlyFileStaysAndAReplacedOneKeepsItsMode)
{
    // Mode 0444 must refuse the write with "Permission denied", while 0600 is replaced and keeps
    // its mode.
    const std::string path = folder.File("user_calibration_BVH_offsets");
    const struct
    {
        unsigned mode;
        bool replaced;
    } cases[] = {{0444, false}, {0600, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(path);
        WriteText("head\t\t7\t8\t9\n");
        // Sets the mode explicitly so that the process umask does not decide the starting bits.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        skeletonData d = InitialSkeletonData();
        d.joints[SLOT_HEAD].bvhOffset = vec3{1, 2, 3};
        testing::internal::CaptureStdout();
        EXPECT_EQ(WriteBVHOffsetsFile(Path(), d), c.replaced);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  c.replaced
                      ? ""
                      : "ERROR, can't open BVH offsets file for writing! " + path + " (Permission denied)\n");
        // rfind with position 0 is a starts-with test: the file begins with the writer's first
        // line if it was replaced, or with the old text if it was not.
        EXPECT_EQ(ReadText().rfind(c.replaced ? "waist\t\t0.000000" : "head\t\t7\t8\t9\n", 0), 0u);
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
    }
}

// Any run of characters from the delimiter set counts as one separator, and leading or trailing
// runs yield no empty tokens.
TEST(TokenizeLine, RunsOfDelimitersAreOneSeparator)
{
    struct tokenCase
    {
        const char* line;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    const tokenCase cases[] = {
        {"waist\t\t1\t2\t3", "\t", {"waist", "1", "2", "3"}},
        {"\t\ta\t\t\tb\t", "\t", {"a", "b"}},
        {"", "\t", {}},
        {"\t\t\t", "\t", {}},
        {"no tabs here", "\t", {"no tabs here"}},
        {"a, b;;c", ",; ", {"a", "b", "c"}},
    };
    for (const tokenCase& c : cases)
    {
        // The "kept" entry shows that TokenizeLine appends to the vector instead of clearing it.
        std::vector<std::string> tokens{"kept"};
        TokenizeLine(c.line, tokens, c.delimiters);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(tokens, expected) << "'" << c.line << "'";
    }
}
