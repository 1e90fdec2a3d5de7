// processor: the cloud merge program's worker thread. For one batch (StartProcessing) it loads
// each BIN file with its colour image, aligns it to the master or the previous cloud, fills the
// points without depth, hands the cloud to the view and to the exporter thread, and reports
// through its queued signals. Thread use: run() on the worker thread; StartProcessing,
// StopProcessing and PreviewFile on the GUI thread, DoneExporting on the exporter thread; the
// window writes the parameter fields at any time and the worker reads them once per file.
#pragma once

#include <cstddef> // before cloudslot.h, which uses size_t

#include "files/cloudslot.h"
#include "merge/cloudaligner.h"

#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

class cloudView;
class pointcloudExporter;

class processor : public QThread
{
    Q_OBJECT

  public:
    explicit processor(cloudView* view);
    ~processor() override;

    // GUI thread, only while the thread is not running.
    void StartProcessing(QVector<QString> paths);
    // GUI thread: ends the batch before its next file.
    void StopProcessing();
    // GUI thread: true once run() has ended; everything run() did is then visible to the caller
    // (Qt's join alone is invisible to the thread sanitizer).
    bool RunEnded() const { return runEnded.load(std::memory_order_acquire); }

    // Read a BIN file into the current, master or preview slot; false (with a console line)
    // when the file is not a readable BIN file, the slot then holds no cloud of that file.
    bool LoadFile(QString path);
    bool LoadMasterFile(QString path);
    bool PreviewFile(QString path); // GUI thread

    void AlignCloud();
    void FillInvalids();
    float InterpolateInvalidDepth(int i) const;
    void BuildQuadIndices();

    // Parameters, in the form's units (centimetres for leaf and distance, millimetres for epsilon).
    std::atomic<bool> fillInvalids{true};
    std::atomic<int> exportFormat{0};     // 0 none, 1 OBJ, 2 PDC, 3 BIN v0.15
    std::atomic<int> exportType{0};       // 0 points, 1 quads
    std::atomic<int> registrationType{0}; // 0 none, 1 ICP, 2 non-linear ICP, 3 SAC-IA
    std::atomic<int> alignTo{0};          // 0 master, 1 sequence
    QString masterFile;                   // see MasterFile()
    std::atomic<bool> doDownsample{true};
    std::atomic<bool> doRemoveOutliers{false};
    std::atomic<float> leafSize{2.0f};
    std::atomic<int> meanK{50};
    std::atomic<double> stdDevMulThresh{1.0};
    std::atomic<int> maxIterations{512};
    std::atomic<double> epsilon{0.01};
    std::atomic<double> distanceThreshold{6.0};
    std::atomic<double> searchRadius{0.4};
    std::atomic<double> minSampleDistance{0.01};
    cloudView* view;
    pointcloudExporter* exporter;
    std::atomic<bool> stop{true};
    // A flag raised elsewhere, on any thread, that ends the batch before its next file as a stop
    // does, without waiting for the GUI thread (the program's quit signals raise theirs at once).
    const std::atomic<bool>* stopAtOnce = nullptr;
    std::atomic<bool> exporting{false};
    QVector<QString> files;
    cloudSlot current;
    std::vector<uint32_t> quadGrid;
    cloudSlot master;
    cloudSlot preview;
    cloudAligner aligner;
    QString currentPath;
    // The file whose export is being written: set by the worker before each hand-off, read by
    // DoneExporting.
    QString exportingPath;

    // The master path is a string shared with the GUI thread: set and read through these.
    void SetMasterFile(QString path);
    QString MasterFile() const;

  signals:
    void AdvanceProgress(QString filePath);
    void DoneProcessing();
    void HighlightFile(QString filePath);
    // Each step of a file; last, the batch's end: "Done" when it ran to its end, otherwise
    // "Stopped after N of M files".
    void SetStatusMessage(QString text);
    // A file of the batch that could not be read (its console line says why), just before its
    // AdvanceProgress: the window leaves its row checked.
    void FileNotRead(QString filePath);
    // The file's cloud went to the exporter (just before its AdvanceProgress), and later whether
    // its export is whole (emitted on the exporter thread; a failure's console line says why).
    void ExportHandedOver(QString filePath);
    void ExportFinished(QString filePath, bool whole);

  public slots:
    // Exporter thread (a direct connection): the export handed over is written, or failed.
    void DoneExporting();

  protected:
    void run() override;

  private:
    bool Stopping() const { return stop || (stopAtOnce && stopAtOnce->load()); }
    bool Load(QString path, cloudSlot& slot);
    void HandToView(const cloudSlot& slot);
    void HandToExporter();

    mutable std::atomic_flag masterLock = ATOMIC_FLAG_INIT;
    std::atomic<bool> runEnded{true};
};
