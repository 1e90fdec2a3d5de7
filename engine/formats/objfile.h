// Wavefront OBJ point-cloud file: vertices, one texture coordinate per grid point and, in quads
// mode, the faces. A plain function called on the exporter thread of either program; it keeps
// no state (the lines are formatted on TBB worker threads inside the call).
#pragma once

#include <cstdint>
#include <string>

#include "formats/exportconsole.h"
#include "formats/outputtarget.h"

namespace formats
{

struct OBJOptions
{
    // Points mode: leave out the points whose three coordinates are 0 (the cloud merge program's
    // files). The texture section still has one line per point.
    bool skipPointsWithoutDepth = false;
    // Texture coordinates from TextureUDouble/TextureVDouble instead of the single-precision forms.
    bool doublePrecisionUV = false;
};

// Writes fileName (local 8-bit encoding): the comment header, pointCount "v" lines, pointCount
// "vt" lines and, when quadMode is set, "\n# List of Faces.\n" and one "f a/a b/b c/c d/d" line
// (1-based) per quad of faces (faceIndexCount indices, four per quad) that is not all-zero.
// Prints the done line, or the open/write failure line instead. Returns whether the file is whole.
bool ExportOBJ(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const uint32_t* faces, int32_t faceIndexCount, bool quadMode, const OBJOptions& options = {},
               const ExportConsole& console = {});

} // namespace formats
