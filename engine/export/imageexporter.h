// imageExporter: one image writer thread (hOpenNI owns a colour and a depth instance). The
// thread that starts a capture posts a request with a copy of the frame current at that moment;
// the exporter thread writes it through FreeImage and emits ExportDone, exactly once per request,
// also when the save fails or the format was None or none of the list (said on the console,
// nothing written); its argument says whether the request's file was written whole. The GUI thread sets
// format and maxContinuousFPS and stops the thread. One lock, a leaf: the request slot's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QThread>

#include "export/capturenumbering.h"
#include "export/requestslot.h"

class imageExporter : public QThread
{
    Q_OBJECT
  public:
    // numbering is shared with the program's other exporters (a numbering of its own when null).
    explicit imageExporter(QObject* parent, std::shared_ptr<captureNumbering> numbering = nullptr);
    ~imageExporter() override;

    // Any thread. Each copies the 640 x 480 frame and takes the current format with it; a
    // folder of "" keeps the previous request's folder.
    void RequestColor(const QString& folder, const uint8_t* rgb);
    void RequestDepth(const QString& folder, const uint16_t* depth, uint64_t ZPD, double pixelSize);

    // GUI thread.
    void StopThread();

    // Colour 0 to 11 or depth 0 to 4; set before each request.
    std::atomic<int> format{3};
    std::atomic<double> maxContinuousFPS{30.0};
    // One past the number of the last image; the shared numbering gives the next one. Read by
    // tests.
    std::atomic<int> fileCounter{0};

  signals:
    // written: the file is whole under its name (a format of None by then asks for no file).
    void ExportDone(bool written);

  protected:
    void run() override;

  private:
    enum kindOfImage
    {
        KIND_NONE = 0,
        KIND_COLOR = 1,
        KIND_DEPTH = 2,
    };

    struct imageRequest
    {
        imageRequest(); // both frames at full size, black
        int kind = KIND_NONE;
        int format = 0;
        QString folder;
        std::vector<uint8_t> rgb;
        std::vector<uint16_t> depth;
        uint64_t ZPD = 0;
        double pixelSize = 0;
    };

    void Export(const imageRequest& request);
    // Each returns whether the request's file was written whole.
    bool ExportColor(const imageRequest& request);
    bool ExportDepth(const imageRequest& request);

    requestSlot<imageRequest> slot;
    // Exporter thread only.
    QString folderPrefix;
    std::shared_ptr<captureNumbering> numbering;
};
