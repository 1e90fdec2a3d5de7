// ASCII Stanford PLY point-cloud file. A plain function called on the exporter thread; it keeps
// no state (the lines are formatted on TBB worker threads inside the call).
#pragma once

#include <cstdint>
#include <string>

#include "formats/exportconsole.h"
#include "formats/outputtarget.h"

namespace formats
{

// Writes fileName (local 8-bit encoding): the header (x, y, z, texture_u, texture_v and, in
// quads mode, the face element counting the quads that are not all-zero), pointCount
// "x y z u v" lines and, in quads mode, one "4 a b c d" line per quad that is not all-zero.
// Prints the done line, or the open/write failure line instead. Returns whether the file is whole.
bool ExportPLY(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const uint32_t* faces, int32_t faceIndexCount, bool quadMode,
               const ExportConsole& console = {});

} // namespace formats
