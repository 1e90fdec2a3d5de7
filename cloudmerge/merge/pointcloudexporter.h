// pointcloudExporter of the cloud merge program: writes each processed cloud as OBJ, PDC or
// BIN v0.15 on its own thread through the shared format writers. The worker thread sets
// format and posts one request at a time (ExportPoints/ExportQuads) only after the previous
// ExportDone; the GUI thread sets stretch; run() is the exporter thread's only loop.
#pragma once

#include "formats/numberedfiles.h"
#include "formats/outputtarget.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

class pointcloudExporter : public QThread
{
    Q_OBJECT

  public:
    enum
    {
        FormatOBJ = 2,
        FormatPDC = 3,
        FormatBIN = 4
    };

    explicit pointcloudExporter(QObject* parent = nullptr);
    ~pointcloudExporter() override;

    // Worker thread. Copies the 307200-point buffer; folder "" keeps the previous folder; name ""
    // selects the default name.
    void ExportPoints(QString folder, const float* positions, int count, QString name);
    void ExportQuads(QString folder, const float* positions, const uint32_t* grid, int count,
                     int faceIndexCount, QString name);

    // The default name of the compressed BIN export, the program's own result; the number is not
    // padded.
    static const formats::numberedName kBINResultName;

    void BuildQuadIndices();
    // faces = the grid's quads whose four points have depth and whose stretch is within bounds,
    // each written in reverse corner order.
    void FilterQuads();

    std::atomic<bool> quit{false};
    // Set by run() as its last step; read after wait() so that everything run() did is ordered
    // before what follows the join (Qt's own join is invisible to the thread sanitizer).
    std::atomic<bool> loopEnded{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> request{false};
    // Whether the last write left its file whole; set before its ExportDone.
    std::atomic<bool> lastWhole{true};
    int fileCounter = 0; // exporter thread only
    bool quadMode = false;
    std::atomic<int> format{0};
    std::atomic<double> stretch{0.3};
    QString folderPrefix;
    QString outputName;
    std::vector<float> positions;
    int pointCount = 0;
    std::vector<uint32_t> faces;
    int faceIndexCount = 0;
    std::vector<uint32_t> quadGrid;

  signals:
    void ExportDone();

  protected:
    void run() override;

  private:
    void Post(QString folder, const float* points, int count, QString name);
    // The request's name as given (the export of that file made again replaces it), else the
    // default name numbered past the counter and every file of that name in the folder; a
    // default name never replaces anything, and number follows it to where it goes.
    formats::outputTarget Target(const formats::numberedName& defaultName, int& number) const;
    // Each returns whether its file is whole.
    bool ExportOBJ();
    bool ExportPDC();
    bool ExportBINCompressed();
};
