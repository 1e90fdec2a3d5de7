/*
 * Runs one image writer thread. RequestColor and RequestDepth fill a request in the slot with a
 * copy of the frame, the folder and the format read at that moment. run hands each served request
 * to Export, which sets the folder, writes through ExportColor or ExportDepth and emits ExportDone
 * with the result. File numbers come from the shared captureNumbering in a fixed order: Number
 * before the write, Target to step past names already taken, and Wrote afterwards, also when the
 * write failed.
 */
#include "export/imageexporter.h"

#include <cstdio>
#include <cstring>

#include "capture/frameformat.h"
#include "export/imagefiles.h"

// The buffers are allocated once at full frame size, so Post can copy a whole frame into them
// without resizing.
imageExporter::imageRequest::imageRequest() : rgb(COLOR_FRAME_BYTES), depth(FRAME_PIXELS) {}

imageExporter::imageExporter(QObject* parent, std::shared_ptr<captureNumbering> shared)
    : QThread(parent), numbering(shared ? std::move(shared) : std::make_shared<captureNumbering>())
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
            // A null frame becomes an all-black frame instead of a read through null.
            if (rgb)
                std::memcpy(r.rgb.data(), rgb, COLOR_FRAME_BYTES);
            else
                std::memset(r.rgb.data(), 0, COLOR_FRAME_BYTES);
            r.folder = folder;
            // The format is fixed here, so a format change after this call does not reach this
            // request.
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

bool imageExporter::ExportColor(const imageRequest& request)
{
    // Returning before Number means a None format uses up no number.
    if (request.format == 0)
        return true; // None by now: no file, but the capture still completes
    // A format outside the list has no writer: nothing is written and no number is used.
    if (request.format < 1 || request.format >= COLOR_FORMAT_COUNT)
    {
        printf("Color image not exported: %d is not a color export format\n", request.format);
        return false;
    }
    const auto nameOf = [&](int n) { return ColorImageFileName(request.format, folderPrefix, n); };
    // Target may raise number past names taken by then. Wrote gets the number actually tried, even
    // when the write failed, so the next file never reuses it. For example, Number gives 7, 7 is
    // taken, and Target moves to 8: Wrote(8) is called and fileCounter becomes 9.
    int number = numbering->Number(folderPrefix, captureNumbering::part::COLOR);
    const bool written =
        WriteColorImage(request.rgb.data(), request.format, captureNumbering::Target(number, nameOf));
    numbering->Wrote(folderPrefix, captureNumbering::part::COLOR, number);
    fileCounter = number + 1;
    return written;
}

bool imageExporter::ExportDepth(const imageRequest& request)
{
    if (request.format == 0)
        return true;
    // A format outside the list has no name: nothing is written and no number is used.
    if (DepthImageFileName(request.format, folderPrefix, 0).isEmpty())
    {
        printf("Depth image not exported: %d is not a depth export format\n", request.format);
        return false;
    }
    const auto nameOf = [&](int n) { return DepthImageFileName(request.format, folderPrefix, n); };
    int number = numbering->Number(folderPrefix, captureNumbering::part::DEPTH);
    const bool written = WriteDepthImage(request.depth.data(), request.format, request.ZPD, request.pixelSize,
                                         captureNumbering::Target(number, nameOf));
    numbering->Wrote(folderPrefix, captureNumbering::part::DEPTH, number);
    fileCounter = number + 1;
    return written;
}

void imageExporter::Export(const imageRequest& request)
{
    // An empty folder keeps the earlier prefix. Before any folder is given, the prefix is "",
    // which is the working folder.
    if (!request.folder.isEmpty())
        folderPrefix = request.folder + "/";
    bool written = false;
    // A request of KIND_NONE writes nothing, but ExportDone(false) is still emitted for it.
    if (request.kind == KIND_COLOR)
        written = ExportColor(request);
    else if (request.kind == KIND_DEPTH)
        written = ExportDepth(request);
    fflush(stdout);
    emit ExportDone(written);
}

void imageExporter::run()
{
    slot.Serve(maxContinuousFPS, [this](const imageRequest& request) { Export(request); });
}
