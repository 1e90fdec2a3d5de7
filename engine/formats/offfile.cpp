/*
 * Writes an OFF file in three parts: the header line with the vertex count, the face count and
 * zero, then one "x y z" line per point with six decimals, then one "4 a b c d" line per quad.
 * Every byte goes through OutputFile, which must open before anything is written and whose Finish
 * decides whether the file counts as whole. The lines are formatted in chunks by WriteTextChunks,
 * and each lambda fills items begin to end and returns where it stopped.
 */
#include "formats/offfile.h"

#include "formats/chunkedtext.h"
#include "formats/pointcloudtext.h"
#include "formats/quadlist.h"

namespace formats
{

bool ExportOFF(const formats::outputTarget& fileName, const float* positions, int32_t pointCount,
               const uint32_t* faces, int32_t faceIndexCount, bool quadMode, const ExportConsole& console)
{
    OutputFile out(fileName, console, kOFFDoneLine);
    if (!out.Open())
        return false;
    const int64_t points = pointCount > 0 ? pointCount : 0;
    const int64_t quads = QuadCount(faces, faceIndexCount, quadMode);

    // At most 4 + 11 + 1 + 11 + 3 = 30 characters, well inside 64.
    char header[64];
    char* h = header;
    *h++ = 'O', *h++ = 'F', *h++ = 'F', *h++ = '\n';
    h = AppendInt(h, pointCount);
    *h++ = ' ';
    // Integer division drops leftover indices: 10 indices give 2 faces.
    h = AppendInt(h, quadMode ? faceIndexCount / 4 : 0);
    *h++ = ' ', *h++ = '0', *h++ = '\n';
    // The result is not checked here: OutputFile keeps the first error and Finish reports it.
    out.Write(header, size_t(h - header));

    WriteTextChunks(out, points, 3 + 3 * kMaxFixedChars,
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
                            *p++ = '\n';
                        }
                        return p;
                    });

    // Every quad, all-zero ones included, so the line count matches the header.
    WriteTextChunks(out, quads, 3 + 4 * 12,
                    [&](int64_t begin, int64_t end, char* p)
                    {
                        for (int64_t q = begin; q < end; ++q)
                        {
                            const uint32_t* quad = faces + 4 * q;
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
