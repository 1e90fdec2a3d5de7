/*
 * Writes a Wavefront OBJ text file in up to three sections: a "v" line per point, a "vt" line per
 * point, and, in quad mode, an "f" line per quad. WriteTextChunks formats each section in parallel
 * chunks using the lambdas below. The lambdas only read positions, faces and options, and each
 * returns the end of the text it wrote. OutputFile keeps the failure state, and Finish returns
 * whether the file is whole.
 */
#include "formats/objfile.h"

#include <cstring>

#include "formats/chunkedtext.h"
#include "formats/pointcloudtext.h"
#include "formats/quadlist.h"

namespace formats
{
namespace
{

char* Put(char* out, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

} // namespace

bool ExportOBJ(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const uint32_t* faces, int32_t faceIndexCount, bool quadMode, const OBJOptions& options,
               const ExportConsole& console)
{
    OutputFile out(fileName, console, kOBJDoneLine);
    if (!out.Open())
        return false;
    // A negative count writes no points.
    const int64_t points = pointCount > 0 ? pointCount : 0;
    // Skipping is limited to point mode: faces index vertices by their place in the list, so
    // dropping a "v" line would shift every later index.
    const bool skipEmpty = options.skipPointsWithoutDepth && !quadMode;

    out.Write(std::string("# exported from Halvid Kinect DepthProbe.\n"
                          "\n"
                          "# List of Vertices, with (x,y,z) coordinates.\n"));
    // The line bound is 4 characters ("v ", two spaces, newline) plus three numbers of at most
    // kMaxFixedChars each.
    WriteTextChunks(out, points, 4 + 3 * kMaxFixedChars,
                    [&](int64_t begin, int64_t end, char* p)
                    {
                        for (int64_t i = begin; i < end; ++i)
                        {
                            const float* v = positions + 3 * i;
                            // A point at exactly (0, 0, 0) has no depth.
                            if (skipEmpty && v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
                                continue;
                            p = Put(p, "v ");
                            p = AppendFixed6(p, v[0]);
                            *p++ = ' ';
                            p = AppendFixed6(p, v[1]);
                            *p++ = ' ';
                            p = AppendFixed6(p, v[2]);
                            *p++ = '\n';
                        }
                        return p;
                    });

    out.Write(std::string("\n# List of texture/UV coordinates.\n"));
    const bool doubleUV = options.doublePrecisionUV;
    WriteTextChunks(out, points, 5 + 2 * kMaxFixedChars,
                    [&](int64_t begin, int64_t end, char* p)
                    {
                        // A "vt" line is written for every point, including points whose "v" line
                        // was skipped.
                        for (int64_t i = begin; i < end; ++i)
                        {
                            const int32_t k = int32_t(i);
                            p = Put(p, "vt ");
                            // doublePrecisionUV switches to the double computation of the
                            // coordinate; both are printed with six decimals.
                            p = AppendFixed6(p, doubleUV ? TextureUDouble(k) : TextureU(k));
                            *p++ = ' ';
                            p = AppendFixed6(p, doubleUV ? TextureVDouble(k) : TextureV(k));
                            *p++ = '\n';
                        }
                        return p;
                    });

    if (quadMode)
    {
        out.Write(std::string("\n# List of Faces.\n"));
        // A corner is at most 24 characters; 16 more let the last one be copied in whole words.
        WriteTextChunks(out, QuadCount(faces, faceIndexCount, quadMode), 3 + 4 * 24 + 16,
                        [&](int64_t begin, int64_t end, char* p)
                        {
                            for (int64_t q = begin; q < end; ++q)
                            {
                                const uint32_t* quad = faces + 4 * q;
                                // A quad whose four indices are all zero is no face and gets no
                                // line.
                                if (IsAllZeroQuad(quad))
                                    continue;
                                *p++ = 'f';
                                for (int c = 0; c < 4; ++c)
                                {
                                    // Each corner names the vertex and the texture coordinate of the same
                                    // point: the digits are made once and written twice.
                                    char digits[16] = {};
                                    const size_t n =
                                        size_t(AppendInt(digits, int32_t(quad[c] + 1u)) - digits);
                                    *p++ = ' ';
                                    // All 16 bytes are copied, but p advances only n. The excess
                                    // is overwritten by the next write or falls in the spare room.
                                    std::memcpy(p, digits, sizeof digits);
                                    p += n;
                                    *p++ = '/';
                                    std::memcpy(p, digits, sizeof digits);
                                    p += n;
                                }
                                *p++ = '\n';
                            }
                            return p;
                        });
    }
    // The result is whether every section reached the file whole.
    return out.Finish();
}

} // namespace formats
