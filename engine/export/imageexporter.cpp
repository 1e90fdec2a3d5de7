#include "export/imageexporter.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "capture/frameformat.h"
#include "export/idlesleep.h"
#include "export/imagefiles.h"

imageExporter::imageExporter(QObject* parent) : QThread(parent)
{
    for (imageRequest* r : {&pending, &current})
    {
        r->rgb = new uint8_t[COLOR_FRAME_BYTES]();
        r->depth = new uint16_t[FRAME_PIXELS]();
    }
    quit = false;
    runEnd.Started();
    start(QThread::InheritPriority);
}

imageExporter::~imageExporter()
{
    printf("~imageExporter start....");
    quit = true;
    wait();
    runEnd.Join();
    for (imageRequest* r : {&pending, &current})
    {
        delete[] r->rgb;
        delete[] r->depth;
    }
    printf("end\n");
    fflush(stdout);
}

void imageExporter::StopThread()
{
    printf("Waiting for imageExporter to quit....");
    fflush(stdout);
    quit = true;
    wait();
    runEnd.Join();
    printf("OK\n");
    fflush(stdout);
}

void imageExporter::RequestColor(const QString& folder, const uint8_t* rgb)
{
    std::unique_lock<std::mutex> lock(requestMutex);
    if (rgb)
        std::memcpy(pending.rgb, rgb, COLOR_FRAME_BYTES);
    else
        std::memset(pending.rgb, 0, COLOR_FRAME_BYTES);
    pending.folder = folder;
    pending.format = format.load();
    pending.kind = KIND_COLOR;
    request = true;
}

void imageExporter::RequestDepth(const QString& folder, const uint16_t* depth, uint64_t ZPD, double pixelSize)
{
    std::unique_lock<std::mutex> lock(requestMutex);
    if (depth)
        std::memcpy(pending.depth, depth, DEPTH_FRAME_BYTES);
    else
        std::memset(pending.depth, 0, DEPTH_FRAME_BYTES);
    pending.folder = folder;
    pending.format = format.load();
    pending.ZPD = ZPD;
    pending.pixelSize = pixelSize;
    pending.kind = KIND_DEPTH;
    request = true;
}

bool imageExporter::TakeRequest()
{
    std::unique_lock<std::mutex> lock(requestMutex);
    if (!request)
        return false;
    std::swap(pending, current);
    request = false;
    return true;
}

void imageExporter::ExportColor()
{
    if (current.format == 0)
        return; // None by now: no file, but the capture still completes
    timer.Elapsed();
    const QString name = ColorImageFileName(current.format, folderPrefix, fileCounter.load());
    WriteColorImage(current.rgb, current.format, name.toLocal8Bit().toStdString());
    printf("Exporting color image \"%s\" done (took %.4f secs)\n", name.toLocal8Bit().constData(),
           timer.Elapsed());
    ++fileCounter;
}

void imageExporter::ExportDepth()
{
    if (current.format == 0)
        return;
    timer.Elapsed();
    const QString name = DepthImageFileName(current.format, folderPrefix, fileCounter.load());
    if (!name.isEmpty())
        WriteDepthImage(current.depth, current.format, current.ZPD, current.pixelSize,
                        name.toLocal8Bit().toStdString());
    printf("Exporting depth image \"%s\" done (took %.4f secs)\n", name.toLocal8Bit().constData(),
           timer.Elapsed());
    ++fileCounter;
}

void imageExporter::run()
{
    while (!quit.load())
    {
        if (!TakeRequest())
        {
            IdleSleep(maxContinuousFPS.load(), quit);
            continue;
        }
        busy = true;
        if (!current.folder.isEmpty())
            folderPrefix = current.folder + "/";
        if (current.kind == KIND_COLOR)
            ExportColor();
        else if (current.kind == KIND_DEPTH)
            ExportDepth();
        fflush(stdout);
        busy = false;
        emit ExportDone();
    }
    runEnd.Mark();
}
