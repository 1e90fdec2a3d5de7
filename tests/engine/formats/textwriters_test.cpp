// OBJ, OFF and PLY: the parallel writers give the same bytes as the line-by-line printf layout.
#include <functional>
#include <ostream>
#include <tuple>

#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/plyfile.h"
#include "formats/pointcloudtext.h"
#include "formatstestutil.h"

namespace
{

using Faces = std::vector<uint32_t>;

// Reads the four corners starting at q, so q must have four readable entries; a quad whose corners
// are all index 0 counts as an empty slot, which the OBJ and PLY layouts skip and the OFF layout
// keeps.
bool AllZero(const uint32_t* q)
{
    return q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0;
}

// The layouts written the plain way, one printf per line.
std::string ReferenceOBJ(const std::vector<float>& p, int n, const Faces& f, bool quads)
{
    std::string s =
        "# exported from Halvid Kinect DepthProbe.\n\n# List of Vertices, with (x,y,z) coordinates.\n";
    char line[512];
    // Each line is formatted into the buffer and then appended through the comma operator; %f
    // gives six decimals, so the writers must round the same way to match byte for byte.
    for (int i = 0; i < n; ++i)
        s += (std::snprintf(line, sizeof line, "v %f %f %f\n", p[3 * i], p[3 * i + 1], p[3 * i + 2]), line);
    s += "\n# List of texture/UV coordinates.\n";
    for (int i = 0; i < n; ++i)
        s += (std::snprintf(line, sizeof line, "vt %f %f\n", formats::TextureU(i), formats::TextureV(i)),
              line);
    if (quads)
    {
        s += "\n# List of Faces.\n";
        // Walks whole groups of four entries only, so a trailing group of fewer than four is
        // ignored; OBJ indices are 1-based, hence each corner plus one, written twice for the
        // vertex and its texture coordinate.
        for (size_t q = 0; q + 4 <= f.size(); q += 4)
            if (!AllZero(&f[q]))
                s += (std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d %d/%d\n", f[q] + 1, f[q] + 1,
                                    f[q + 1] + 1, f[q + 1] + 1, f[q + 2] + 1, f[q + 2] + 1, f[q + 3] + 1,
                                    f[q + 3] + 1),
                      line);
    }
    return s;
}

std::string ReferenceOFF(const std::vector<float>& p, int n, const Faces& f, bool quads)
{
    char line[512];
    // The face count is f.size() / 4 with no empty slots removed, and the edge count is always 0;
    // in points mode the face count is 0 whatever the list holds.
    std::snprintf(line, sizeof line, "OFF\n%d %d %d\n", n, quads ? int(f.size() / 4) : 0, 0);
    std::string s = line;
    for (int i = 0; i < n; ++i)
        s += (std::snprintf(line, sizeof line, "%f %f %f\n", p[3 * i], p[3 * i + 1], p[3 * i + 2]), line);
    if (quads)
        for (size_t q = 0; q + 4 <= f.size(); q += 4)
            s += (std::snprintf(line, sizeof line, "4 %d %d %d %d\n", f[q], f[q + 1], f[q + 2], f[q + 3]),
                  line);
    return s;
}

std::string ReferencePLY(const std::vector<float>& p, int n, const Faces& f, bool quads)
{
    char line[512];
    // Counted before any output because PLY declares its face total in the header: for {640, 641,
    // 1, 0, 0, 0, 0, 0} kept is 1.
    int kept = 0;
    for (size_t q = 0; q + 4 <= f.size(); q += 4)
        kept += AllZero(&f[q]) ? 0 : 1;
    std::string s = "ply\nformat ascii 1.0\ncomment exported from Halvid Kinect DepthProbe\n";
    s += (std::snprintf(line, sizeof line, "element vertex %d\n", n), line);
    s += "property float x\nproperty float y\nproperty float z\nproperty float texture_u\nproperty float "
         "texture_v\n";
    // The face element and its list property appear only in quads mode; a points-mode header ends
    // right after the vertex properties.
    if (quads)
        s += (std::snprintf(line, sizeof line, "element face %d\nproperty list uchar int vertex_indices\n",
                            kept),
              line);
    s += "end_header\n";
    for (int i = 0; i < n; ++i)
        s += (std::snprintf(line, sizeof line, "%f %f %f %f %f\n", p[3 * i], p[3 * i + 1], p[3 * i + 2],
                            formats::TextureU(i), formats::TextureV(i)),
              line);
    if (quads)
        for (size_t q = 0; q + 4 <= f.size(); q += 4)
            if (!AllZero(&f[q]))
                s += (std::snprintf(line, sizeof line, "4 %d %d %d %d\n", f[q], f[q + 1], f[q + 2], f[q + 3]),
                      line);
    return s;
}

using Writer = std::function<bool(const std::string&, const std::vector<float>&, int, const Faces&, bool)>;
using Reference = std::function<std::string(const std::vector<float>&, int, const Faces&, bool)>;

struct TextFormat
{
    const char* name;
    // A printf format taking the file path that holds only the start of the done line, since the
    // timing that follows differs between runs.
    const char* doneLine;
    Writer write;
    Reference reference;
};

// Each entry pairs a writer, called with the vectors' data and the quad list's entry count, with
// the reference layout it must reproduce.
const TextFormat kFormats[] = {
    {"obj", "Exporting .obj file \"%s\" done (took ",
     [](const std::string& f, const std::vector<float>& p, int n, const Faces& q, bool quads)
     { return formats::ExportOBJ(f, p.data(), n, q.data(), int(q.size()), quads); },
     ReferenceOBJ},
    {"off", "Exporting .off file \"%s\" done (took ",
     [](const std::string& f, const std::vector<float>& p, int n, const Faces& q, bool quads)
     { return formats::ExportOFF(f, p.data(), n, q.data(), int(q.size()), quads); },
     ReferenceOFF},
    {"ply", "Exporting .ply file \"%s\" done (took ",
     [](const std::string& f, const std::vector<float>& p, int n, const Faces& q, bool quads)
     { return formats::ExportPLY(f, p.data(), n, q.data(), int(q.size()), quads); },
     ReferencePLY},
};

struct FrameCase
{
    const char* name; // of the test case
    const char* label;
    // Number of points handed to the writer; the synthetic frame is always built whole and only
    // this many of its points are read.
    int points;
    // Passed to SyntheticQuads to build the list; quadMode decides separately whether the writer
    // uses it, so a list can be present and still ignored.
    int quads;
    bool quadMode;
};

const FrameCase kFrames[] = {
    {"FullFramePoints", "full frame, points", kFramePoints, 0, false},
    {"FullFrameQuads", "full frame, quads", kFramePoints, 306081, true},
    {"PointsModeIgnoresAQuadList", "points mode ignores a quad list", 1000, 300, false},
    {"QuadsModeEmptyQuadList", "quads mode, empty quad list", 1000, 0, true},
    {"OnePoint", "one point", 1, 0, false},
    {"NoPoints", "no points", 0, 0, false},
};

// Printed by name: the default prints the bytes, pointers included, which differ between runs.
void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.label;
}

void PrintTo(const TextFormat& f, std::ostream* out)
{
    *out << f.name;
}

// One case per frame and format: a full frame in the sanitizer builds takes seconds per format.
class TextWriterCase : public testing::TestWithParam<std::tuple<FrameCase, TextFormat>>
{
};

// Per frame and format, checks that the writer reports success, that the file equals the reference
// bytes, and that the console holds one done line ending in its timing.
TEST_P(TextWriterCase, SameBytesAsTheLineByLineLayout)
{
    const FrameCase& c = std::get<0>(GetParam());
    const TextFormat& f = std::get<1>(GetParam());
    TempFolder folder;
    const std::vector<float> frame = SyntheticFrame();
    const Faces faces = SyntheticQuads(c.quads);
    SCOPED_TRACE(std::string(f.name) + ": " + c.label);
    const std::string file = folder.File(std::string("cloud.") + f.name);
    // The writers print their done line on standard output, so it is captured to be checked
    // instead of landing in the test log.
    testing::internal::CaptureStdout();
    const bool whole = f.write(file, frame, c.points, faces, c.quadMode);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(whole);
    EXPECT_EQ(ReadBytes(file), f.reference(frame, c.points, faces, c.quadMode));
    char expected[512];
    std::snprintf(expected, sizeof expected, f.doneLine, file.c_str());
    // rfind at position 0 matches only when the output starts with the expected text, which makes
    // this a prefix test.
    EXPECT_EQ(console.rfind(expected, 0), 0u) << console;
    EXPECT_EQ(console.substr(console.size() - 7), " secs)\n");
}

// Crosses every frame with every format; names come out as format_frame, for example ply_OnePoint.
INSTANTIATE_TEST_SUITE_P(TextWriters, TextWriterCase,
                         testing::Combine(testing::ValuesIn(kFrames), testing::ValuesIn(kFormats)),
                         [](const testing::TestParamInfo<TextWriterCase::ParamType>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::get<0>(info.param).name;
                         });

TEST(TextWriters, QuadCornersAndTextureCoordinates)
{
    TempFolder folder;
    // Coordinates are all zero so only faces and texture coordinates carry information; the quad
    // list holds two quads, the second all zeros.
    std::vector<float> frame(size_t(kFramePoints) * 3, 0.0f);
    const Faces quad = {640, 641, 1, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    formats::ExportOBJ(folder.File("q.obj"), frame.data(), kFramePoints, quad.data(), 8, true);
    formats::ExportOFF(folder.File("q.off"), frame.data(), kFramePoints, quad.data(), 8, true);
    formats::ExportPLY(folder.File("q.ply"), frame.data(), kFramePoints, quad.data(), 8, true);
    testing::internal::GetCapturedStdout();

    const std::string obj = ReadBytes(folder.File("q.obj"));
    // Vertex 0, in the first column of the first row, gets U 0 and V 1.
    EXPECT_NE(obj.find("\nvt 0.000000 1.000000\n"), std::string::npos);
    // The last vertex's texture line comes directly before the faces header: U is 639/640 =
    // 0.9984375, printed as 0.998438, and V is 0.002083.
    EXPECT_NE(obj.find("\nvt 0.998438 0.002083\n\n# List of Faces.\n"), std::string::npos);
    // Only the first quad appears, each corner one higher, so 640 becomes 641; the 27 characters
    // take in the newline on each side.
    EXPECT_EQ(obj.substr(obj.size() - 27), "\nf 641/641 642/642 2/2 1/1\n");
    const std::string off = ReadBytes(folder.File("q.off"));
    // The header counts 307200 vertices, 2 faces with the all-zero quad included, and 0 edges.
    EXPECT_EQ(off.rfind("OFF\n307200 2 0\n", 0), 0u);
    // OFF keeps 0-based indices and writes the empty quad as a face of its own.
    EXPECT_EQ(off.substr(off.size() - 25), "\n4 640 641 1 0\n4 0 0 0 0\n");
    const std::string ply = ReadBytes(folder.File("q.ply"));
    // PLY leaves the empty quad out of its count as well as its body.
    EXPECT_NE(ply.find("element face 1\n"), std::string::npos);
    EXPECT_EQ(ply.substr(ply.size() - 15), "\n4 640 641 1 0\n");
}

TEST(TextWriters, CloudMergeOBJLeavesOutPointsWithoutDepth)
{
    TempFolder folder;
    // Four points: the second and fourth lie at the origin, the third has only a z of -1.
    const std::vector<float> frame = {1, 2, 3, 0, 0, 0, 0, 0, -1, 0, 0, 0};
    formats::OBJOptions options;
    options.skipPointsWithoutDepth = true;
    options.doublePrecisionUV = true;
    testing::internal::CaptureStdout();
    // With skipPointsWithoutDepth the two origin points lose their v lines, while (0, 0, -1),
    // whose z is nonzero, stays.
    EXPECT_TRUE(formats::ExportOBJ(folder.File("m.obj"), frame.data(), 4, nullptr, 0, false, options));
    testing::internal::GetCapturedStdout();
    std::string expected =
        "# exported from Halvid Kinect DepthProbe.\n\n# List of Vertices, with (x,y,z) coordinates.\n"
        "v 1.000000 2.000000 3.000000\nv 0.000000 0.000000 -1.000000\n"
        "\n# List of texture/UV coordinates.\n";
    // Texture lines still run over all four points, not only over the two vertices kept.
    for (int i = 0; i < 4; ++i)
    {
        char line[64];
        // With doublePrecisionUV, U is i/640 rounded to float and printed from its widened value,
        // and V is 1 for the first row.
        std::snprintf(line, sizeof line, "vt %f %f\n", double(float(i / 640.0)), 1.0);
        expected += line;
    }
    EXPECT_EQ(ReadBytes(folder.File("m.obj")), expected);
}

} // namespace
