// The bounded decoder on damaged and hostile blocks: every case must yield 0 (or, where the
// damage cannot be seen, the right bytes) without touching memory outside the given buffers.
#include "quicklz/quicklz.h"
#include "codecharness.h"
#include "vectorinputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

struct Sample
{
    std::string name;
    Bytes input;
    Bytes block;
};

// Small reference blocks of every kind, plus a mixed piece with long and short matches.
std::vector<Sample> samples()
{
    std::vector<Sample> all;
    for (const char* name : {"c_ten", "d_pattern7", "x_pos0", "x_random300", "x_text11", "x_text216"})
        all.push_back({name, vectorInput(name), readFile(vectorPath(std::string(name) + ".qlz"))});
    all.push_back(
        {"alt_ptr32/x_text216", vectorInput("x_text216"), readFile(vectorPath("alt_ptr32/x_text216.qlz"))});
    Bytes mixed = makeRuns1m();
    mixed.resize(3000);
    all.push_back({"runs3000", mixed, compressExact(mixed)});
    return all;
}

void putLength(Bytes& block, size_t offsetShort, size_t offsetLong, size_t value)
{
    if (block[0] & 2)
    {
        const uint32_t v = static_cast<uint32_t>(value);
        std::memcpy(&block[offsetLong], &v, 4);
    }
    else
    {
        block[offsetShort] = static_cast<unsigned char>(value);
    }
}
void putTotal(Bytes& block, size_t total)
{
    putLength(block, 1, 1, total);
}
void putSize(Bytes& block, size_t n)
{
    putLength(block, 2, 5, n);
}

TEST(QuickLzCorrupt, TruncatedBlocksAreRefused)
{
    for (const Sample& s : samples())
    {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.block.empty());
        const size_t header = qlz_size_header(reinterpret_cast<const char*>(s.block.data()));
        for (size_t k = 0; k < s.block.size(); ++k)
        {
            // Header intact: it claims more than there is.
            EXPECT_EQ(decodeExact(s.block, k, s.input.size()), 0u) << k;
            // Header rewritten to the cut length: the decoder runs out inside the body.
            if (k > header)
            {
                Bytes cut = s.block;
                putTotal(cut, k);
                EXPECT_EQ(decodeExact(cut, k, s.input.size()), 0u) << k;
            }
        }
    }
}

// The padding of a tiny block is not content: cutting it is harmless, cutting the byte is not.
TEST(QuickLzCorrupt, TinyBlockPaddingIsIgnored)
{
    for (const char* relative : {"b_one.qlz", "alt_padding/b_one.qlz"})
    {
        Bytes block = readFile(vectorPath(relative));
        ASSERT_EQ(block.size(), 12u);
        Bytes out;
        for (size_t body = 5; body <= 9; ++body)
        {
            putTotal(block, 3 + body);
            EXPECT_EQ(decodeExact(block, 3 + body, 1, &out), 1u) << relative << body;
            EXPECT_EQ(out, Bytes{'A'});
        }
        putTotal(block, 3 + 4);
        EXPECT_EQ(decodeExact(block, 3 + 4, 1), 0u) << relative;
    }
}

TEST(QuickLzCorrupt, DamagedBytesNeverEscapeTheBuffers)
{
    for (const Sample& s : samples())
    {
        SCOPED_TRACE(s.name);
        const size_t header = qlz_size_header(reinterpret_cast<const char*>(s.block.data()));
        for (size_t at = 0; at < s.block.size(); ++at)
        {
            for (unsigned char mask : {0x01, 0x08, 0x40, 0xFF})
            {
                Bytes damaged = s.block;
                damaged[at] ^= mask;
                const size_t n = decodeExact(damaged, damaged.size(), s.input.size());
                const size_t claimed = qlz_size_decompressed(reinterpret_cast<const char*>(damaged.data()));
                EXPECT_TRUE(n == 0 || n == claimed) << at;
                // Past the header the block is still self-consistent enough for the unbounded call.
                if (at >= header)
                {
                    Bytes out(s.input.size());
                    qlz_state_decompress state;
                    const size_t m =
                        qlz_decompress(reinterpret_cast<const char*>(damaged.data()), out.data(), &state);
                    EXPECT_EQ(m, n) << at;
                }
            }
        }
    }
}

TEST(QuickLzCorrupt, OnlyLevelOneFlagBytesAreAccepted)
{
    Bytes block = readFile(vectorPath("d_pattern7.qlz"));
    Bytes out(5000);
    for (int flags = 0; flags < 256; ++flags)
    {
        block[0] = static_cast<unsigned char>(flags);
        const char* source = reinterpret_cast<const char*>(block.data());
        qlz_state_decompress state;
        if (flags == 0x47)
        {
            EXPECT_EQ(qlz_decompress_bounded(source, block.size(), out.data(), out.size(), &state), 5000u);
            continue;
        }
        if (flags >= 0x44 && flags <= 0x46)
            continue; // the other level-1 forms do not describe this body
        EXPECT_EQ(qlz_size_header(source), 0u) << flags;
        EXPECT_EQ(qlz_decompress_bounded(source, block.size(), out.data(), out.size(), &state), 0u) << flags;
        EXPECT_EQ(qlz_decompress(source, out.data(), &state), 0u) << flags;
    }
}

TEST(QuickLzCorrupt, LyingHeaderLengthsAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(Bytes&, size_t n, size_t total)> mutate;
        long sourceExtra;   // bytes given beyond the original block
        long capacityExtra; // destination bytes beyond the true length
    };
    const Case cases[] = {
        {"size one more", [](Bytes& b, size_t n, size_t) { putSize(b, n + 1); }, 0, 1},
        {"size one less", [](Bytes& b, size_t n, size_t) { putSize(b, n - 1); }, 0, 0},
        {"size zero", [](Bytes& b, size_t, size_t) { putSize(b, 0); }, 0, 0},
        {"size beyond the destination", [](Bytes& b, size_t, size_t) { putSize(b, 0xFFFFFFFFu); }, 0, 0},
        {"destination one short", [](Bytes&, size_t, size_t) {}, 0, -1},
        {"total beyond the source", [](Bytes& b, size_t, size_t t) { putTotal(b, t + 1); }, 0, 0},
        {"total one more, byte present", [](Bytes& b, size_t, size_t t) { putTotal(b, t + 1); }, 1, 0},
        {"total one less", [](Bytes& b, size_t, size_t t) { putTotal(b, t - 1); }, 0, 0},
        {"total inside the header", [](Bytes& b, size_t, size_t) { putTotal(b, 2); }, 0, 0},
    };
    for (const char* name : {"d_pattern7", "x_text11", "x_random300", "x_text215"})
    {
        const Bytes input = vectorInput(name);
        const Bytes original = readFile(vectorPath(std::string(name) + ".qlz"));
        for (const Case& c : cases)
        {
            Bytes block = original;
            block.resize(block.size() + static_cast<size_t>(c.sourceExtra), 0);
            c.mutate(block, input.size(), original.size());
            const size_t capacity = input.size() + static_cast<size_t>(c.capacityExtra);
            EXPECT_EQ(decodeExact(block, block.size(), capacity), 0u) << name << ": " << c.what;
        }
        EXPECT_EQ(decodeExact(original, input.size()), input) << name;
    }
}

// The unbounded decoder trusts a block's own total, so it may read no further than that: a
// long-header block whose total says fewer than its nine header bytes is refused after reading
// the total. The block ends at a page that cannot be read, so any byte beyond it faults.
TEST(QuickLzCorrupt, UnboundedDecoderRefusesATotalInsideTheLongHeader)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    char* pages = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    for (uint32_t total : {0u, 1u, 5u, 8u})
    {
        // The flag byte and the total field; the size field would follow at bytes 5 to 8.
        char* block = pages + page - 5;
        block[0] = char(0x47);
        std::memcpy(block + 1, &total, 4);
        std::vector<char> out(64);
        auto state = std::make_unique<qlz_state_decompress>();
        EXPECT_EQ(qlz_decompress(block, out.data(), state.get()), 0u) << total;
    }
    munmap(pages, 2 * page);
}

uint32_t bucketOf(const char* three)
{
    const uint32_t v =
        uint8_t(three[0]) | uint32_t(uint8_t(three[1])) << 8 | uint32_t(uint8_t(three[2])) << 16;
    return (v ^ (v >> 12)) & 0xFFF;
}

// A short-header block: control word, then the tokens; one word holds every token here.
Bytes handMade(uint32_t cword, const Bytes& tokens, size_t n)
{
    Bytes block = {0x45, 0, static_cast<unsigned char>(n)};
    for (int k = 0; k < 4; ++k)
        block.push_back(static_cast<unsigned char>(cword >> (8 * k)));
    block.insert(block.end(), tokens.begin(), tokens.end());
    block[1] = static_cast<unsigned char>(block.size());
    return block;
}

struct AbcBlock
{
    uint32_t bucket;
    int nibble;          // 0: long form
    int longLength = -1; // the length byte of the long form
    uint32_t cword = 0x80000008u;
    std::string literals = "defghijklmnopq";
    size_t n = 20;
};

// Literals "abc", a match on a bucket, then more literals.
Bytes handMade(const AbcBlock& b)
{
    Bytes tokens = {'a', 'b', 'c', static_cast<unsigned char>(b.bucket << 4 | b.nibble),
                    static_cast<unsigned char>(b.bucket >> 4)};
    if (b.longLength >= 0)
        tokens.push_back(static_cast<unsigned char>(b.longLength));
    tokens.insert(tokens.end(), b.literals.begin(), b.literals.end());
    return handMade(b.cword, tokens, b.n);
}

TEST(QuickLzCorrupt, MatchesNeedAFilledBucketAndALegalLength)
{
    const uint32_t abc = bucketOf("abc");
    const std::string expected = "abcabcdefghijklmnopq";
    EXPECT_EQ(decodeExact(handMade({abc, 1}), 20), Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(decodeExact(handMade({abc, 0, 3}), 20), Bytes(expected.begin(), expected.end()));
    // Longest legal match here: it ends at n - 4.
    EXPECT_EQ(decodeExact(handMade({abc, 11, -1, 0x80000008u, "defg"}), 20).size(), 20u);

    const struct
    {
        const char* what;
        AbcBlock block;
    } refused[] = {
        {"bucket never filled", {bucketOf("zzz"), 1}},
        {"match before any literal", {abc, 1, -1, 0x80000001u}},
        {"control word without sentinel", {abc, 1, -1, 0x00000008u}},
        {"long length 0", {abc, 0, 0, 0x80000008u, "defghijklmnopqrst"}},
        {"long length 1", {abc, 0, 1, 0x80000008u, "defghijklmnopqrs"}},
        {"long length 2", {abc, 0, 2, 0x80000008u, "defghijklmnopqr"}},
        {"match ending after n - 4", {abc, 12, -1, 0x80000008u, "def"}},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(decodeExact(handMade(c.block), c.block.n).empty()) << c.what;
}

// The decoder's table outlives a block, but what an earlier block entered is no source.
TEST(QuickLzCorrupt, BucketsOfAnEarlierBlockAreNoSource)
{
    const Bytes first = handMade(AbcBlock{bucketOf("abc"), 1});
    Bytes second = {0x45,
                    0,
                    20,
                    0x01,
                    0,
                    0,
                    0x80,
                    static_cast<unsigned char>(bucketOf("abc") << 4 | 1),
                    static_cast<unsigned char>(bucketOf("abc") >> 4)};
    for (int k = 0; k < 17; ++k)
        second.push_back('x');
    second[1] = static_cast<unsigned char>(second.size());

    qlz_state_decompress state;
    unsigned char out[20];
    ASSERT_EQ(
        qlz_decompress_bounded(reinterpret_cast<const char*>(first.data()), first.size(), out, 20, &state),
        20u);
    EXPECT_EQ(
        qlz_decompress_bounded(reinterpret_cast<const char*>(second.data()), second.size(), out, 20, &state),
        0u);
}

} // namespace
