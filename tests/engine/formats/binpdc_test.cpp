// BIN and PDC files byte for byte against their layouts.
#include <cstring>

#include "formats/binfile.h"
#include "formats/pdcfile.h"
#include "formatstestutil.h"
#include "quicklz/quicklz.h"

namespace
{

// Reads the four bytes at offset at as one little-endian unsigned value. The loop starts at the
// highest byte and shifts each lower one in, so bytes 00 B0 04 00 give 0x0004B000, which is
// 307200. There is no bounds check, so at + 4 must not pass the end of b.
uint32_t Le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

// The same as Le32 for eight bytes, used for the 64-bit fields and for the raw bit pattern of a
// double.
uint64_t Le64(const std::string& b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

// Builds a byte string from ints so that expected layouts, zero bytes included, can be written
// out; each value is cut to a char.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Undoes a v0.15 file: it skips the fixed prefix and sizes the buffer from the raw size in the
// block header, so 3686400 bytes give 921600 floats. It then checks that decompression fills
// exactly that many bytes.
std::vector<float> Restore(const std::string& file)
{
    const char* block = file.data() + formats::kBINPrefixLength;
    const size_t size = file.size() - formats::kBINPrefixLength;
    std::vector<float> points(qlz_size_decompressed(block) / 4);
    qlz_state_decompress state;
    EXPECT_EQ(qlz_decompress_bounded(block, size, points.data(), points.size() * 4, &state),
              points.size() * 4);
    return points;
}

class BinWriter : public ::testing::Test
{
  protected:
    // Writes quietly and returns the file's bytes.
    std::string Write(bool compressed, const std::vector<float>& points, int count, uint64_t zpd = 120,
                      double pixelSize = 0.2084)
    {
        // Every call writes the same name in the folder, so a second Write in one test goes to the
        // same file.
        const std::string file = folder.File("pointCloud_0000.bin");
        // Standard output is captured around the export so that its done message can be checked
        // afterwards.
        testing::internal::CaptureStdout();
        const bool whole = compressed
                               ? formats::ExportBINCompressed(file, points.data(), count, zpd, pixelSize)
                               : formats::ExportBIN(file, points.data(), count, zpd, pixelSize);
        console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(whole);
        return ReadBytes(file);
    }
    TempFolder folder;
    std::string console;
};

TEST_F(BinWriter, V010FullFrameLayout)
{
    const std::vector<float> frame = SyntheticFrame();
    const std::string b = Write(false, frame, kFramePoints, 120, 0.2084);
    // A 59-byte prefix, then the raw points at three 4-byte floats each: 59 + 12 × 307200.
    ASSERT_EQ(b.size(), 59u + 12u * 307200u);
    EXPECT_EQ(b.substr(0, 39), "Halvid Kinect DepthProbe BIN file v0.10");
    // The four bytes after the 39-character magic hold the point count little-endian, as Le32
    // reads it in the v0.15 test.
    EXPECT_EQ(b.substr(39, 4), Bytes({0x00, 0xB0, 0x04, 0x00}));
    EXPECT_EQ(Le64(b, 43), 120u);
    double pixelSize;
    // The pixel size is stored as the raw bits of a double, so it is compared exactly once the
    // bits are copied back.
    const uint64_t bits = Le64(b, 51);
    std::memcpy(&pixelSize, &bits, 8);
    EXPECT_EQ(pixelSize, 0.2084);
    EXPECT_EQ(std::memcmp(b.data() + 59, frame.data(), frame.size() * 4), 0);
    char expected[256];
    std::snprintf(expected, sizeof expected, "Exporting .bin file \"%s\" done (took ",
                  folder.File("pointCloud_0000.bin").c_str());
    // rfind at position 0 checks that the console starts with this text; the time after "took "
    // varies from run to run.
    EXPECT_EQ(console.rfind(expected, 0), 0u) << console;
}

TEST_F(BinWriter, V015BlocksRestoreThePoints)
{
    // The seed is fixed. Random 32-bit patterns reinterpreted as floats include NaNs and
    // infinities and barely compress, which forces the stored form.
    std::mt19937 random(3);
    std::vector<float> noise(size_t(kFramePoints) * 3);
    for (float& v : noise)
    {
        const uint32_t r = uint32_t(random());
        std::memcpy(&v, &r, 4);
    }
    struct Case
    {
        const char* label;
        std::vector<float> points;
        int flags;
        size_t maxBlock;
    };
    // The flag byte differs only in its lowest bit between the compressed and the stored case.
    // maxBlock bounds the block: at most the raw 3686400 bytes when compressed, far smaller for
    // all zeros, and raw plus the 9-byte header when stored.
    const Case cases[] = {
        {"depth frame, compressed", SyntheticFrame(), 0x47, 3686400},
        {"no depth anywhere", std::vector<float>(size_t(kFramePoints) * 3, 0.0f), 0x47, 100000},
        {"incompressible, stored", noise, 0x46, 9 + 3686400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string b = Write(true, c.points, kFramePoints, 0, 0.0);
        ASSERT_GT(b.size(), 59u + 9u);
        EXPECT_EQ(b.substr(0, 39), "Halvid Kinect DepthProbe BIN file v0.15");
        EXPECT_EQ(Le32(b, 39), 307200u);
        EXPECT_EQ(Le64(b, 43), 0u);
        EXPECT_EQ(Le64(b, 51), 0u);
        EXPECT_EQ(uint8_t(b[59]), c.flags);
        // The block header after the prefix holds the flags, then the whole block's size (the rest
        // of the file), then the raw size 12 × 307200.
        EXPECT_EQ(Le32(b, 60), b.size() - 59);
        EXPECT_EQ(Le32(b, 64), 3686400u);
        EXPECT_LE(b.size() - 59, c.maxBlock);
        const std::vector<float> restored = Restore(b);
        ASSERT_EQ(restored.size(), c.points.size());
        EXPECT_EQ(std::memcmp(restored.data(), c.points.data(), restored.size() * 4), 0); // NaNs included
    }
}

TEST_F(BinWriter, EmptyV015EndsAfterItsPrefix)
{
    const std::vector<float> none(3, 1.0f);
    // With no points only the prefix is written, with a zero count and no block header; the plain
    // writer also gives 59 bytes.
    const std::string b = Write(true, none, 0);
    ASSERT_EQ(b.size(), 59u);
    EXPECT_EQ(Le32(b, 39), 0u);
    EXPECT_EQ(Write(false, none, 0).size(), 59u);
}

TEST(PdcWriter, FileLayout)
{
    TempFolder folder;
    const std::vector<float> frame = SyntheticFrame();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(formats::ExportPDC(folder.File("particleShape1.0000.pdc"), frame.data(), kFramePoints));
    // A count of zero still writes the full file header and both attribute headers.
    ASSERT_TRUE(formats::ExportPDC(folder.File("empty.pdc"), frame.data(), 0));
    const std::string console = testing::internal::GetCapturedStdout();
    // The second file's message comes after this one, so find is used here instead of a prefix
    // check.
    EXPECT_NE(
        console.find("Exporting .pdc file \"" + folder.File("particleShape1.0000.pdc") + "\" done (took "),
        std::string::npos);

    // All fields are big-endian: a 20-byte file header, then, after the count, each attribute
    // gives a name length, the name and a type number.
    const std::string header = Bytes({'P', 'D', 'C', ' ', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string position =
        Bytes({0, 0, 0, 2, 0, 0, 0, 8, 'p', 'o', 's', 'i', 't', 'i', 'o', 'n', 0, 0, 0, 5});
    const std::string mass = Bytes({0, 0, 0, 4, 'm', 'a', 's', 's', 0, 0, 0, 3});
    EXPECT_EQ(ReadBytes(folder.File("empty.pdc")), header + Bytes({0, 0, 0, 0}) + position + mass);

    const std::string b = ReadBytes(folder.File("particleShape1.0000.pdc"));
    const size_t n = kFramePoints;
    // 20 bytes of header, 4 of count, 20 of position header, 24 per point (three doubles), 12 of
    // mass header and 8 per point for mass: 56 + 32n.
    ASSERT_EQ(b.size(), 56 + 32 * n);
    EXPECT_EQ(b.substr(0, 20), header);
    EXPECT_EQ(b.substr(20, 4), Bytes({0x00, 0x04, 0xB0, 0x00}));
    EXPECT_EQ(b.substr(24, 20), position);
    EXPECT_EQ(b.substr(44 + 24 * n, 12), mass);
    // Every 997th point is checked. Each coordinate is a big-endian double, most significant byte
    // first, and must equal the float widened to double.
    for (size_t i = 0; i < n; i += 997)
        for (int k = 0; k < 3; ++k)
        {
            uint64_t bits = 0;
            for (int j = 0; j < 8; ++j)
                bits = (bits << 8) | uint8_t(b[44 + 24 * i + 8 * k + j]);
            double value;
            std::memcpy(&value, &bits, 8);
            ASSERT_EQ(value, double(frame[3 * i + k])) << i;
        }
    // Every 1231st mass value must be the big-endian double 1.0, the same bytes WritePDCDouble
    // gives for 1.0 in the next test.
    for (size_t i = 0; i < n; i += 1231)
        ASSERT_EQ(b.substr(56 + 24 * n + 8 * i, 8), Bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(PdcWriter, HelpersWriteBigEndian)
{
    std::ostringstream out;
    WritePDCVector(out, 1.0, -2.0, 0.5);
    WritePDCDouble(out, 1.0);
    // The attribute header writes its length, that many name characters and the type. A length of
    // 0 therefore leaves out the name, and only 0 0 0 0 and 0 0 0 3 follow the four doubles.
    WritePDCAttributeHeader(out, 0, "ignored", 3);
    EXPECT_EQ(out.str(),
              Bytes({0x3F, 0xF0, 0, 0, 0,    0,    0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xE0, 0, 0,
                     0,    0,    0, 0, 0x3F, 0xF0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 3}));
}

} // namespace
