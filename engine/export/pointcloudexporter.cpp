/*
 * Runs one point-cloud writer thread. ExportPoints and ExportQuads go through Post, which clamps
 * the counts and copies the arrays into the slot's request. run emits ExportDone with Write's
 * result for each request. Unlike the image exporter, Write reads the format when it writes, not
 * when the request was made. It numbers files in slots of StepOf, so PDC names land on multiples
 * of 200, then hands the file to the writer for that format. Wrote follows every attempt,
 * including failed ones.
 */
#include "export/pointcloudexporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/binfile.h"
#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/pdcfile.h"
#include "formats/plyfile.h"

namespace
{
// 307200 is 640 * 480, one point per depth pixel. A quad has four indices, so there can be four
// times as many face indices.
constexpr int kMaxPoints = 307200;
constexpr int kMaxFaceIndices = 4 * 307200;

// The points and the quads name of formats 1 to 6; the counter moves on by 200 after a PDC file.
const formats::numberedName kNames[CLOUD_PDC][2] = {
    {{"pointCloud_", ".bin", 1}, {"pointCloud_", ".bin", 1}},
    {{"pointCloud_", ".bin", 1}, {"pointCloud_", ".bin", 1}},
    {{"pointCloud_points_", ".obj", 1}, {"pointCloud_quads_", ".obj", 1}},
    {{"pointCloud_points_", ".off", 1}, {"pointCloud_quads_", ".off", 1}},
    {{"pointCloud_points_", ".ply", 1}, {"pointCloud_quads_", ".ply", 1}},
    {{"particleShape1.", ".pdc", 200}, {"particleShape1.", ".pdc", 200}},
};
} // namespace

// Both buffers are allocated once at their maximum size, so Post only copies into them.
pointcloudExporter::cloudRequest::cloudRequest()
    : positions(3 * size_t(kMaxPoints)), faces(size_t(kMaxFaceIndices))
{
}

pointcloudExporter::pointcloudExporter(QObject* parent, std::shared_ptr<captureNumbering> shared)
    : QThread(parent), numbering(shared ? std::move(shared) : std::make_shared<captureNumbering>())
{
    printf("Using QuickLZ\t\t\tv%d.%d.%d\n", 1, 5, 0);
    slot.Started();
    start(QThread::InheritPriority);
}

pointcloudExporter::~pointcloudExporter()
{
    printf("~pointcloudExporter start....");
    slot.Stop(*this);
    printf("end\n");
    fflush(stdout);
}

void pointcloudExporter::StopThread()
{
    slot.StopThread(*this, "pointcloudExporter");
}

void pointcloudExporter::ExportPoints(const QString& folder, const float* positions, int count, uint64_t ZPD,
                                      double pixelSize)
{
    // Points mode passes no faces, so the face count becomes 0.
    Post(folder, positions, nullptr, count, 0, false, ZPD, pixelSize);
}

void pointcloudExporter::ExportQuads(const QString& folder, const float* positions, const uint32_t* faces,
                                     int count, int faceIndexCount, uint64_t ZPD, double pixelSize)
{
    Post(folder, positions, faces, count, faceIndexCount, true, ZPD, pixelSize);
}

void pointcloudExporter::Post(const QString& folder, const float* positions, const uint32_t* faces, int count,
                              int faceIndexCount, bool quadMode, uint64_t ZPD, double pixelSize)
{
    // Counts beyond the buffers (or below 0) are clamped rather than read past the caller's arrays.
    count = positions ? std::clamp(count, 0, kMaxPoints) : 0;
    // Clamping first and then applying & ~3 leaves only whole quads. For example, 10 indices
    // become 8.
    faceIndexCount = quadMode && faces ? std::clamp(faceIndexCount, 0, kMaxFaceIndices) & ~3 : 0;

    slot.Post(
        [&](cloudRequest& r)
        {
            // When positions is null, count was set to 0 above, so nothing is read from it.
            std::memcpy(r.positions.data(), positions, sizeof(float) * 3 * size_t(count));
            // Without face indices, the faces left over from an earlier request stay in the
            // buffer, but faceIndexCount 0 keeps the writers from using them.
            if (faceIndexCount > 0)
                std::memcpy(r.faces.data(), faces, sizeof(uint32_t) * size_t(faceIndexCount));
            r.pointCount = count;
            r.faceIndexCount = faceIndexCount;
            r.quadMode = quadMode;
            r.folder = folder;
            r.ZPD = ZPD;
            r.pixelSize = pixelSize;
        });
}

QString pointcloudExporter::FileName(int format, bool quadMode, const QString& prefix, int fileNumber)
{
    // A format outside 1 to 6 (None included) gives "". Write relies on this as its check for a
    // usable format.
    if (format < CLOUD_BIN || format > CLOUD_PDC)
        return QString();
    const formats::numberedName& name = kNames[format - 1][quadMode ? 1 : 0];
    // Joined, not arg()-substituted: a "%" in the folder is never taken for a placeholder.
    return prefix + QString::fromLatin1(name.Of(fileNumber).c_str());
}

const std::vector<formats::numberedName>& pointcloudExporter::FileNames()
{
    static const std::vector<formats::numberedName> names = []
    {
        std::vector<formats::numberedName> list;
        // Duplicates are dropped by comparing both prefix and suffix. Both BIN formats, and both
        // PDC entries, share one name. That leaves eight names: pointCloud_.bin, the points and
        // quads names of OBJ, OFF and PLY, and the PDC name.
        for (const auto& pair : kNames)
            for (const formats::numberedName& name : pair)
                if (std::none_of(list.begin(), list.end(),
                                 [&](const formats::numberedName& n) {
                                     return !std::strcmp(n.prefix, name.prefix) &&
                                            !std::strcmp(n.suffix, name.suffix);
                                 }))
                    list.push_back(name);
        return list;
    }();
    return names;
}

bool pointcloudExporter::Write(const cloudRequest& request)
{
    if (!request.folder.isEmpty())
        folderPrefix = request.folder + "/";
    // The format is read at write time, so a change made after the request still applies to it.
    const int fmt = format.load();
    if (FileName(fmt, request.quadMode, folderPrefix, 0).isEmpty())
    {
        // None by now, or a format outside the list: no file, but the capture still completes.
        if (fmt == CLOUD_NONE)
            return true;
        printf("Point cloud not exported: %d is not a point cloud export format\n", fmt);
        fflush(stdout);
        return false;
    }
    // A PDC file's number is a tick: taken by then, the file goes to the next free tick.
    const captureNumbering::part kind =
        fmt == CLOUD_PDC ? captureNumbering::part::PDC : captureNumbering::part::CLOUD;
    // The step is 1 for CLOUD and 200 for PDC, which keeps PDC numbers on the tick grid.
    const int step = captureNumbering::StepOf(kind);
    const auto nameOf = [&](int slot) { return FileName(fmt, request.quadMode, folderPrefix, slot * step); };
    // Numbering runs in slots, so Target moves on one tick at a time. For example, a PDC number of
    // 400 gives slot 2. If that name is taken, Target moves to slot 3, and nameOf then gives file
    // number 600.
    int slot = numbering->Number(folderPrefix, kind) / step;
    const formats::outputTarget file = captureNumbering::Target(slot, nameOf);
    const float* p = request.positions.data();
    const int n = request.pointCount;
    bool written = false;
    // The format is known to be 1 to 6 here, so exactly one case runs.
    switch (fmt)
    {
    case CLOUD_BIN:
        written = formats::ExportBIN(file, p, n, request.ZPD, request.pixelSize);
        break;
    case CLOUD_BIN_COMPRESSED:
        written = formats::ExportBINCompressed(file, p, n, request.ZPD, request.pixelSize);
        break;
    case CLOUD_OBJ:
        written =
            formats::ExportOBJ(file, p, n, request.faces.data(), request.faceIndexCount, request.quadMode);
        break;
    case CLOUD_OFF:
        written =
            formats::ExportOFF(file, p, n, request.faces.data(), request.faceIndexCount, request.quadMode);
        break;
    case CLOUD_PLY:
        written =
            formats::ExportPLY(file, p, n, request.faces.data(), request.faceIndexCount, request.quadMode);
        break;
    case CLOUD_PDC:
        written = formats::ExportPDC(file, p, n);
        break;
    }
    fflush(stdout);
    // Wrote gets the number even when written is false, so a failed number is not handed out
    // again.
    numbering->Wrote(folderPrefix, kind, slot * step);
    // This is one step past the file's number. For example, a PDC file at slot 2 gives 600, and a
    // BIN file at slot 5 gives 6.
    fileCounter = slot * step + step;
    return written;
}

void pointcloudExporter::run()
{
    // Exactly one ExportDone is emitted per served request, from the exporter thread.
    slot.Serve(maxContinuousFPS, [this](const cloudRequest& request) { emit ExportDone(Write(request)); });
}
