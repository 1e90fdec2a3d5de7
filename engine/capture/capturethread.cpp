/*
 * Builds and tears down the capture engine and serves the calls other threads make on it. The
 * constructor allocates frame buffers and workers (a point cloud processor and two image exporters
 * sharing one capture numbering), opens the motor, and brings up OpenNI's context and its colour,
 * IR, depth and user generators behind the window's splash. The capture thread starts only if all
 * of that succeeded. Setters store values for the loop to apply while it runs, or drive OpenNI
 * directly when it does not. The exporters' ExportDone signals lower the pending flags that the
 * loop waits on. Shutdown stops the take finisher, the loop, the generators, the workers and
 * OpenNI, in that order.
 */
#include "capture/capturethread.h"

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QFile>

#include "capture/capturehooks.h"
#include "capture/frameformat.h"
#include "capture/usertrackingswitches.h"
#include "export/capturenumbering.h"
#include "export/imageexporter.h"
#include "export/pointcloudexporter.h"
#include "pointcloud/pointcloudprocessor.h"
#include "streaming/tcpserver.h"

namespace
{
void PrintInstallHints()
{
    printf("  Please check your OpenNI installation\n");
    printf("    - Did you remove any non-OpenNI Kinect drivers first?\n");
    printf("    - Were you able to run any of the OpenNI samples?\n");
}

// The messages of one map generator's set-up: create, map mode, start.
struct generatorMessages
{
    const char* create;
    const char* mode;
    const char* start;
};

// The shape shared by the xnCreate*Generator functions, so one helper sets up every map generator.
typedef XnStatus (*createGenerator)(XnContext*, XnNodeHandle*, XnNodeQuery*, XnEnumerationErrors*);

// Each step runs only if the previous one succeeded. failed always holds the message of the last
// step attempted. For example, if the map mode is rejected, failed is messages.mode and the start
// step is skipped.
bool InitMapGenerator(XnContext* context, XnNodeHandle& node, createGenerator create, bool startNow,
                      const generatorMessages& messages)
{
    XnStatus status = create(context, &node, nullptr, nullptr);
    const char* failed = messages.create;
    if (status == XN_STATUS_OK)
    {
        // The standard frame size at 30 frames per second.
        XnMapOutputMode mode{XnUInt32(FRAME_WIDTH), XnUInt32(FRAME_HEIGHT), 30};
        status = xnSetMapOutputMode(node, &mode);
        failed = messages.mode;
    }
    if (status == XN_STATUS_OK && startNow)
    {
        status = xnStartGenerating(node);
        failed = messages.start;
    }
    if (status == XN_STATUS_OK)
        return true;
    // Each message is a printf format with one %s for the status text.
    printf(failed, xnGetStatusString(status));
    PrintInstallHints();
    return false;
}
} // namespace

hOpenNI::hOpenNI(QObject* parent, cloudView* view, captureHooks* hooks, motorUsb* usb)
    : QThread(parent), motor(usb ? *usb : OpenNIMotorUsb()), hooks(hooks), view(view),
      colorFrame(COLOR_FRAME_BYTES), depthFrame(DEPTH_FRAME_BYTES), depthViewFrame(COLOR_FRAME_BYTES)
{
    // The trailing () zero-initialises the ids and the frame buffers.
    userIds = new XnUserID[MAX_USERS]();
    SetSkeletonStatus(false, false);
    colorBuffer = new uint8_t[COLOR_FRAME_BYTES]();
    depthBuffer = new uint16_t[FRAME_PIXELS]();
    depthViewBuffer = new uint8_t[COLOR_FRAME_BYTES]();
    skeleton.SetJointSource(&jointSource);

    // Shared by all three workers, so the files of one capture get their numbers from one place.
    numbering = std::make_shared<captureNumbering>();
    cloudProcessor = new pointCloudProcessor(this, view, &skeleton, numbering);
    colorExporter = new imageExporter(this, numbering);
    depthExporter = new imageExporter(this, numbering);

    XnVersion version{};
    xnGetVersion(&version);
    openNIVersion = {version.nMajor, version.nMinor, version.nMaintenance, int(version.nBuild)};
    printf("using OpenNI\t\t\tv%d.%d.%d  build: %d\n", version.nMajor, version.nMinor, version.nMaintenance,
           int(version.nBuild));

    motorAvailable = motor.Open();
    if (motorAvailable)
        motor.SetLED(0);

    tcpServer = new TCPserver(this);

    // hooks may be null, in which case no splash is shown.
    if (hooks)
        hooks->ShowSplash();
    started = StartUp();
    if (hooks)
        hooks->CloseSplash();
    fflush(stdout);
    // After a failed start-up the object still exists, but the thread is never started, so the
    // setters drive OpenNI directly.
    if (started)
    {
        stop = false;
        // Started is called before the thread runs, so the Join in StopThread or the destructor
        // pairs with the Mark at the end of run.
        runEnd.Started();
        start(QThread::InheritPriority);
    }
}

// Construction steps from OpenNI to the connections; false leaves the thread unstarted.
bool hOpenNI::StartUp()
{
    const XnStatus status = xnInit(&context);
    if (status != XN_STATUS_OK)
    {
        printf("\nError initializing OpenNI context: %s\n", xnGetStatusString(status));
        // Nulled so the destructor does not release a context that failed to initialise.
        context = nullptr;
        return false;
    }
    // Events are processed between the slow steps, so the GUI, including the splash, keeps
    // responding.
    QCoreApplication::processEvents();
    if (!InitColorGenerator())
        return false;
    QCoreApplication::processEvents();
    if (!InitIRGenerator())
        return false;
    QCoreApplication::processEvents();
    if (!InitDepthGenerator())
        return false;
    QCoreApplication::processEvents();
    if (!InitUserGenerator())
        return false;
    QCoreApplication::processEvents();

    // Wiring happens only after every generator is up. A failed start-up leaves the exporters
    // unconnected.
    tcpServer->SetUserGenerator(userGenerator);
    connect(colorExporter, &imageExporter::ExportDone, this, &hOpenNI::ExportDoneColor);
    connect(depthExporter, &imageExporter::ExportDone, this, &hOpenNI::ExportDoneDepth);
    connect(cloudProcessor, &pointCloudProcessor::ExportDone, this, &hOpenNI::ExportDonePointCloud);

    printf("User Calibration file:\t\t");
    // Only the file's presence is recorded here.
    if (QFile::exists(USER_CALIBRATION_FILE))
    {
        printf("Found\n");
        haveCalibration = true;
    }
    else
    {
        printf("Not found\n");
    }
    QCoreApplication::processEvents();
    return true;
}

bool hOpenNI::InitColorGenerator()
{
    // The colour generator starts now only when colour is the source, and IR only when IR is. For
    // example, with colorSource 1 both are created and configured, but only IR generates.
    return InitMapGenerator(context, imageGenerator, xnCreateImageGenerator, colorSource.load() == 0,
                            {"\nError initializing color production node: %s\n",
                             "\nError setting up color production node: %s\n",
                             "\nError starting up color production node: %s\n"});
}

bool hOpenNI::InitIRGenerator()
{
    return InitMapGenerator(context, irGenerator, xnCreateIRGenerator, colorSource.load() == 1,
                            {"\nError initializing IR production node: %s\n",
                             "\nError setting up IR production node: %s\n",
                             "\nError starting up IR production node: %s\n"});
}

bool hOpenNI::InitDepthGenerator()
{
    if (!InitMapGenerator(context, depthGenerator, xnCreateDepthGenerator, true,
                          {"\nError initializing depth production node: %s\n",
                           "\nError setting up depth production node: %s\n",
                           "\nError starting up depth production node: %s\n"}))
        return false;
    // The constants are read at start-up, so they are set before the first frame.
    ReadDepthConstants();
    return true;
}

hOpenNI::~hOpenNI()
{
    printf("~hOpenNI start....");
    // Left takes being finished are left for the next start, while the rest goes down.
    skeleton.TakeFinisher().Stop();
    // The loop ends first, so no frame step runs against stopped generators or workers.
    stop = true;
    wait();
    runEnd.Join();
    // User events are unregistered before the generators stop.
    UnregisterUserEvents();
    printf("  stopping generators....");
    for (XnNodeHandle node : {imageGenerator, irGenerator, depthGenerator})
        if (node)
            xnStopGenerating(node);
    printf("DONE\n");
    doColor = false;
    doDepth = false;
    doPointCloud = false;
    // Each worker's thread is stopped before the worker is deleted.
    if (cloudProcessor)
        cloudProcessor->StopThread();
    if (colorExporter)
        colorExporter->StopThread();
    if (depthExporter)
        depthExporter->StopThread();
    // The workers hold pointers to members (the solver, the view's hand-offs): they go first.
    delete cloudProcessor;
    delete colorExporter;
    delete depthExporter;
    delete tcpServer; // stops its thread
    cloudProcessor = nullptr;
    colorExporter = depthExporter = nullptr;
    tcpServer = nullptr;
    // The user generator is released here but was not stopped with the map generators above.
    for (XnNodeHandle node : {imageGenerator, irGenerator, depthGenerator, userGenerator})
        if (node)
            xnProductionNodeRelease(node);
    if (context)
        xnContextRelease(context);
    context = nullptr;
    // The buffers are freed last, after every worker that was handed them has been deleted.
    delete[] colorBuffer;
    delete[] depthBuffer;
    delete[] depthViewBuffer;
    delete[] userIds;
    printf("~hOpenNI end\n");
    fflush(stdout);
}

void hOpenNI::StopThread()
{
    printf("Waiting for hOpenNI to quit....");
    fflush(stdout);
    // First, so that no left take is finished while the engine goes down.
    skeleton.TakeFinisher().Stop();
    stop = true;
    wait();
    runEnd.Join();
    printf("OK\n");
    fflush(stdout);
}

void hOpenNI::SetMaxContinuousFPS(double fps)
{
    // The same cap applies to all three exporters; missing ones are skipped.
    for (imageExporter* e : {colorExporter, depthExporter})
        if (e)
            e->maxContinuousFPS = fps;
    if (cloudProcessor && cloudProcessor->Exporter())
        cloudProcessor->Exporter()->maxContinuousFPS = fps;
}

void hOpenNI::SetCaptureFolder(const QString& folder)
{
    {
        // The folder is guarded because the capture thread reads it through CaptureFolder.
        std::unique_lock<std::mutex> lock(captureFolderMutex);
        captureFolder = folder;
    }
    // Takes left there that could not be finished yet are finished once there is room.
    skeleton.WatchTakes(folder);
}

QString hOpenNI::CaptureFolder()
{
    std::unique_lock<std::mutex> lock(captureFolderMutex);
    return captureFolder;
}

void hOpenNI::RequestLED(int code)
{
    // The value is stored before the flag, so when the loop takes the flag it reads this value.
    ledValue = code;
    ledChanged = true;
}

void hOpenNI::StartBVHCapture()
{
    // recordingBVH is set at once, and the take itself starts on the next frame with a tracked
    // user.
    startBVHRequest = true;
    recordingBVH = true;
    RequestLED(6);
}

void hOpenNI::StopBVHCapture()
{
    {
        // Under frameMutex, so ending the take cannot interleave with a frame's WriteBVHFrame in
        // UpdateUsers.
        std::unique_lock<std::mutex> lock(frameMutex);
        recordingBVH = false;
        skeleton.EndBVH();
    }
    // The copy into the final file holds no lock that a frame or the window waits on.
    skeleton.FinishBVH();
    RequestLED(1);
}

QVector<userInfo> hOpenNI::GetUsers()
{
    std::unique_lock<std::mutex> lock(frameMutex);
    return users;
}

skeletonData hOpenNI::GetSkeletonData()
{
    return CopyLastSkeleton();
}

bool hOpenNI::IsAnyUserTracked()
{
    std::unique_lock<std::mutex> lock(frameMutex);
    // Read through a const view: a non-const loop would detach (write) the shared list.
    for (const userInfo& u : qAsConst(users))
        if (u.tracking)
            return true;
    return false;
}

const uint8_t* hOpenNI::AcquireColorFrame()
{
    return colorFrame.Acquire();
}

const uint8_t* hOpenNI::AcquireDepthViewFrame()
{
    return depthViewFrame.Acquire();
}

bool hOpenNI::CopyColorFrame(uint8_t* rgb)
{
    return colorFrame.CopyLatest(rgb);
}

bool hOpenNI::CopyDepthFrame(uint16_t* depth)
{
    return depthFrame.CopyLatest(depth);
}

bool hOpenNI::CopyDepthViewFrame(uint8_t* rgb)
{
    return depthViewFrame.CopyLatest(rgb);
}

// The generator switches run on the capture thread while it runs, so OpenNI's nodes are only
// ever driven from one thread; before start-up (or after a failed one) they run here.
void hOpenNI::OnChangeColorSource(int val)
{
    // The source is stored first, so SwitchDepthRegistration and ProcessColorFrame see the new
    // source.
    colorSource = val;
    if (isRunning())
        colorSourceRequest = val;
    else
        SwitchColorSource(val);
}

void hOpenNI::OnChangeDepthRegistration(int val)
{
    depthRegistration = val != 0;
    if (isRunning())
        registrationRequest = val != 0;
    else
        SwitchDepthRegistration(val != 0);
}

void hOpenNI::SwitchColorSource(int val)
{
    // To switch to colour, IR is stopped and colour started. If stopping IR fails, nothing changes
    // and registration is not reapplied.
    if (val == 0 && irGenerator)
    {
        XnStatus status = xnStopGenerating(irGenerator);
        if (status != XN_STATUS_OK)
        {
            printf("\nError stopping IR production node: %s\n", xnGetStatusString(status));
            return;
        }
        // A missing colour generator counts as success, leaving nothing generating on this side.
        status = imageGenerator ? xnStartGenerating(imageGenerator) : XnStatus(XN_STATUS_OK);
        if (status != XN_STATUS_OK)
            printf("\nError starting up color production node: %s\n", xnGetStatusString(status));
    }
    else if (val != 0 && imageGenerator && irGenerator)
    {
        XnStatus status = xnStopGenerating(imageGenerator);
        if (status != XN_STATUS_OK)
        {
            printf("\nError stopping color production node: %s\n", xnGetStatusString(status));
            return;
        }
        status = xnStartGenerating(irGenerator);
        if (status != XN_STATUS_OK)
            printf("\nError starting up IR production node: %s\n", xnGetStatusString(status));
    }
    // Registration is reapplied after every switch because it only takes effect with the colour
    // source: switching to IR resets the view point.
    SwitchDepthRegistration(depthRegistration.load());
}

void hOpenNI::SwitchDepthRegistration(bool on)
{
    // A depth generator without the alternative view point capability is left untouched.
    if (!depthGenerator || !xnIsCapabilitySupported(depthGenerator, XN_CAPABILITY_ALTERNATIVE_VIEW_POINT))
        return;
    if (on && colorSource.load() == 0 && imageGenerator)
        xnSetViewPoint(depthGenerator, imageGenerator);
    else
        xnResetViewPoint(depthGenerator);
}

void hOpenNI::OnChangeSkeletonSmoothing(double val)
{
    // With no user generator, the value is not even stored.
    if (!userGenerator)
        return;
    smoothingValue = float(val);
    if (isRunning())
        smoothingChanged = true;
    else
        xnSetSkeletonSmoothing(userGenerator, float(val));
}

void hOpenNI::OnChangeDoubleExpSmoothing(double val)
{
    skeleton.smoothingFactor = val;
}

void hOpenNI::SetDoUserTracking(bool state)
{
    doUserTracking = state;
}

void hOpenNI::ToggleDoPointCloud(bool state)
{
    doPointCloud = state;
}

// The failure is recorded before the pending flag drops, so when CheckCaptureComplete sees every
// flag down it also sees the failure.
void hOpenNI::ExportDoneColor(bool written)
{
    if (!written)
        captureFileMissing = true;
    colorExportPending = false;
}

void hOpenNI::ExportDoneDepth(bool written)
{
    if (!written)
        captureFileMissing = true;
    depthExportPending = false;
}

void hOpenNI::ExportDonePointCloud(bool written)
{
    if (!written)
        captureFileMissing = true;
    pointCloudExportPending = false;
}
