/*
 * Writes BIN point-cloud files as a 59-byte prefix followed by the points. FillPrefix builds the
 * prefix: the 39 header bytes, then the count at offset 39, the zero-plane distance at 43 and the
 * pixel size's bits at 51, each little-endian. ExportBIN appends the raw positions (v0.10), and
 * ExportBINCompressed appends one QuickLZ block (v0.15). OutputFile opens, writes and prints, and
 * Finish returns whether the file is whole. BINHeaderVersion tells the two headers apart.
 */
#include "formats/binfile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/outputfile.h"
#include "quicklz/quicklz.h"

namespace formats
{
namespace
{

// Header text, count, zero-plane distance and pixel size, little-endian without gaps.
void FillPrefix(unsigned char (&prefix)[kBINPrefixLength], const char* text, int32_t pointCount,
                uint64_t zeroPlaneDistance, double pixelSize)
{
    static_assert(sizeof(double) == 8, "pixel size is an IEEE 754 double");
    std::memcpy(prefix, text, kBINHeaderLength);
    const uint32_t count = uint32_t(pointCount);
    uint64_t sizeBits;
    // Copying the double's bits into an integer lets the shifts below lay it out little-endian
    // whatever the host's byte order.
    std::memcpy(&sizeBits, &pixelSize, 8);
    // Byte i holds bits 8i to 8i+7, so 307200 points (0x0004B000) become the bytes 00 B0 04 00 at
    // offsets 39 to 42.
    for (int i = 0; i < 4; ++i)
        prefix[39 + i] = (unsigned char)(count >> (8 * i));
    for (int i = 0; i < 8; ++i)
    {
        prefix[43 + i] = (unsigned char)(zeroPlaneDistance >> (8 * i));
        prefix[51 + i] = (unsigned char)(sizeBits >> (8 * i));
    }
}

size_t PointBytes(int32_t pointCount)
{
    // Each point is three floats, 12 bytes: 307200 points give 3686400 bytes. A count of zero or
    // below writes no point bytes.
    return pointCount > 0 ? size_t(pointCount) * 12 : 0;
}

} // namespace

BINVersion BINHeaderVersion(const void* data, size_t size)
{
    // Null data or fewer than 39 bytes cannot hold either header.
    if (!data || size < kBINHeaderLength)
        return BINVersion::None;
    if (std::memcmp(data, kBINHeaderV010, kBINHeaderLength) == 0)
        return BINVersion::V010;
    if (std::memcmp(data, kBINHeaderV015, kBINHeaderLength) == 0)
        return BINVersion::V015;
    return BINVersion::None;
}

bool ExportBIN(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               uint64_t zeroPlaneDistance, double pixelSize, const ExportConsole& console)
{
    OutputFile out(fileName, console, kBINDoneLine);
    if (!out.Open())
        return false;
    unsigned char prefix[kBINPrefixLength];
    FillPrefix(prefix, kBINHeaderV010, pointCount, zeroPlaneDistance, pixelSize);
    out.Write(prefix, sizeof prefix);
    out.Write(positions, PointBytes(pointCount));
    return out.Finish();
}

bool ExportBINCompressed(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
                         uint64_t zeroPlaneDistance, double pixelSize, const ExportConsole& console)
{
    OutputFile out(fileName, console, kBINDoneLine);
    if (!out.Open())
        return false;
    unsigned char prefix[kBINPrefixLength];
    FillPrefix(prefix, kBINHeaderV015, pointCount, zeroPlaneDistance, pixelSize);
    out.Write(prefix, sizeof prefix);

    const size_t size = PointBytes(pointCount);
    // With no points, nothing follows the prefix and QuickLZ is not called.
    if (size > 0)
    {
        // Room for a block stored uncompressed, header included.
        std::vector<char> block(size + 400);
        // On the heap rather than the stack, because the QuickLZ compression state holds its hash
        // table.
        auto state = std::make_unique<qlz_state_compress>();
        const size_t length = qlz_compress(positions, block.data(), size, state.get());
        // A length of 0 means no block was made; it goes to out.Fail as EFBIG, so Finish does not
        // report the file whole.
        if (length == 0)
            out.Fail(EFBIG);
        out.Write(block.data(), length);
    }
    return out.Finish();
}

} // namespace formats
