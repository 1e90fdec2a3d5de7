// BIN files written by the engine's writers read back into a slot; damaged files are refused.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "files/binreader.h"
#include "formats/binfile.h"
#include "../../engine/formats/formatstestutil.h"

namespace
{

using cloudfiles::GetBINversion;

// A frame with z = -1 everywhere except every seventh point, which has no depth.
std::vector<float> FlatFrame()
{
    // Every point starts at the origin, and only points kept by the test below get coordinates, so
    // each seventh point (index 3, 10, 17, ...) stays all zero.
    std::vector<float> frame(size_t(kFramePoints) * 3, 0.0f);
    for (int i = 0; i < kFramePoints; ++i)
        if (i % 7 != 3)
        {
            // x and y step by a millimetre along 640-point rows, so point 641 sits at (0.001,
            // -0.001, -1).
            frame[3 * i] = 0.001f * float(i % 640);
            frame[3 * i + 1] = -0.001f * float(i / 640);
            frame[3 * i + 2] = -1.0f;
        }
    return frame;
}

// Each test gets a fresh temporary folder and an empty slot. WriteFile and Load keep the writers'
// and readers' console output out of the test log, and Load keeps the reader's lines for checking.
class BinReader : public ::testing::Test
{
  protected:
    std::string WriteFile(bool compressed, const std::vector<float>& points, int count, uint64_t zpd = 120,
                          double pixelSize = 0.2084)
    {
        // The two versions get different names, so a test can keep one file of each side by side.
        // A second write of the same version replaces the first.
        const std::string file = folder.File(compressed ? "pointCloud_0001.bin" : "pointCloud_0000.bin");
        // The writers' console output is captured here and then dropped.
        testing::internal::CaptureStdout();
        if (compressed)
            formats::ExportBINCompressed(file, points.data(), count, zpd, pixelSize);
        else
            formats::ExportBIN(file, points.data(), count, zpd, pixelSize);
        testing::internal::GetCapturedStdout();
        return file;
    }
    // Reads a file by the version its header names; the console lines are kept in `console`.
    bool Load(const std::string& file)
    {
        testing::internal::CaptureStdout();
        const QString path = QString::fromStdString(file);
        // The header decides the reader. A version of 0.15 goes to the compressed reader; any
        // other value, including 0 for an unrecognised header, goes to the v0.10 reader.
        const float version = GetBINversion(path);
        const bool ok =
            version == 0.15f ? cloudfiles::LoadBINCompressed(path, slot) : cloudfiles::LoadBIN(path, slot);
        console = testing::internal::GetCapturedStdout();
        return ok;
    }
    // A refusal must clear the whole slot, not only its count. The damage test fills the points
    // with 1.0 beforehand, so anything left over shows up here.
    void ExpectEmpty()
    {
        EXPECT_EQ(slot.pointCount, 0u);
        EXPECT_EQ(slot.zeroPlaneDistance, 0u);
        EXPECT_TRUE(std::all_of(slot.points.begin(), slot.points.end(), [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::all_of(slot.colors.begin(), slot.colors.end(), [](uint8_t v) { return v == 0; }));
    }
    TempFolder folder;
    cloudSlot slot;
    std::string console;
};

TEST_F(BinReader, BothVersionsReadBackTheSamePoints)
{
    // With a fixed seed, the noise frame, and with it the stored-block path, is the same on every
    // run.
    std::mt19937 random(5);
    std::vector<float> noise(size_t(kFramePoints) * 3);
    for (float& v : noise)
        v = float(random() % 100000) * 1e-4f - 5.0f; // rarely compresses: stored block
    const std::pair<const char*, std::vector<float>> frames[] = {
        {"flat", FlatFrame()}, {"synthetic", SyntheticFrame()}, {"noise", noise}};
    for (const auto& [label, frame] : frames)
        for (bool compressed : {false, true})
        {
            SCOPED_TRACE(std::string(label) + (compressed ? " v0.15" : " v0.10"));
            // The count starts stale, so the check below proves that the reader overwrote it.
            slot.pointCount = 17;
            ASSERT_TRUE(Load(WriteFile(compressed, frame, kFramePoints)));
            EXPECT_EQ(slot.pointCount, 307200u);
            EXPECT_EQ(slot.zeroPlaneDistance, 120u);
            EXPECT_EQ(slot.pixelSize, 0.2084);
            // The comparison is byte by byte, so each writer and reader pair must round-trip every
            // float exactly, not just closely.
            EXPECT_EQ(std::memcmp(slot.points.data(), frame.data(), frame.size() * 4), 0);
            EXPECT_NE(console.find("Loading BIN file: "), std::string::npos);
        }
    // The last pass was the noise frame in v0.15: the block is printed as restored whole.
    EXPECT_NE(console.find("_____len: 3686400\n_____len: 3686400\n"), std::string::npos) << console;
}

TEST_F(BinReader, ConsoleBlockAndGreyColours)
{
    ASSERT_TRUE(Load(WriteFile(false, FlatFrame(), kFramePoints)));
    // The whole console output is fixed: four blank lines, a rule of 98 dashes, then the loading
    // line with the path.
    EXPECT_EQ(console, "\n\n\n\n" + std::string(98, '-') +
                           "\nLoading BIN file: " + folder.File("pointCloud_0000.bin") + "\n");
    // Point 0 has depth -1, which gives grey 231, as in the shade table below.
    EXPECT_EQ(slot.colors[0], 231);
    EXPECT_EQ(slot.colors[3 * 3], 0); // no depth: black
    EXPECT_EQ(slot.colors[3 * 3 + 2], 0);
    // For the last point, 307199, the remainder 307199 % 7 is 4, so it has depth -1 and its green
    // channel is 231 too.
    EXPECT_EQ(slot.colors[3 * 307199 + 1], 231);

    // The shown depths darken with distance: -0.1 gives 254 and -10 gives 1. Zero, 1e30 and NaN
    // all give black.
    const std::pair<float, int> shades[] = {{0.0f, 0},    {-0.1f, 254}, {-0.5f, 244},
                                            {-1.0f, 231}, {-2.0f, 205}, {-4.0f, 154},
                                            {-10.0f, 1},  {1e30f, 0},   {NAN, 0}};
    for (const auto& [z, grey] : shades)
        EXPECT_EQ(cloudfiles::GreyOfDepth(z), grey) << z;
}

TEST_F(BinReader, EmptyAndMergeProgramFilesAreAccepted)
{
    // A file of zero points, with zero distance and zero pixel size, is still accepted.
    ASSERT_TRUE(Load(WriteFile(true, FlatFrame(), 0, 0, 0.0)));
    EXPECT_EQ(slot.pointCount, 0u);
    ASSERT_TRUE(Load(WriteFile(true, FlatFrame(), 1000, 0, 0.0)));
    EXPECT_EQ(slot.pointCount, 1000u);
    EXPECT_EQ(slot.zeroPlaneDistance, 0u);
    EXPECT_EQ(slot.pixelSize, 0.0);
    // In the flat frame, point 1000 would have depth -1, since 1000 % 7 is 6. A zero here shows
    // that the reader cleared what lies past the count.
    EXPECT_EQ(slot.points[3 * 1000 + 2], 0.0f); // past the count: cleared
    EXPECT_EQ(slot.colors[3 * 1000], 0);
}

TEST_F(BinReader, VersionOnlyFromTheExactHeaderText)
{
    // Ten points are enough, because only the header text matters here.
    const std::string good = WriteFile(false, FlatFrame(), 10);
    const std::string bytes = ReadBytes(good);
    // Each content is checked through both overloads, from a file and from memory, and the two
    // must agree.
    const std::pair<std::string, float> cases[] = {
        {bytes, 0.1f},
        {ReadBytes(WriteFile(true, FlatFrame(), 10)), 0.15f},
        {"halvid" + bytes.substr(6), 0.0f}, // letter case differs
        {bytes.substr(0, 38), 0.0f},        // shorter than the text
        {"Halvid Kinect DepthProbe BIN file v0.20" + bytes.substr(39), 0.0f},
        {"", 0.0f},
    };
    for (const auto& [content, version] : cases)
    {
        WriteBytes(folder.File("probe.bin"), content);
        EXPECT_EQ(GetBINversion(QString::fromStdString(folder.File("probe.bin"))), version)
            << content.substr(0, 39);
        EXPECT_EQ(GetBINversion(content.data(), content.size()), version);
    }
    // A file that does not exist gives version 0 rather than an error.
    EXPECT_EQ(GetBINversion(QString::fromStdString(folder.File("missing.bin"))), 0.0f);
}

// Bytes of a damaged file, built from a good one.
struct Damage
{
    // Shown through SCOPED_TRACE.
    const char* label;
    // Picks which good file, v0.15 or v0.10, the change starts from.
    bool compressed;
    std::function<std::string(std::string)> change;
    // The text expected after "Error, BIN file <name> ". An empty message checks only that an
    // error line names the file.
    const char* message;
};

void PutLe32(std::string& b, size_t at, uint32_t v)
{
    // The least significant byte comes first, so 307201 (0x4B001) is written as 01 B0 04 00.
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    b.replace(at, 4, bytes, 4);
}

TEST_F(BinReader, DamagedFilesLeaveTheSlotEmpty)
{
    const Damage cases[] = {
        {"v0.10 cut inside its points", false, [](std::string b) { return b.substr(0, b.size() - 1); },
         "ends before its 307200 points"},
        {"v0.10 cut inside its prefix", false, [](std::string b) { return b.substr(0, 50); },
         "ends inside its header"},
        {"v0.10 count above one frame", false,
         [](std::string b)
         {
             // The count is one point more than a full frame of 307200, as the expected message
             // shows.
             PutLe32(b, 39, 307201);
             return b;
         },
         "holds 307201 points, more than 307200"},
        {"v0.15 count above one frame", true,
         [](std::string b)
         {
             PutLe32(b, 39, 0xFFFFFFFF);
             return b;
         },
         "holds 4294967295 points, more than 307200"},
        {"v0.15 cut inside its block", true, [](std::string b) { return b.substr(0, b.size() - 100); },
         "ends before its point block"},
        {"v0.15 cut inside the block header", true, [](std::string b) { return b.substr(0, 64); },
         "ends before its point block"},
        {"v0.15 block restoring too much", true,
         [](std::string b)
         {
             // The restored size is one byte more than a full frame of 307200 × 3 floats × 4 bytes
             // = 3686400.
             PutLe32(b, 64, 3686401);
             return b;
         },
         "would restore 3686401 bytes, more than 3686400"},
        {"v0.15 block length beyond any block", true,
         [](std::string b)
         {
             PutLe32(b, 60, 0x7FFFFFFF);
             return b;
         },
         "holds a corrupt point block"},
        {"v0.15 not a block", true, [](std::string b) { return b.replace(59, 1, 1, char(0)); },
         "holds no valid point block"},
        {"v0.15 corrupt block body", true,
         [](std::string b) { return b.replace(68, 30000, 30000, char(0xFF)); },
         ""}, // garbled codes: refused as corrupt or as restoring the wrong length
        {"v0.15 block for fewer points", true,
         [](std::string b)
         {
             // The point block is left whole while the count drops by one, so the restored length
             // no longer matches 307199 × 12 bytes.
             PutLe32(b, 39, 307199);
             return b;
         },
         "restores 3686400 bytes for its 307199 points"},
    };
    const std::vector<float> frame = SyntheticFrame();
    const std::string v010 = ReadBytes(WriteFile(false, frame, kFramePoints));
    const std::string v015 = ReadBytes(WriteFile(true, frame, kFramePoints));
    for (const Damage& d : cases)
    {
        SCOPED_TRACE(d.label);
        const std::string bytes = d.change(d.compressed ? v015 : v010);
        const std::string file = folder.File("damaged.bin");
        WriteBytes(file, bytes);
        // A stale count and points of 1.0, so ExpectEmpty shows that the reader cleared the slot.
        slot.pointCount = 5;
        std::fill(slot.points.begin(), slot.points.end(), 1.0f);
        EXPECT_FALSE(Load(file));
        EXPECT_NE(console.find(std::string("Error, BIN file ") + file + " " + d.message), std::string::npos)
            << console;
        ExpectEmpty();

        // The reader over memory agrees.
        cloudSlot memorySlot;
        // The same damaged bytes go through the memory reader under the name "mem", which must
        // give the same message.
        testing::internal::CaptureStdout();
        const bool ok = d.compressed
                            ? cloudfiles::LoadBINCompressed(bytes.data(), bytes.size(), "mem", memorySlot)
                            : cloudfiles::LoadBIN(bytes.data(), bytes.size(), "mem", memorySlot);
        const std::string memoryConsole = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_NE(memoryConsole.find(std::string("Error, BIN file mem ") + d.message), std::string::npos);
        EXPECT_EQ(memorySlot.pointCount, 0u);
    }
}

// A smaller slot takes clouds up to its size and refuses larger ones, with the frame's messages.
TEST_F(BinReader, SmallerSlotTakesCloudsUpToItsSize)
{
    const std::vector<float> frame = SyntheticFrame();
    for (bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed ? "v0.15" : "v0.10");
        // The file holds only the first 20 points of the synthetic frame.
        const std::string bytes = ReadBytes(WriteFile(compressed, frame, 20));
        auto load = [&](cloudSlot& small)
        {
            testing::internal::CaptureStdout();
            const bool ok = compressed
                                ? cloudfiles::LoadBINCompressed(bytes.data(), bytes.size(), "mem", small)
                                : cloudfiles::LoadBIN(bytes.data(), bytes.size(), "mem", small);
            console = testing::internal::GetCapturedStdout();
            return ok;
        };
        // One slot has room for exactly 20 points and the other for 19: the file must fit the
        // first and be refused by the second.
        cloudSlot fits(20), tooSmall(19);
        ASSERT_TRUE(load(fits));
        EXPECT_EQ(fits.pointCount, 20u);
        // Twenty points of three 4-byte floats make 240 bytes.
        EXPECT_EQ(std::memcmp(fits.points.data(), frame.data(), 20 * 12), 0);
        EXPECT_FALSE(load(tooSmall));
        EXPECT_NE(console.find("Error, BIN file mem holds 20 points, more than 19, skipping it"),
                  std::string::npos)
            << console;
        EXPECT_EQ(tooSmall.pointCount, 0u);
    }
}

} // namespace
