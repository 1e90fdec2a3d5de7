// pointCloudProcessor: turns each depth frame the capture thread hands over into the point
// buffer, texture coordinates and (quads mode) the quad list, on a thread of its own, and hands
// them to the 3D view, the skeleton solver and, on a capture request, its pointcloudExporter.
// Capture thread: SetData, SetNoData, SetUsers. GUI or capture thread: RequestCapture. GUI
// thread: the settings, StopThread. One lock of its own, a leaf (handoffMutex, the frame and
// request hand-over); the view's and the solver's locks are taken one at a time, never together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <QString>
#include <QThread>

#include <QVector>

#include "core/userinfo.h"
#include "export/threadend.h"

class captureNumbering;
class cloudView;
class skeletonProcessor;
class pointcloudExporter;

class pointCloudProcessor : public QThread
{
    Q_OBJECT
  public:
    // view and skeleton (the solver, which gets the points for its wrist search) may be null;
    // neither is owned. The exporter numbers its files with numbering (its own when null).
    pointCloudProcessor(QObject* parent, cloudView* view, skeletonProcessor* skeleton,
                        std::shared_ptr<captureNumbering> numbering = nullptr);
    ~pointCloudProcessor() override;

    // Capture thread: copies the frame (null pointers are ignored). A frame that arrives during
    // a pass waits for the next pass; a newer one replaces it.
    void SetData(const uint8_t* rgb, const uint16_t* depth, uint64_t ZPD, double pixelSize);
    // Capture thread: the point cloud is off; the last frame is converted again.
    void SetNoData();
    void SetUsers(const QVector<userInfo>& users);

    // The next pass exports its cloud into folder.
    void RequestCapture(const QString& folder);
    // Capture thread, when it stops feeding: withdraws a request no pass has taken up yet (true
    // when there was one; it then gets no ExportDone).
    bool CancelCapture();
    int GetExportFormat() const;
    pointcloudExporter* Exporter() const { return exporter; }

    // GUI thread.
    void StopThread();

    // Settings written by the GUI thread, read once per pass.
    std::atomic<int> drawMode{0}; // 0 points, 1 quads
    std::atomic<int> calcMode{1}; // 0 serial, 1 parallel
    std::atomic<double> stretchFilter{0.0};
    std::atomic<double> minDepth{0.0};
    std::atomic<double> maxDepth{10.0};

    // Passes completed; read by tests and benchmarks.
    std::atomic<int> passCount{0};

  signals:
    // The exporter's completion: whether the file was written whole.
    void ExportDone(bool written);

  public slots:
    void OnExportDone(bool written);

  protected:
    void run() override;

  private:
    struct passInput
    {
        bool capture = false;
        QString capturePath;
    };

    bool TakeUp(passInput& in);
    bool WaitForRewrite();
    void Convert(const passInput& in);

    std::atomic<bool> quit{false};
    std::atomic<bool> busy{false};
    threadEnd runEnd;
    cloudView* view;
    skeletonProcessor* skeleton;
    pointcloudExporter* exporter = nullptr;

    std::mutex handoffMutex;
    // Under handoffMutex: the frame waiting for the next pass and the capture request.
    bool newData = false;
    bool noData = false;
    bool captureRequest = false;
    QString capturePath;
    uint8_t* incomingColor;
    uint16_t* incomingDepth;
    uint64_t incomingZPD = 0;
    double incomingPixelSize = 0;

    // Processor thread only (the view reads them between passes).
    uint8_t* colorCopy;
    uint16_t* depthCopy;
    uint64_t ZPD = 0;
    double pixelSize = 0;
    // Two point buffers written in turn: the solver's wrist search reads the one handed over
    // last (under its lock) while a pass writes the other, so no buffer changes under a reader.
    float* positionBuffers[2];
    float* positions; // the buffer of the pass under way, or of the last pass between passes
    float* texCoords;
    int pointCount = 0;
    uint32_t* faces;
    int faceIndexCount = 0;
    uint32_t* quadTable;
};
