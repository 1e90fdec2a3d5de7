/*
 * Runs a thread that writes one posted cloud at a time as OBJ, PDC or compressed BIN. The worker
 * calls ExportPoints or ExportQuads, which wait in Post until no request is pending or being
 * written, copy the cloud into this object's own buffers and then raise request. run() polls that
 * flag every 5 ms, claims it by setting busy, writes with the chosen format's writer, records
 * lastWhole and emits ExportDone. busy and request keep the buffers with one side at a time: the
 * worker writes them only while both are clear, and the exporter reads them only while busy is
 * set.
 */
#include "merge/pointcloudexporter.h"

#include "formats/binfile.h"
#include "formats/objfile.h"
#include "formats/pdcfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Points of a 640 by 480 grid (640 × 480 = 307200); every buffer here is sized from it.
const int kPoints = 307200;
const formats::numberedName kOBJPointsName{"pointCloud_points_", ".obj", 1, 1};
const formats::numberedName kOBJQuadsName{"pointCloud_quads_", ".obj", 1, 1};
const formats::numberedName kPDCName{"particleShape1.", ".pdc", 1, 1};
} // namespace

const formats::numberedName pointcloudExporter::kBINResultName{"processed_pointCloud_", ".bin", 1, 1};

pointcloudExporter::pointcloudExporter(QObject* parent)
    : QThread(parent), positions(size_t(kPoints) * 3, 0.0f), faces(size_t(kPoints) * 4, 0)
{
    // The quad table is fixed for the grid, so it is built once, before the thread that reads it
    // starts.
    BuildQuadIndices();
    quit = false;
    loopEnded = false;
    start(QThread::InheritPriority);
}

pointcloudExporter::~pointcloudExporter()
{
    printf("~pointcloudExporter start....");
    // The loop checks quit once per pass, so the join waits for the file being written plus at
    // most one 5 ms sleep.
    quit = true;
    wait();
    (void)loopEnded.load(std::memory_order_acquire);
    printf("end\n");
}

void pointcloudExporter::BuildQuadIndices()
{
    // Only 479 × 639 = 306081 quads fit between the grid's rows and columns; the entries after
    // them stay 0.
    quadGrid.assign(size_t(kPoints) * 4, 0);
    for (int r = 0; r < 479; ++r)
        for (int c = 0; c < 639; ++c)
        {
            // Corners go round from p: for r = 0, c = 0 the quad is 0, 1, 641, 640, that is the
            // point, its right neighbour, the one below right and the one below.
            const uint32_t p = uint32_t(640 * r + c);
            uint32_t* quad = &quadGrid[size_t(r * 639 + c) * 4];
            quad[0] = p;
            quad[1] = p + 1;
            quad[2] = p + 641;
            quad[3] = p + 640;
        }
}

void pointcloudExporter::FilterQuads()
{
    faceIndexCount = 0;
    // A stretch of 0 or less turns the stretch test off; then only quads with a zero depth are
    // dropped.
    const float limit = float(stretch.load());
    for (int q = 0; q < kPoints; ++q)
    {
        const uint32_t* quad = &quadGrid[size_t(q) * 4];
        const float z1 = positions[quad[0] * 3 + 2], z2 = positions[quad[1] * 3 + 2];
        const float z3 = positions[quad[2] * 3 + 2], z4 = positions[quad[3] * 3 + 2];
        if (z1 == 0.0f || z2 == 0.0f || z3 == 0.0f || z4 == 0.0f)
            continue;
        // The sum covers the top and bottom edges and both diagonals: with limit 0.3 and depths
        // 1.0, 1.1, 1.2, 1.0 it is 0.2 + 0.1 + 0.1 + 0.2 = 0.6, so the quad is dropped.
        if (limit > 0.0f &&
            std::fabs(z1 - z3) + std::fabs(z1 - z2) + std::fabs(z2 - z4) + std::fabs(z3 - z4) > limit)
            continue;
        // Kept quads are packed at the front of faces, four indices each, so faceIndexCount ends
        // as four times the number kept.
        uint32_t* out = &faces[size_t(faceIndexCount)];
        out[0] = quad[3];
        out[1] = quad[2];
        out[2] = quad[1];
        out[3] = quad[0];
        faceIndexCount += 4;
    }
}

void pointcloudExporter::Post(QString folder, const float* points, int count, QString name)
{
    // The caller posts only after ExportDone, which comes after busy is cleared; reading busy
    // here also orders the previous write's reads of the buffers before this copy (the queued
    // signal's own ordering goes through Qt's lock, which the thread sanitizer cannot see).
    while (busy.load(std::memory_order_acquire) || request.load(std::memory_order_acquire))
        msleep(1);
    // Always kPoints × 3 floats, whatever count says, so the caller's buffer must hold the whole
    // grid.
    std::memcpy(positions.data(), points, positions.size() * sizeof(float));
    pointCount = count < 0 ? 0 : (count > kPoints ? kPoints : count);
    outputName = name;
    // An empty folder leaves the previous request's prefix in place.
    if (!folder.isEmpty())
        folderPrefix = folder + "/";
}

void pointcloudExporter::ExportPoints(QString folder, const float* points, int count, QString name)
{
    Post(folder, points, count, name);
    // Written after Post's wait and before request is raised, so the exporter reads the mode that
    // belongs to this request.
    quadMode = false;
    request.store(true); // publishes the copy to the exporter thread
}

void pointcloudExporter::ExportQuads(QString folder, const float* points, const uint32_t* grid, int count,
                                     int indexCount, QString name)
{
    Post(folder, points, count, name);
    // The whole grid table is copied; for an OBJ export FilterQuads then rebuilds faces from
    // quadGrid before writing.
    std::memcpy(faces.data(), grid, faces.size() * sizeof(uint32_t));
    // Clamped to 0 through kPoints × 4, the size of faces.
    faceIndexCount = indexCount < 0 ? 0 : (indexCount > kPoints * 4 ? kPoints * 4 : indexCount);
    quadMode = true;
    request.store(true);
}

void pointcloudExporter::run()
{
    while (!quit.load())
    {
        if (request.load() && !busy.load())
        {
            busy = true;
            // Taken before the write: the next request can only come after this one's ExportDone,
            // and clearing the flag afterwards could swallow it.
            request = false;
            // The format is read once, so a change made during the write applies to the next
            // request.
            const int chosen = format.load();
            bool whole = false;
            switch (chosen)
            {
            case FormatOBJ:
                whole = ExportOBJ();
                break;
            case FormatPDC:
                whole = ExportPDC();
                break;
            case FormatBIN:
                whole = ExportBINCompressed();
                break;
            // Any other value writes nothing and emits no ExportDone; the counter still advances.
            default:
                break;
            }
            // Counted whether or not the write succeeded, so the next default-name search starts
            // one higher.
            ++fileCounter;
            lastWhole = whole;
            // Cleared before ExportDone, so a request posted in answer to that signal does not
            // wait in Post for this write.
            busy = false;
            if (chosen == FormatOBJ || chosen == FormatPDC || chosen == FormatBIN)
                emit ExportDone();
            continue;
        }
        msleep(5);
        busy = false;
    }
    loopEnded.store(true, std::memory_order_release);
}

formats::outputTarget pointcloudExporter::Target(const formats::numberedName& defaultName, int& number) const
{
    // A given name is used as is, without the folder prefix, and number stays 0.
    if (!outputName.isEmpty())
        return outputName.toLocal8Bit().toStdString();
    // Joined, not substituted: a "%1" in the folder is not a marker.
    const std::string prefix = folderPrefix.toLocal8Bit().toStdString();
    // Past an earlier run's files (the counter starts at 0 with every start), and past a folder
    // or link that has the name; one that takes it while the file is written is passed too.
    number = formats::FreeNumberIn(prefix, defaultName, fileCounter);
    return formats::outputTarget::Numbered(
        [prefix, defaultName](int n) { return prefix + defaultName.Of(n); }, number);
}

bool pointcloudExporter::ExportOBJ()
{
    int number = 0;
    const formats::outputTarget target = Target(quadMode ? kOBJQuadsName : kOBJPointsName, number);
    if (quadMode)
        FilterQuads();
    formats::OBJOptions options;
    // In quad mode every point is written, since the faces index points by their grid position.
    options.skipPointsWithoutDepth = !quadMode;
    options.doublePrecisionUV = true;
    formats::ExportConsole console;
    console.doneLine = "Exporting .obj file \"%s\" done\t(took %.3f secs)\n";
    return formats::ExportOBJ(target, positions.data(), pointCount, faces.data(), faceIndexCount, quadMode,
                              options, console);
}

bool pointcloudExporter::ExportPDC()
{
    int number = 0;
    const formats::outputTarget target = Target(kPDCName, number);
    formats::ExportConsole console;
    console.doneLine = "Exporting .pdc file \"%s\" done\t(took %.3f secs)\n";
    return formats::ExportPDC(target, positions.data(), pointCount, console);
}

bool pointcloudExporter::ExportBINCompressed()
{
    int number = 0;
    const formats::outputTarget target = Target(kBINResultName, number);
    formats::ExportConsole console;
    console.doneLine = "Exporting .bin file \"%s\" done\t(took %.3f secs)\n";
    return formats::ExportBINCompressed(target, positions.data(), pointCount, 0, 0.0, console);
}
