#include "export/imageexporter.h"

#include <cstdio>
#include <cstring>

#include "capture/frameformat.h"
#include "export/imagefiles.h"

imageExporter::imageRequest::imageRequest() : rgb(COLOR_FRAME_BYTES), depth(FRAME_PIXELS) {}

imageExporter::imageExporter(QObject* parent)
    : QThread(parent), colorNumbering(ColorImageNames()), depthNumbering(DepthImageNames())
{
    slot.Started();
    start(QThread::InheritPriority);
}

imageExporter::~imageExporter()
{
    printf("~imageExporter start....");
    slot.Stop(*this);
    printf("end\n");
    fflush(stdout);
}

void imageExporter::StopThread()
{
    slot.StopThread(*this, "imageExporter");
}

void imageExporter::RequestColor(const QString& folder, const uint8_t* rgb)
{
    slot.Post(
        [&](imageRequest& r)
        {
            if (rgb)
                std::memcpy(r.rgb.data(), rgb, COLOR_FRAME_BYTES);
            else
                std::memset(r.rgb.data(), 0, COLOR_FRAME_BYTES);
            r.folder = folder;
            r.format = format.load();
            r.kind = KIND_COLOR;
        });
}

void imageExporter::RequestDepth(const QString& folder, const uint16_t* depth, uint64_t ZPD, double pixelSize)
{
    slot.Post(
        [&](imageRequest& r)
        {
            if (depth)
                std::memcpy(r.depth.data(), depth, DEPTH_FRAME_BYTES);
            else
                std::memset(r.depth.data(), 0, DEPTH_FRAME_BYTES);
            r.folder = folder;
            r.format = format.load();
            r.ZPD = ZPD;
            r.pixelSize = pixelSize;
            r.kind = KIND_DEPTH;
        });
}

void imageExporter::ExportColor(const imageRequest& request)
{
    if (request.format == 0)
        return; // None by now: no file, but the capture still completes
    // A format outside the list has no writer: nothing is written and no number is used.
    if (request.format < 1 || request.format >= COLOR_FORMAT_COUNT)
    {
        printf("Color image not exported: %d is not a color export format\n", request.format);
        return;
    }
    timer.Elapsed();
    fileCounter = colorNumbering.Next(folderPrefix, fileCounter.load(),
                                      [&](int number)
                                      { return ColorImageFileName(request.format, folderPrefix, number); });
    const QString name = ColorImageFileName(request.format, folderPrefix, fileCounter.load());
    WriteColorImage(request.rgb.data(), request.format, name.toLocal8Bit().toStdString());
    ++fileCounter;
}

void imageExporter::ExportDepth(const imageRequest& request)
{
    if (request.format == 0)
        return;
    // A format outside the list has no name: nothing is written and no number is used.
    if (DepthImageFileName(request.format, folderPrefix, 0).isEmpty())
    {
        printf("Depth image not exported: %d is not a depth export format\n", request.format);
        return;
    }
    timer.Elapsed();
    fileCounter = depthNumbering.Next(folderPrefix, fileCounter.load(),
                                      [&](int number)
                                      { return DepthImageFileName(request.format, folderPrefix, number); });
    const QString name = DepthImageFileName(request.format, folderPrefix, fileCounter.load());
    WriteDepthImage(request.depth.data(), request.format, request.ZPD, request.pixelSize,
                    name.toLocal8Bit().toStdString());
    ++fileCounter;
}

void imageExporter::Export(const imageRequest& request)
{
    if (!request.folder.isEmpty())
        folderPrefix = request.folder + "/";
    if (request.kind == KIND_COLOR)
        ExportColor(request);
    else if (request.kind == KIND_DEPTH)
        ExportDepth(request);
    fflush(stdout);
    emit ExportDone();
}

void imageExporter::run()
{
    slot.Serve(maxContinuousFPS, [this](const imageRequest& request) { Export(request); });
}
