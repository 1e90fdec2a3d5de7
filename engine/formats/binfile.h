// BIN point-cloud file, v0.10 (raw points) and v0.15 (one QuickLZ block): layout constants and
// the two writers. Plain functions, called on the exporter thread of either program; they keep
// no state, so any thread may call them for different files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/exportconsole.h"
#include "formats/outputtarget.h"

namespace formats
{

constexpr const char* kBINHeaderV010 = "Halvid Kinect DepthProbe BIN file v0.10";
constexpr const char* kBINHeaderV015 = "Halvid Kinect DepthProbe BIN file v0.15";
constexpr size_t kBINHeaderLength = 39; // no terminator in the file
constexpr size_t kBINPrefixLength = 59; // header text, count, zero-plane distance, pixel size
constexpr uint32_t kBINMaxPoints = 307200;
constexpr size_t kBINMaxPointBytes = size_t(kBINMaxPoints) * 12;

enum class BINVersion
{
    None,
    V010,
    V015
};

// Version named by the first 39 bytes of a file (compared byte for byte, case-sensitively);
// None when size is below 39 or neither text matches.
BINVersion BINHeaderVersion(const void* data, size_t size);

// Writes fileName (local 8-bit encoding) as v0.10: the 59-byte prefix and pointCount * 12 bytes
// of positions. Prints the done line, or the open/write failure line instead.
// Returns whether the file is whole.
bool ExportBIN(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               uint64_t zeroPlaneDistance, double pixelSize, const ExportConsole& console = {});

// The same prefix with the v0.15 text, then one QuickLZ level-1 block of the pointCount * 12
// point bytes (nothing after the prefix when pointCount is 0).
bool ExportBINCompressed(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
                         uint64_t zeroPlaneDistance, double pixelSize, const ExportConsole& console = {});

} // namespace formats
