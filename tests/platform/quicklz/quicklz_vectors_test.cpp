// The codec against the reference library's blocks: inputs rebuilt or read and checked by
// digest, every block decodes to its input, and our blocks are byte-identical to the library's.
#include "quicklz/quicklz.h"
#include "sha256.h"
#include "codecharness.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each name has a .raw input and a .qlz block, both listed by digest.
const char* const kNames[] = {"b_one",        "c_ten",     "d_pattern7", "e_random64k",
                              "f_pointcloud", "g_runs1m",  "x_pos0",     "x_random300",
                              "x_text11",     "x_text215", "x_text216"};
// The one block too large to store is read from the shared vectors beside the checkout, if there.
bool blockStored(const std::string& name)
{
    // Only f_pointcloud has no block stored with the tests; referenceBlock looks for it in the
    // shared vectors instead, and the tests treat an empty result as absent.
    return name != "f_pointcloud";
}
Bytes referenceBlock(const std::string& name)
{
    if (blockStored(name))
        return readFile(vectorPath(name + ".qlz"));
    return readFile(std::string(DC_SOURCE_DIR) + "/../shared/quicklz/vectors/" + name + ".qlz");
}

class QuickLzVector : public testing::TestWithParam<const char*>
{
  protected:
    // The input's digest is checked before anything else. A stored block must be present and match
    // its digest; the unstored one is checked only when it was found.
    void SetUp() override
    {
        name = GetParam();
        input = vectorInput(name);
        ASSERT_FALSE(input.empty()) << name;
        ASSERT_EQ(sha256Hex(input.data(), input.size()), listedDigest(name + ".raw")) << name;
        block = referenceBlock(name);
        if (blockStored(name))
        {
            ASSERT_FALSE(block.empty()) << name;
        }
        if (!block.empty())
        {
            ASSERT_EQ(sha256Hex(block.data(), block.size()), listedDigest(name + ".qlz")) << name;
        }
    }

    std::string name;
    Bytes input;
    Bytes block;
};

TEST_P(QuickLzVector, CompressesByteIdenticallyAndDecodesBack)
{
    const Bytes ours = compressExact(input);
    ASSERT_FALSE(ours.empty());
    // Our own output is compared with the listed digest even when the reference block is absent,
    // so f_pointcloud's block is still checked.
    EXPECT_EQ(sha256Hex(ours.data(), ours.size()), listedDigest(name + ".qlz"));
    if (!block.empty())
    {
        EXPECT_TRUE(ours == block);
    }

    const char* header = reinterpret_cast<const char*>(ours.data());
    EXPECT_EQ(qlz_size_compressed(header), ours.size());
    EXPECT_EQ(qlz_size_decompressed(header), input.size());
    EXPECT_EQ(qlz_size_header(header), input.size() < 216 ? 3u : 9u);
    EXPECT_TRUE(decodeExact(ours, input.size()) == input);
}

TEST_P(QuickLzVector, ReferenceBlockDecodesWithBothDecoders)
{
    // The skip applies only to the unstored block, whose content is already covered by the digest
    // check on our output.
    if (block.empty())
        GTEST_SKIP() << "reference block absent; its digest is checked against our identical output";
    EXPECT_TRUE(decodeExact(block, input.size()) == input);

    // The unbounded decoder gets exactly input.size() bytes, so any write past the expected length
    // lands outside the vector.
    Bytes out(input.size());
    qlz_state_decompress state;
    EXPECT_EQ(qlz_decompress(reinterpret_cast<const char*>(block.data()), out.data(), &state), input.size());
    EXPECT_TRUE(out == input);
}

// Each instance is named after its vector, so a failure names the input directly.
INSTANTIATE_TEST_SUITE_P(Vectors, QuickLzVector, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

// Blocks of the 32-bit library (position 0 may be a match source) and one with non-zero padding.
TEST(QuickLzVectors, AlternativeBlocksDecode)
{
    const char* const alternatives[] = {"alt_ptr32/d_pattern7", "alt_ptr32/g_runs1m",  "alt_ptr32/x_pos0",
                                        "alt_ptr32/x_text215",  "alt_ptr32/x_text216", "alt_padding/b_one"};
    for (const std::string relative : alternatives)
    {
        SCOPED_TRACE(relative);
        const Bytes block = readFile(vectorPath(relative + ".qlz"));
        ASSERT_EQ(sha256Hex(block.data(), block.size()), listedDigest(relative + ".qlz"));
        // The input is looked up under the name after the slash, which matches the base vector.
        const Bytes input = vectorInput(relative.substr(relative.find('/') + 1));
        EXPECT_TRUE(decodeExact(block, input.size()) == input);
        // Each alternative block decodes correctly but differs from what our compressor produces
        // for the same input.
        EXPECT_FALSE(compressExact(input) == block);
    }
}

} // namespace
