// The compressor on inputs beyond the reference vectors: every size class and kind of content
// comes back unchanged, in the header form its length asks for.
#include "quicklz/quicklz.h"
#include "codecharness.h"
#include "vectorinputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Repeats one fixed sentence to any length, giving compressible text-like input.
Bytes textOf(size_t n)
{
    const std::string line = "the points of one frame, row by row; ";
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(line[i % line.size()]);
    return out;
}

Bytes prefixOf(Bytes all, size_t n)
{
    all.resize(n);
    return all;
}

// Checks the header form, the sizes the header reports, and the stored form's length, and that the
// block decodes back to the input.
void expectRoundTrip(const Bytes& input, const std::string& what)
{
    SCOPED_TRACE(what);
    const Bytes block = compressExact(input);
    // Inputs under 216 bytes get a 3-byte header and longer ones 9 bytes, so sizes 215, 216 and
    // 217 in the list straddle the switch.
    const size_t header = input.size() < 216 ? 3 : 9;
    ASSERT_GE(block.size(), header + 9);
    const char* h = reinterpret_cast<const char*>(block.data());
    EXPECT_EQ(qlz_size_header(h), header);
    EXPECT_EQ(qlz_size_compressed(h), block.size());
    EXPECT_EQ(qlz_size_decompressed(h), input.size());
    // When bit 0 of the flag byte is clear, the block holds the input uncompressed and is exactly
    // header plus input long.
    if ((block[0] & 1) == 0)
    {
        EXPECT_EQ(block.size(), header + input.size());
    }
    EXPECT_EQ(decodeExact(block, input.size()), input);
}

TEST(QuickLzRoundTrip, EverySizeClassAndContent)
{
    const Bytes random = makeRandom64k();
    const Bytes runs = makeRuns1m();
    const Bytes cloud = makePointCloud();
    const size_t sizes[] = {1,  2,  3,  4,  5,   6,   9,   10,   11,   12,   13,
                            20, 31, 32, 33, 215, 216, 217, 1000, 4099, 65536};
    for (size_t n : sizes)
    {
        expectRoundTrip(Bytes(n, 0), "zeros " + std::to_string(n));
        expectRoundTrip(prefixOf(random, n), "random " + std::to_string(n));
        expectRoundTrip(textOf(n), "text " + std::to_string(n));
        expectRoundTrip(prefixOf(runs, n), "runs " + std::to_string(n));
        // The cloud slice starts at a fixed offset into the point cloud and takes n bytes from
        // there.
        expectRoundTrip(Bytes(cloud.begin() + 640 * 12 * 5, cloud.begin() + 640 * 12 * 5 + n),
                        "cloud " + std::to_string(n));
    }
}

// A frame without any depth is all zero: the best case, and the one most files hold in part.
TEST(QuickLzRoundTrip, FrameWithoutDepth)
{
    const Bytes frame(3686400, 0);
    const Bytes block = compressExact(frame);
    EXPECT_LT(block.size(), frame.size() / 50);
    EXPECT_EQ(decodeExact(block, frame.size()), frame);
}

TEST(QuickLzRoundTrip, EmptyInputGivesNoBlockAndStatesAreReusable)
{
    auto state = std::make_unique<qlz_state_compress>();
    char destination[400];
    // Empty input yields no block at all: a length of 0.
    EXPECT_EQ(qlz_compress("", destination, 0, state.get()), 0u);

    const Bytes a = textOf(5000), b = prefixOf(makeRuns1m(), 5000);
    Bytes out(5400);
    qlz_compress(a.data(), reinterpret_cast<char*>(out.data()), a.size(), state.get());
    // The state first compresses a and then b; matching a fresh compressExact(b) shows that
    // nothing left from a changes b's block.
    out.resize(qlz_compress(b.data(), reinterpret_cast<char*>(out.data()), b.size(), state.get()));
    EXPECT_EQ(out, compressExact(b));
}

} // namespace
