// halvidKinect: the capture program's main window. Its constructor builds the form, loads the
// settings, prepares the capture folder, starts the capture engine (hOpenNI) and pushes the form's
// values into the engine and the views; its slots turn control changes into engine settings and
// refresh the read-outs. Everything here runs on the GUI thread; the engine's signals arrive
// queued. Destroying the window stops and joins every engine thread.
#pragma once

#include <QMainWindow>

#include "app/windowhooks.h"
#include "core/perftimer.h"
#include "cpu/cpuusage.h"
#include "dialogs/programversion.h"
#include "ui_scanner.h"

class hOpenNI;
class QCloseEvent;
class QTimer;

class halvidKinect : public QMainWindow
{
    Q_OBJECT

  public:
    explicit halvidKinect(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~halvidKinect() override;

  private slots:
    void OnChangeDrawingMode(int val);
    void OnChangeUpdateMethod(int val);
    void OnChangeColorSource(int val);
    void OnChangeInterpolateInvalidDepth(int val);
    void OnChangeCalculationMode(int val);
    void OnChangeReuseCalibData();
    void OnChangeSaveLoadCalibData();
    void ClearCalibData();
    void OnChangeColorExportFormat(int val);
    void OnChangeDepthExportFormat(int val);
    void OnChangeMaxContinuousFPS(double fps);
    void OnChangeTilt();
    void OnChangePointSize(int val);
    void OnChangeStretchFilter(double val);
    void OnChangeMinDepthSlider();
    void OnChangeMinDepthSpinbox();
    void OnChangeMaxDepthSlider();
    void OnChangeMaxDepthSpinbox();
    void OnChangeSkeletonSmoothingSlider();
    void OnChangeSkeletonSmoothingSpinbox();
    void OnChangeDoubleExpSmoothingSpinbox();
    void OnChangeExportFormatPointCloud(int val);
    void OnChangeAutoCamRotSpeed(double val);
    void OnChangeAutoCamRotAmount(double val);
    void OnChangeBVHType(int val);
    void OnChangeWristEstimateRatio(double val);
    void OnChangeWristSearchRadius(double val);
    void ToggleDoWrists(bool state);
    void ToggleDoPointCloud(bool state);
    void ToggleDoUserTracking(bool state);
    void ToggleDoAutoCamRot(bool state);
    void ToggleDarkSkin();
    void ToggleBVHwritePositions();
    void ToggleDockColor();
    void ToggleDockDepth();
    void ToggleDockCapture();
    void ToggleDockCPU();
    void ToggleDockPointcloudSettings();
    void UpdateWindowMenu();
    void OnChangeVisualizationMenu();
    void UpdateVisualizationMenu();
    void UpdateGUI();
    void UpdateGUI_Color();
    void UpdateGUI_Depth();
    void ShowAboutDialog();
    void CaptureFrame();
    void CaptureContinuous();
    void CaptureBVH();
    void StartCaptureBVH();
    void OnExportDone(bool allWritten);
    void BrowseFolder();
    void ArchiveFiles();
    void OpenCaptureFolder();
    void FPSwarning();
    void ReleaseLog();
    void Tutorial_Motor();
    void Tutorial_Install();
    void Tutorial_Scan();
    void Tutorial_ScanDynamic();
    void Tutorial_BVH();
    void Tutorial_Skeleton();
    void Tutorial_Nuke();
    void SaveState();
    void LoadState();
    void CheckOutputFolder();
    void closeEvent(QCloseEvent* event) override;

  private:
    // The folder captures go to: the capture folder field as CaptureFolderPath reads it.
    QString CaptureFolder() const;
    // Constructor steps.
    void ProbeOpenGL();
    void ApplyOpenNIVersionGate();
    void CreateTimers();
    void Connect();
    void PushSettings();
    // showWrists follows the wrist extension only while the point cloud is on.
    void UpdateShowWrists();
    // On the way out: a take being recorded is finished as its stop button does; a countdown
    // still running ends without a take.
    void EndBVHTakeForQuit();
    // A take the engine ended at a frame it could not write: the BVH button is back at its start.
    void FollowEndedBVHTake();

    Ui_Scanner ui;
    hOpenNI* openNI = nullptr;
    cpuUsage cpuMeter;
    QTimer* updateGUITimer = nullptr;
    QTimer* bvhCountdownTimer = nullptr;
    QTimer* fpsWarningTimer = nullptr;
    int fpsWarningDelay = 10000;
    double smoothedFPS = 30.0;
    int bvhCountdown = 0;
    bool fpsWarningAllowed = true;
    perfTimer captureRateTimer;
    double captureRate = 0.0;
    // Times the refreshes, so the frame-rate smoothing follows the clock, not the tick count.
    perfTimer refreshTimer;
    // The unusable capture folder last reported, so it is said once.
    QString reportedCaptureFolder;
    // The splash and the sound cues the engine asks for; outlives openNI.
    windowHooks hooks;

    friend class halvidKinectProbe; // tests read the fields
};
