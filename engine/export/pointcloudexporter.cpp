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
constexpr int kMaxPoints = 307200;
constexpr int kMaxFaceIndices = 4 * 307200;
} // namespace

pointcloudExporter::cloudRequest::cloudRequest()
    : positions(3 * size_t(kMaxPoints)), faces(size_t(kMaxFaceIndices))
{
}

pointcloudExporter::pointcloudExporter(QObject* parent) : QThread(parent)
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
    faceIndexCount = quadMode && faces ? std::clamp(faceIndexCount, 0, kMaxFaceIndices) & ~3 : 0;

    slot.Post(
        [&](cloudRequest& r)
        {
            std::memcpy(r.positions.data(), positions, sizeof(float) * 3 * size_t(count));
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
    const char* pattern = nullptr;
    switch (format)
    {
    case CLOUD_BIN:
    case CLOUD_BIN_COMPRESSED:
        pattern = "%1pointCloud_%2.bin";
        break;
    case CLOUD_OBJ:
        pattern = quadMode ? "%1pointCloud_quads_%2.obj" : "%1pointCloud_points_%2.obj";
        break;
    case CLOUD_OFF:
        pattern = quadMode ? "%1pointCloud_quads_%2.off" : "%1pointCloud_points_%2.off";
        break;
    case CLOUD_PLY:
        pattern = quadMode ? "%1pointCloud_quads_%2.ply" : "%1pointCloud_points_%2.ply";
        break;
    case CLOUD_PDC:
        pattern = "%1particleShape1.%2.pdc";
        break;
    default:
        return QString();
    }
    // One multi-argument arg(): a "%" in the folder is never taken for a placeholder.
    return QString(pattern).arg(prefix, QString("%1").arg(fileNumber, 4, 10, QChar('0')));
}

void pointcloudExporter::Write(const cloudRequest& request)
{
    if (!request.folder.isEmpty())
        folderPrefix = request.folder + "/";
    const int fmt = format.load();
    const QString name = FileName(fmt, request.quadMode, folderPrefix, fileCounter.load());
    if (name.isEmpty())
    {
        // None by now, or a format outside the list: no file, but the capture still completes.
        if (fmt != CLOUD_NONE)
        {
            printf("Point cloud not exported: %d is not a point cloud export format\n", fmt);
            fflush(stdout);
        }
        return;
    }
    const std::string file = name.toLocal8Bit().toStdString();
    const float* p = request.positions.data();
    const int n = request.pointCount;
    switch (fmt)
    {
    case CLOUD_BIN:
        formats::ExportBIN(file, p, n, request.ZPD, request.pixelSize);
        break;
    case CLOUD_BIN_COMPRESSED:
        formats::ExportBINCompressed(file, p, n, request.ZPD, request.pixelSize);
        break;
    case CLOUD_OBJ:
        formats::ExportOBJ(file, p, n, request.faces.data(), request.faceIndexCount, request.quadMode);
        break;
    case CLOUD_OFF:
        formats::ExportOFF(file, p, n, request.faces.data(), request.faceIndexCount, request.quadMode);
        break;
    case CLOUD_PLY:
        formats::ExportPLY(file, p, n, request.faces.data(), request.faceIndexCount, request.quadMode);
        break;
    case CLOUD_PDC:
        formats::ExportPDC(file, p, n);
        break;
    }
    fflush(stdout);
    fileCounter += fmt == CLOUD_PDC ? 200 : 1;
}

void pointcloudExporter::run()
{
    slot.Serve(maxContinuousFPS,
               [this](const cloudRequest& request)
               {
                   Write(request);
                   emit ExportDone();
               });
}
