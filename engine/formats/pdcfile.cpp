/*
 * Builds a Maya PDC particle cache wholly in memory. An ostream over VectorBuf collects the
 * header, the position attribute and the mass attribute in that order. The bytes then reach
 * OutputFile in one Write followed by Finish. The byte helpers shift values out most significant
 * byte first, so the file is big-endian whatever the host's byte order.
 */
#include "formats/pdcfile.h"

#include <cstring>
#include <vector>

#include "formats/outputfile.h"

namespace
{

// 0x01020304 becomes the bytes 01 02 03 04.
void PutBigEndian32(char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (24 - 8 * i));
}

void PutBigEndian64(char* out, double value)
{
    uint64_t bits;
    // memcpy takes the double's bit pattern without breaking aliasing rules; its bytes then go out
    // most significant first, as in the 32-bit form.
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        out[i] = char(bits >> (56 - 8 * i));
}

void WriteInt(std::ostream& stream, int32_t value)
{
    char bytes[4];
    // The unsigned conversion is modular: -1 is written as FF FF FF FF.
    PutBigEndian32(bytes, uint32_t(value));
    stream.write(bytes, 4);
}

} // namespace

pdcHeader::pdcHeader(int particleCount, int attributeCount)
    : magic{'P', 'D', 'C', ' '}, version(1), byteOrder(1), extra1(0), extra2(0), particleCount(particleCount),
      attributeCount(attributeCount)
{
}

void pdcHeader::Write(std::ostream& stream) const
{
    for (char c : magic)
        stream.put(c);
    WriteInt(stream, version);
    WriteInt(stream, byteOrder);
    WriteInt(stream, extra1);
    WriteInt(stream, extra2);
    WriteInt(stream, particleCount);
    WriteInt(stream, attributeCount);
}

void WritePDCAttributeHeader(std::ostream& stream, int nameLength, const char* name, int type)
{
    WriteInt(stream, nameLength);
    for (int i = 0; i < nameLength; ++i)
        stream.put(name[i]);
    WriteInt(stream, type);
}

void WritePDCVector(std::ostream& stream, double x, double y, double z)
{
    char bytes[24];
    PutBigEndian64(bytes, x);
    PutBigEndian64(bytes + 8, y);
    PutBigEndian64(bytes + 16, z);
    stream.write(bytes, 24);
}

void WritePDCDouble(std::ostream& stream, double value)
{
    char bytes[8];
    PutBigEndian64(bytes, value);
    stream.write(bytes, 8);
}

namespace formats
{
namespace
{

// An ostream over a byte vector, so the same writer helpers fill the whole file in memory and
// the file gets one checked write.
class VectorBuf : public std::streambuf
{
  public:
    explicit VectorBuf(std::vector<char>& bytes) : bytes(bytes) {}

  protected:
    // No put area is ever set, so each single character lands here; eof is not stored, and not_eof
    // keeps it from reading as a failure.
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof())
            bytes.push_back(char(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        bytes.insert(bytes.end(), s, s + n);
        return n;
    }

  private:
    std::vector<char>& bytes;
};

} // namespace

bool ExportPDC(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const ExportConsole& console)
{
    OutputFile out(fileName, console, kPDCDoneLine);
    if (!out.Open())
        return false;
    const size_t count = pointCount > 0 ? size_t(pointCount) : 0;
    std::vector<char> bytes;
    // The header takes 28 bytes, the position attribute header 4 + 8 + 4 and the mass attribute
    // header 4 + 4 + 4, giving 56. Each point adds a 24-byte vector and an 8-byte mass, so 1000
    // points take 32056 bytes.
    bytes.reserve(56 + 32 * count);
    VectorBuf buffer(bytes);
    std::ostream stream(&buffer);

    pdcHeader(pointCount, 2).Write(stream);
    WritePDCAttributeHeader(stream, 8, "position", kPDCTypeVectorArray);
    for (size_t i = 0; i < count; ++i)
        WritePDCVector(stream, positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    WritePDCAttributeHeader(stream, 4, "mass", kPDCTypeDoubleArray);
    for (size_t i = 0; i < count; ++i)
        WritePDCDouble(stream, 1.0);

    out.Write(bytes.data(), bytes.size());
    return out.Finish();
}

} // namespace formats
