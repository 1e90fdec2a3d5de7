// pointcloudExporter: the capture program's point-cloud writer thread. The point-cloud
// processor thread posts a copy of a converted frame (ExportPoints, ExportQuads); the exporter
// thread writes it in the chosen format into the request's folder and emits ExportDone, exactly
// once per request, also when nothing could be written or the format was None (or none of the
// list, said on the console) by then; its argument says whether the file was written whole. The GUI thread
// sets format and maxContinuousFPS and stops the thread. One lock, a leaf: the request slot's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QThread>

#include "export/capturenumbering.h"
#include "export/requestslot.h"
#include "formats/numberedfiles.h"

// Values of pointcloudExporter::format (the items of the point-cloud export combo box).
enum pointCloudFormat
{
    CLOUD_NONE = 0,
    CLOUD_BIN = 1,
    CLOUD_BIN_COMPRESSED = 2,
    CLOUD_OBJ = 3,
    CLOUD_OFF = 4,
    CLOUD_PLY = 5,
    CLOUD_PDC = 6,
};

class pointcloudExporter : public QThread
{
    Q_OBJECT
  public:
    // numbering is shared with the program's other exporters (a numbering of its own when null).
    explicit pointcloudExporter(QObject* parent, std::shared_ptr<captureNumbering> numbering = nullptr);
    ~pointcloudExporter() override;

    // Processor thread: copies count points (and faceIndexCount quad indices) with the frame's
    // zero-plane distance and pixel size. A folder of "" keeps the previous request's folder.
    void ExportPoints(const QString& folder, const float* positions, int count, uint64_t ZPD,
                      double pixelSize);
    void ExportQuads(const QString& folder, const float* positions, const uint32_t* faces, int count,
                     int faceIndexCount, uint64_t ZPD, double pixelSize);

    // GUI thread.
    void StopThread();

    // The file name a request numbered fileNumber gets (prefix is the folder followed by "/").
    static QString FileName(int format, bool quadMode, const QString& prefix, int fileNumber);
    // Every name the writers give their files.
    static const std::vector<formats::numberedName>& FileNames();

    std::atomic<int> format{CLOUD_NONE};
    std::atomic<double> maxContinuousFPS{30.0};
    // Past the number of the last file: +1, +200 after a PDC file; the shared numbering gives the
    // next one. Read by tests.
    std::atomic<int> fileCounter{0};

  signals:
    // written: the file is whole under its name (a format of None by then asks for no file).
    void ExportDone(bool written);

  protected:
    void run() override;

  private:
    struct cloudRequest
    {
        cloudRequest(); // buffers for the most points and quad indices a request carries
        std::vector<float> positions;
        std::vector<uint32_t> faces;
        int pointCount = 0;
        int faceIndexCount = 0;
        bool quadMode = false;
        QString folder;
        uint64_t ZPD = 0;
        double pixelSize = 0;
    };

    void Post(const QString& folder, const float* positions, const uint32_t* faces, int count,
              int faceIndexCount, bool quadMode, uint64_t ZPD, double pixelSize);
    // Whether the request's file was written whole.
    bool Write(const cloudRequest& request);

    requestSlot<cloudRequest> slot;
    // Exporter thread only.
    QString folderPrefix;
    std::shared_ptr<captureNumbering> numbering;
};
