/*
 * Writes an ASCII PLY file in three parts. The header declares five float properties per vertex
 * and, in quads mode, a face element. Then come one "x y z u v" line per point, with TextureU and
 * TextureV taken by point index, and one "4 a b c d" line per quad that is not all-zero. The face
 * count must be in the header before any face line, so the quads are counted in a separate pass
 * first. That pass and the face lambda skip the same all-zero quads, which keeps the header and
 * the lines in agreement.
 */
#include "formats/plyfile.h"

#include "formats/chunkedtext.h"
#include "formats/pointcloudtext.h"
#include "formats/quadlist.h"

namespace formats
{

bool ExportPLY(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const uint32_t* faces, int32_t faceIndexCount, bool quadMode, const ExportConsole& console)
{
    OutputFile out(fileName, console, kPLYDoneLine);
    if (!out.Open())
        return false;
    const int64_t points = pointCount > 0 ? pointCount : 0;
    const int64_t quads = QuadCount(faces, faceIndexCount, quadMode);

    int32_t writtenQuads = 0;
    for (int64_t q = 0; q < quads; ++q)
        if (!IsAllZeroQuad(faces + 4 * q))
            ++writtenQuads;

    std::string header = "ply\n"
                         "format ascii 1.0\n"
                         "comment exported from Halvid Kinect DepthProbe\n"
                         "element vertex " +
                         std::to_string(pointCount) +
                         "\n"
                         "property float x\n"
                         "property float y\n"
                         "property float z\n"
                         "property float texture_u\n"
                         "property float texture_v\n";
    if (quadMode)
        header +=
            "element face " + std::to_string(writtenQuads) + "\nproperty list uchar int vertex_indices\n";
    header += "end_header\n";
    // The result is not checked here: a failed write is remembered and reported by Finish.
    out.Write(header);

    // Five numbers, four spaces and a newline bound one vertex line.
    WriteTextChunks(out, points, 5 + 5 * kMaxFixedChars,
                    [&](int64_t begin, int64_t end, char* p)
                    {
                        for (int64_t i = begin; i < end; ++i)
                        {
                            const float* v = positions + 3 * i;
                            p = AppendFixed6(p, v[0]);
                            *p++ = ' ';
                            p = AppendFixed6(p, v[1]);
                            *p++ = ' ';
                            p = AppendFixed6(p, v[2]);
                            *p++ = ' ';
                            p = AppendFixed6(p, TextureU(int32_t(i)));
                            *p++ = ' ';
                            p = AppendFixed6(p, TextureV(int32_t(i)));
                            *p++ = '\n';
                        }
                        return p;
                    });

    // 3 + 4 * 12 covers the '4', the newline and four indices of up to eleven characters, each
    // with its space.
    WriteTextChunks(out, quads, 3 + 4 * 12,
                    [&](int64_t begin, int64_t end, char* p)
                    {
                        for (int64_t q = begin; q < end; ++q)
                        {
                            const uint32_t* quad = faces + 4 * q;
                            // A skipped quad writes nothing, so a chunk may end short of its
                            // bound.
                            if (IsAllZeroQuad(quad))
                                continue;
                            *p++ = '4';
                            for (int c = 0; c < 4; ++c)
                            {
                                *p++ = ' ';
                                p = AppendInt(p, int32_t(quad[c]));
                            }
                            *p++ = '\n';
                        }
                        return p;
                    });
    return out.Finish();
}

} // namespace formats
