// Maya PDC particle cache: the big-endian header record and attribute writers that both
// programs' PDC exporters use, and the whole-file writer. No state; any thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "formats/exportconsole.h"
#include "formats/outputtarget.h"

// Header record; held little-endian in memory, written big-endian.
struct pdcHeader
{
    char magic[4];
    int32_t version;
    int32_t byteOrder;
    int32_t extra1;
    int32_t extra2;
    int32_t particleCount;
    int32_t attributeCount;

    pdcHeader(int particleCount, int attributeCount);

    // Magic, then the six numbers as four big-endian bytes each (28 bytes).
    void Write(std::ostream& stream) const;
};

// nameLength (4 bytes), the first nameLength bytes of name (none when nameLength <= 0), type
// (4 bytes), big-endian.
void WritePDCAttributeHeader(std::ostream& stream, int nameLength, const char* name, int type);
// Three doubles, eight big-endian bytes each.
void WritePDCVector(std::ostream& stream, double x, double y, double z);
void WritePDCDouble(std::ostream& stream, double value);

namespace formats
{

constexpr int kPDCTypeDoubleArray = 3;
constexpr int kPDCTypeVectorArray = 5;

// Writes fileName (local 8-bit encoding): the header for pointCount particles and two
// attributes, "position" (type 5, the points widened to double) and "mass" (type 3, 1.0 each):
// 56 + 32 * pointCount bytes. Prints the done line, or the open/write failure line instead.
// Returns whether the file is whole.
bool ExportPDC(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const ExportConsole& console = {});

} // namespace formats
