// hOpenNI: the capture program's sensor side. Owns the OpenNI context and generators, the frame
// buffers, the motor, the skeleton solver and the worker threads (point-cloud processor, colour
// and depth image exporters, skeleton streamer), and runs the capture loop on its own thread.
// The GUI thread constructs and destroys it, calls every slot and the operations marked GUI and
// writes the setting fields; the capture thread runs run() and the frame steps. Frames reach
// other threads only through the published copies (Acquire... and the exporters' requests).
// The user events (OnNewUser ... OnPoseDetected) are OpenNI callbacks: they run on the capture
// thread inside the update call, under the user generator's own lock, and reach this object
// through the cookie given at registration. They take only lastSkeletonMutex, a leaf: the user
// step calls the generator while holding frameMutex.
// Lock order: frameMutex -> (the solver's skeletonMutex | the streamer's packetMutex | the
// view's lock | lastSkeletonMutex), one at a time; captureFolderMutex, lastSkeletonMutex and
// the frames' locks are leaves, held without calling OpenNI.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <mutex>
#include <QString>
#include <QThread>
#include <QVector>

#include <XnOpenNI.h>

#include "capture/framemetadata.h"
#include "capture/sharedframe.h"
#include "core/skeletondata.h"
#include "core/userinfo.h"
#include "export/threadend.h"
#include "motor/kinectmotor.h"
#include "skeleton/jointsource.h"
#include "skeleton/skeletonprocessor.h"

class captureHooks;
class captureNumbering;
class cloudView;
class imageExporter;
class pointCloudProcessor;
class TCPserver;

struct openNIVersionNumber
{
    int major = 0;
    int minor = 0;
    int maintenance = 0;
    int build = 0;
};

constexpr int MAX_USERS = 15;

class hOpenNI : public QThread
{
    Q_OBJECT
  public:
    // view (the 3D view) and hooks may be null and are not owned; usb replaces the motor's USB
    // layer (tests) and must outlive this object. The thread runs only after a complete
    // start-up (IsStarted).
    hOpenNI(QObject* parent, cloudView* view, captureHooks* hooks = nullptr, motorUsb* usb = nullptr);
    ~hOpenNI() override;

    // GUI thread. Stops the finisher of left takes first (a finish in hand is dropped, its take
    // left for the next start), then ends the capture loop.
    void StopThread();
    void SetMaxContinuousFPS(double fps);
    void StartBVHCapture();
    // Ends the take under frameMutex, so no frame goes into it after, then finishes it outside.
    void StopBVHCapture();
    QVector<userInfo> GetUsers();
    skeletonData GetSkeletonData();
    bool IsAnyUserTracked();
    // Drops the stored calibration and sends every listed user back to calibration; while the
    // thread runs this happens at its next pass.
    void ClearCalibData();
    static void SetDoSounds(bool on);
    bool IsStarted() const { return started; }

    // The folder every request carries; a copy is taken for each request. Takes left there
    // unfinished are finished in the background.
    void SetCaptureFolder(const QString& folder);
    QString CaptureFolder();

    // GUI thread (single captures) or capture thread (continuous): requests one capture of
    // every part whose format is not None; returns whether anything was requested.
    bool StartCapture();

    // GUI thread: the latest colour (or infra-red) and shaded depth frames, 640 x 480 RGB. Each
    // pointer stays valid and unchanged until the next call of the same function; null before
    // the first frame.
    const uint8_t* AcquireColorFrame();
    const uint8_t* AcquireDepthViewFrame();
    // Any thread: copies of the latest frames (false before the first one).
    bool CopyColorFrame(uint8_t* rgb);
    bool CopyDepthFrame(uint16_t* depth);
    bool CopyDepthViewFrame(uint8_t* rgb);

    // An LED code for the loop to send (only while the motor is available).
    void RequestLED(int code);
    // The skeleton smoothing last handed to the user generator (or waiting for the next pass).
    float SkeletonSmoothing() const { return smoothingValue.load(); }

    // Settings the GUI thread writes; the capture thread reads each once per use.
    std::atomic<bool> doColor{true};
    std::atomic<bool> doDepth{true};
    std::atomic<bool> doPointCloud{true};
    std::atomic<bool> doUserTracking{true};
    std::atomic<int> updateMethod{2}; // 0 wait for any update, 1 update without waiting, 2 none
    std::atomic<int> interpolationMode{0};
    std::atomic<int> colorExportFormat{0};
    std::atomic<int> depthExportFormat{0};
    std::atomic<bool> continuousCapture{false};
    std::atomic<bool> bvhWritePositions{false};

    // Read by the GUI thread.
    std::atomic<int> colorSource{0}; // 0 visible light, 1 infra-red
    std::atomic<bool> depthRegistration{true};
    openNIVersionNumber openNIVersion;
    bool motorAvailable = false;
    KinectMotor motor;
    std::atomic<bool> capturing{false};
    std::atomic<bool> colorExportPending{false};
    std::atomic<bool> depthExportPending{false};
    std::atomic<bool> pointCloudExportPending{false};
    std::atomic<bool> recordingBVH{false};
    std::atomic<bool> startBVHRequest{false};
    std::atomic<bool> haveCalibration{false};
    // Set by the user events when a calibration succeeded; consumed by the user step.
    std::atomic<bool> calibrationComplete{false};

    // Frames the depth steps have produced; read by tests.
    std::atomic<int> depthFrameCount{0};

    skeletonProcessor skeleton;
    TCPserver* tcpServer = nullptr;
    pointCloudProcessor* cloudProcessor = nullptr;
    imageExporter* colorExporter = nullptr;
    imageExporter* depthExporter = nullptr;
    // One numbering for the three exporters, so one capture's files carry one number.
    std::shared_ptr<captureNumbering> numbering;

    // The node handles, for the depth image view's joint projection (set once at start-up).
    XnNodeHandle depthGenerator = nullptr;
    XnNodeHandle userGenerator = nullptr;

  signals:
    void NewColorFrameAvailable();
    void NewDepthFrameAvailable();
    // A capture completed; allWritten when every file it asked for is whole under its name.
    void ExportDone(bool allWritten);

  public slots:
    void OnChangeColorSource(int val);
    void OnChangeDepthRegistration(int val);
    void OnChangeSkeletonSmoothing(double val);
    void OnChangeDoubleExpSmoothing(double val);
    void SetDoUserTracking(bool state);
    void ToggleDoPointCloud(bool state);
    void ExportDoneColor(bool written);
    void ExportDoneDepth(bool written);
    void ExportDonePointCloud(bool written);

  protected:
    void run() override;

  private:
    bool InitColorGenerator();
    bool InitIRGenerator();
    bool InitDepthGenerator();
    bool InitUserGenerator();
    bool StartUp();

    // The user events, registered with this object as the cookie.
    static void XN_CALLBACK_TYPE OnNewUser(XnNodeHandle generator, XnUserID user, void* cookie);
    static void XN_CALLBACK_TYPE OnLostUser(XnNodeHandle generator, XnUserID user, void* cookie);
    static void XN_CALLBACK_TYPE OnCalibrationStart(XnNodeHandle generator, XnUserID user, void* cookie);
    static void XN_CALLBACK_TYPE OnCalibrationEnd(XnNodeHandle generator, XnUserID user, XnBool success,
                                                  void* cookie);
    static void XN_CALLBACK_TYPE OnPoseDetected(XnNodeHandle generator, const XnChar* pose, XnUserID user,
                                                void* cookie);
    void NewUser(XnUserID user);
    void LostUser(XnUserID user);
    void CalibrationStart(XnUserID user);
    void CalibrationEnd(XnUserID user, bool success);
    void PoseDetected(const char* pose, XnUserID user);
    // Applies the stored calibration to the user; false, said on the console, when none loaded.
    bool LoadStoredCalibration(XnUserID user);
    // Pose detection of the calibration pose when one is needed, else a forced calibration.
    void RestartCalibration(XnUserID user);
    void PlayCue(const char* file);
    // lastSkeletonData, only ever touched under lastSkeletonMutex.
    void SetSkeletonStatus(bool calibrating, bool tracking);
    void SetSkeletonCalibrating();
    void StoreLastSkeleton(const skeletonData& data);
    skeletonData CopyLastSkeleton();
    // ClearCalibData's work: on the capture thread while it runs, else on the GUI thread.
    void ClearCalibration();
    void UnregisterUserEvents();

    // Capture thread: the loop's steps.
    void ApplyGeneratorRequests();
    void CheckCaptureComplete();
    void ProcessColorFrame();
    void UpdateUsers();
    void ProcessDepthFrame();
    void UpdatePointCloud();
    // The processor is no longer fed: its request that no pass took up completes without a file.
    void DropUnfedPointCloud();
    void ReportPointCloudOff();
    void ReadDepthConstants();

    // The generator switches, on the capture thread once it runs (GUI thread before).
    void SwitchColorSource(int val);
    void SwitchDepthRegistration(bool on);

    std::atomic<bool> stop{false};
    bool started = false;
    threadEnd runEnd;
    captureHooks* hooks;
    cloudView* view;
    openNIJointSource jointSource;

    // Capture thread only: the frames as the steps build them.
    uint8_t* colorBuffer;
    uint16_t* depthBuffer;
    uint8_t* depthViewBuffer;
    // Published copies for every other thread.
    sharedFrame colorFrame;
    sharedFrame depthFrame;
    sharedFrame depthViewFrame;

    // The depth constants of the last frame (read on the capture thread).
    std::atomic<uint64_t> ZPD{0};
    std::atomic<double> pixelSize{0.0};

    // Posting a capture and ending one on the capture thread exclude each other.
    std::mutex captureStateMutex;
    std::atomic<bool> capturePosted{false}; // the running capture requested something
    // A file of the running capture was not written; set before its pending flag is cleared.
    std::atomic<bool> captureFileMissing{false};
    // The point cloud was left out of this capture (or continuous run) and said so once.
    std::atomic<bool> pointCloudOffReported{false};
    std::atomic<int> colorSourceRequest{-1};
    std::atomic<int> registrationRequest{-1};
    std::atomic<bool> ledChanged{false};
    std::atomic<int> ledValue{0};
    std::atomic<bool> smoothingChanged{false};
    std::atomic<float> smoothingValue{0.0f};

    std::mutex captureFolderMutex;
    QString captureFolder;

    XnContext* context = nullptr;
    XnNodeHandle imageGenerator = nullptr;
    XnNodeHandle irGenerator = nullptr;
    frameMetaData<XnImageMetaData> imageMetaData;
    frameMetaData<XnIRMetaData> irMetaData;
    frameMetaData<XnDepthMetaData> depthMetaData;
    frameMetaData<XnSceneMetaData> sceneMetaData;
    bool labelsOfThisFrame = false;
    // Set before the thread starts, read-only after.
    bool needPose = false;
    char calibrationPose[20] = {};
    XnNodeHandle callbackUserGenerator = nullptr;
    XnCallbackHandle userCallbacks = nullptr;
    XnCallbackHandle calibrationCallbacks = nullptr;
    XnCallbackHandle poseCallbacks = nullptr;
    std::atomic<bool> clearCalibrationRequest{false};

    XnUserID* userIds;
    uint16_t userCount = 0;
    QVector<userInfo> users; // written on the capture thread under frameMutex

    std::mutex frameMutex;
    std::mutex lastSkeletonMutex;
};
