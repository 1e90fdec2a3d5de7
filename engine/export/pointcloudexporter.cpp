#include "export/pointcloudexporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "export/idlesleep.h"
#include "formats/binfile.h"
#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/pdcfile.h"
#include "formats/plyfile.h"

namespace
{
constexpr int kMaxPoints = 307200;
constexpr int kMaxFaceIndices = 4 * 307200;

void Allocate(float*& positions, uint32_t*& faces)
{
    positions = new float[3 * size_t(kMaxPoints)]();
    faces = new uint32_t[size_t(kMaxFaceIndices)]();
}
} // namespace

pointcloudExporter::pointcloudExporter(QObject* parent) : QThread(parent)
{
    printf("Using QuickLZ\t\t\tv%d.%d.%d\n", 1, 5, 0);
    Allocate(pending.positions, pending.faces);
    Allocate(current.positions, current.faces);
    quit = false;
    runEnd.Started();
    start(QThread::InheritPriority);
}

pointcloudExporter::~pointcloudExporter()
{
    printf("~pointcloudExporter start....");
    quit = true;
    wait();
    runEnd.Join();
    delete[] pending.positions;
    delete[] pending.faces;
    delete[] current.positions;
    delete[] current.faces;
    printf("end\n");
    fflush(stdout);
}

void pointcloudExporter::StopThread()
{
    printf("Waiting for pointcloudExporter to quit....");
    fflush(stdout);
    quit = true;
    wait();
    runEnd.Join();
    printf("OK\n");
    fflush(stdout);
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

    std::unique_lock<std::mutex> lock(requestMutex);
    std::memcpy(pending.positions, positions, sizeof(float) * 3 * size_t(count));
    if (faceIndexCount > 0)
        std::memcpy(pending.faces, faces, sizeof(uint32_t) * size_t(faceIndexCount));
    pending.pointCount = count;
    pending.faceIndexCount = faceIndexCount;
    pending.quadMode = quadMode;
    pending.folder = folder;
    pending.ZPD = ZPD;
    pending.pixelSize = pixelSize;
    request = true;
}

bool pointcloudExporter::TakeRequest()
{
    std::unique_lock<std::mutex> lock(requestMutex);
    if (!request)
        return false;
    // The request leaves the slot now, so a request posted during the write waits there.
    std::swap(pending, current);
    request = false;
    return true;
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

void pointcloudExporter::Write()
{
    if (!current.folder.isEmpty())
        folderPrefix = current.folder + "/";
    const int fmt = format.load();
    const QString name = FileName(fmt, current.quadMode, folderPrefix, fileCounter.load());
    if (name.isEmpty())
        return; // format None by now: no file, but the capture still completes
    const std::string file = name.toLocal8Bit().toStdString();
    const float* p = current.positions;
    const int n = current.pointCount;
    switch (fmt)
    {
    case CLOUD_BIN:
        formats::ExportBIN(file, p, n, current.ZPD, current.pixelSize);
        break;
    case CLOUD_BIN_COMPRESSED:
        formats::ExportBINCompressed(file, p, n, current.ZPD, current.pixelSize);
        break;
    case CLOUD_OBJ:
        formats::ExportOBJ(file, p, n, current.faces, current.faceIndexCount, current.quadMode);
        break;
    case CLOUD_OFF:
        formats::ExportOFF(file, p, n, current.faces, current.faceIndexCount, current.quadMode);
        break;
    case CLOUD_PLY:
        formats::ExportPLY(file, p, n, current.faces, current.faceIndexCount, current.quadMode);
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
    while (!quit.load())
    {
        if (TakeRequest())
        {
            busy = true;
            Write();
            busy = false;
            emit ExportDone();
        }
        else
        {
            IdleSleep(maxContinuousFPS.load(), quit);
        }
    }
    runEnd.Mark();
}
