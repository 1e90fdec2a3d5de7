// The capture loop and its per-frame steps, all on the capture thread (StartCapture also on
// the GUI thread for single captures).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "capture/capturethread.h"
#include "capture/colorframe.h"
#include "capture/depthfill.h"
#include "capture/depthshading.h"
#include "capture/frameformat.h"
#include "export/capturenumbering.h"
#include "export/imageexporter.h"
#include "export/pointcloudexporter.h"
#include "pointcloud/pointcloudprocessor.h"
#include "streaming/tcpserver.h"
#include "views/cloudview.h"

namespace
{
// The buffers are 640 x 480; a frame of another size is not copied (reported once per kind).
bool StandardSize(const XnMapMetaData* map, const char* kind, bool& reported)
{
    // Width and height must both match; a null map never matches.
    if (map && map->Res.X == XnUInt32(FRAME_WIDTH) && map->Res.Y == XnUInt32(FRAME_HEIGHT))
        return true;
    // reported is the caller's static flag for this kind, so the line is printed at most once per
    // kind for the whole run.
    if (!reported && map)
        printf("Skipping %s frames of %ux%u (expected %dx%d)\n", kind, unsigned(map->Res.X),
               unsigned(map->Res.Y), FRAME_WIDTH, FRAME_HEIGHT);
    reported = true;
    return false;
}
} // namespace

void hOpenNI::run()
{
    // Each pass applies the GUI thread's requests, finishes a completed capture, waits for frames,
    // and then processes them. The loop ends when StopThread or the destructor sets stop.
    while (!stop.load())
    {
        // Requests made on the GUI thread are applied here, so OpenNI nodes are driven from this
        // thread only.
        ApplyGeneratorRequests();
        // The exchange consumes the change, so each request reaches the motor once, with the
        // latest value stored.
        if (ledChanged.exchange(false) && motorAvailable)
            motor.SetLED(ledValue.load());
        CheckCaptureComplete();

        // A method of 0 waits for any generator to update, and 1 updates without waiting.
        const int method = updateMethod.load();
        if (method != 0 && method != 1)
        {
            // No update call, so no new frame: the last one's data stays "new" and must not
            // be processed again.
            yieldCurrentThread();
            continue;
        }
        const XnStatus status = method == 0 ? xnWaitAnyUpdateAll(context) : xnWaitNoneUpdateAll(context);
        if (status != XN_STATUS_OK)
            printf("Read failed: %s\n", xnGetStatusString(status));

        // Steps are keyed to new depth data, and their order matters. Colour goes first, so
        // UpdatePointCloud feeds this frame's colour. Users go before depth, so labelsOfThisFrame
        // is already known when ProcessDepthFrame shades. The cloud goes last, with both buffers
        // current.
        if (xnIsDataNew(depthGenerator))
        {
            const bool tracking = doUserTracking.load();
            // The flag is cleared so that labels fetched for an earlier frame are never used to
            // shade this one.
            labelsOfThisFrame = false;
            if (doColor.load())
                ProcessColorFrame();
            if (tracking)
                UpdateUsers();
            if (doDepth.load())
                ProcessDepthFrame();
            // When the cloud is neither shown nor needed for tracking, a pending cloud export is
            // cancelled instead of waiting forever.
            if (doPointCloud.load() || tracking)
                UpdatePointCloud();
            else
                DropUnfedPointCloud();
        }
    }
    // Marked after the loop has exited; StopThread and the destructor Join on it after wait().
    runEnd.Mark();
}

void hOpenNI::ApplyGeneratorRequests()
{
    // Each request is taken once, and -1 means none pending.
    const int source = colorSourceRequest.exchange(-1);
    if (source >= 0)
        SwitchColorSource(source);
    const int registration = registrationRequest.exchange(-1);
    if (registration >= 0)
        SwitchDepthRegistration(registration != 0);
    if (smoothingChanged.exchange(false) && userGenerator)
        xnSetSkeletonSmoothing(userGenerator, smoothingValue.load());
    if (clearCalibrationRequest.exchange(false))
        ClearCalibration();
}

void hOpenNI::CheckCaptureComplete()
{
    // These are read under captureStateMutex, which StartCapture also holds while raising its
    // pending flags, so a half-posted capture is never seen as complete.
    bool allWritten, posted, again;
    {
        std::lock_guard<std::mutex> lock(captureStateMutex);
        // A capture is complete only when every pending flag is down. The ExportDone slots and
        // DropUnfedPointCloud lower them.
        if (!capturing.load() || colorExportPending.load() || depthExportPending.load() ||
            pointCloudExportPending.load())
            return;
        // Consuming the failure flag starts the next capture clean. allWritten is true when no
        // part reported a missing file.
        allWritten = !captureFileMissing.exchange(false);
        // Consumed so that each posted capture is announced exactly once.
        posted = capturePosted.exchange(false);
        again = continuousCapture.load();
        if (!again)
        {
            capturing = false;
            pointCloudOffReported = false;
        }
    }
    // Announced once the capture is over: the next one, started on the announcement, is never
    // ended with it. A continuous capture with every format at None requested nothing: it idles
    // here until a format is chosen or it is stopped, without announcing completions.
    if (posted)
        emit ExportDone(allWritten);
    // In continuous mode StartCapture posts the next capture at once. If it posts nothing,
    // capturing stays true and this check repeats each pass, which is the idling described above.
    if (again)
        StartCapture();
}

void hOpenNI::DropUnfedPointCloud()
{
    // The flag is lowered here only when the processor confirms it cancelled the capture.
    // Otherwise its ExportDone will lower it.
    if (!cloudProcessor || !pointCloudExportPending.load() || !cloudProcessor->CancelCapture())
        return;
    ReportPointCloudOff();
    // The dropped cloud counts as a missing file, so ExportDone reports false.
    captureFileMissing = true;
    pointCloudExportPending = false;
}

void hOpenNI::ReportPointCloudOff()
{
    // Once per capture, or per continuous run while it stays off.
    if (pointCloudOffReported.exchange(true))
        return;
    printf("point cloud not captured: the point cloud and user tracking are switched off\n");
    fflush(stdout);
}

bool hOpenNI::StartCapture()
{
    // The folder is read once, so every part of this capture writes to the same place.
    const QString folder = CaptureFolder();
    const int colorFormat = colorExportFormat.load();
    const int depthFormat = depthExportFormat.load();
    // A format of 0 means that part is not captured.
    const bool color = colorExporter && colorFormat != 0;
    const bool depth = depthExporter && depthFormat != 0;
    // The processor converts only while it is fed; unfed, its part would never complete.
    const bool cloudWanted = cloudProcessor && cloudProcessor->GetExportFormat() != 0;
    // For example, with a cloud format set but both the point cloud and user tracking off,
    // cloudWanted is true and cloud is false. The skip is reported, and colour or depth, if set,
    // are still captured.
    const bool cloud = cloudWanted && (doPointCloud.load() || doUserTracking.load());
    if (cloudWanted && !cloud)
        ReportPointCloudOff();
    if (!color && !depth && !cloud)
    {
        // Nothing runs, so the next request reports again; an idle continuous run stays quiet.
        if (!capturing.load())
            pointCloudOffReported = false;
        return false;
    }

    // Every pending flag is up before capturing, so the loop never sees a half-posted capture
    // as complete; and never while the loop ends the last one.
    {
        std::lock_guard<std::mutex> lock(captureStateMutex);
        if (color)
            colorExportPending = true;
        if (depth)
            depthExportPending = true;
        if (cloud)
            pointCloudExportPending = true;
        // capturePosted marks that CheckCaptureComplete must announce this capture when it ends.
        capturePosted = true;
        capturing = true;
    }

    // The capture's numbers, decided before any of its files is written.
    using part = captureNumbering::part;
    std::vector<part> kinds;
    if (color)
        kinds.push_back(part::COLOR);
    if (depth)
        kinds.push_back(part::DEPTH);
    if (cloud)
        kinds.push_back(cloudProcessor->GetExportFormat() == CLOUD_PDC ? part::PDC : part::CLOUD);
    // Numbers are reserved only for the parts that will actually be written. An empty folder gives
    // an empty prefix.
    numbering->BeginCapture(folder.isEmpty() ? QString() : folder + "/", kinds);

    if (color)
    {
        printf("start capture color\n");
        colorExporter->format = colorFormat;
        colorFrame.WithLatest([&](const uint8_t* frame) { colorExporter->RequestColor(folder, frame); });
    }
    if (depth)
    {
        printf("start capture depth\n");
        depthExporter->format = depthFormat;
        depthFrame.WithLatest(
            [&](const uint8_t* frame)
            {
                // The depth request also carries ZPD and pixelSize, as last read from the depth
                // generator.
                depthExporter->RequestDepth(folder, reinterpret_cast<const uint16_t*>(frame), ZPD.load(),
                                            pixelSize.load());
            });
    }
    if (cloud)
    {
        // The cloud part is running, so a later switch-off is reported again.
        pointCloudOffReported = false;
        cloudProcessor->RequestCapture(folder);
    }
    fflush(stdout);
    return true;
}

void hOpenNI::ProcessColorFrame()
{
    // These flags are static, so they are shared by every instance and last for the whole run.
    static bool reportedColor = false, reportedIR = false;
    // Source 0 is the colour camera. Any other source is IR, converted into the same colour
    // buffer.
    if (colorSource.load() == 0)
    {
        xnGetImageMetaData(imageGenerator, imageMetaData.Get());
        if (!imageMetaData.data.pData || !StandardSize(imageMetaData.Map(), "colour", reportedColor))
            return;
        ::CopyColorFrame(imageMetaData.data.pData, colorBuffer);
    }
    else
    {
        xnGetIRMetaData(irGenerator, irMetaData.Get());
        if (!irMetaData.data.pData || !StandardSize(irMetaData.Map(), "infra-red", reportedIR))
            return;
        ConvertIRFrame(irMetaData.data.pData, colorBuffer);
    }
    // Publishing happens only after a frame passes its checks. A bad frame leaves the previously
    // published one in place.
    colorFrame.Publish(colorBuffer);
    emit NewColorFrameAvailable();
}

void hOpenNI::ProcessDepthFrame()
{
    static bool reportedDepth = false, reportedLabels = false;
    xnGetDepthMetaData(depthGenerator, depthMetaData.Get());
    const XnDepthPixel* sensorDepth = depthMetaData.data.pData;
    // When the data are missing or the wrong size, depthBuffer still holds the previous frame, and
    // the fill and shading below run on it again.
    if (sensorDepth && StandardSize(depthMetaData.Map(), "depth", reportedDepth))
        std::copy(sensorDepth, sensorDepth + FRAME_PIXELS, depthBuffer);
    // Otherwise the previous depth frame is used again.

    FillInvalidDepth(depthBuffer, interpolationMode.load());

    const uint16_t* labels = nullptr;
    // Labels are used only when this frame's user pixels were fetched successfully and have the
    // standard size. Otherwise shading runs without them.
    if (doUserTracking.load() && labelsOfThisFrame && sceneMetaData.data.pData &&
        StandardSize(sceneMetaData.Map(), "label", reportedLabels))
        labels = sceneMetaData.data.pData;
    ShadeDepth(depthBuffer, labels, depthViewBuffer);

    depthFrame.Publish(depthBuffer);
    depthViewFrame.Publish(depthViewBuffer);
    ++depthFrameCount;
    emit NewDepthFrameAvailable();
}

void hOpenNI::UpdateUsers()
{
    // Records whether this frame's label map is valid, for ProcessDepthFrame.
    labelsOfThisFrame = xnGetUserPixels(userGenerator, 0, sceneMetaData.Get()) == XN_STATUS_OK;
    // listed is in-out: the array's capacity goes in, and the number of ids written comes out.
    XnUInt16 listed = MAX_USERS;
    xnGetUsers(userGenerator, userIds, &listed);
    // The count is the smallest of the reported user count, the listed count and MAX_USERS. For
    // example, 5 reported and 4 listed give 4, so userIds is never read past what was written.
    userCount = uint16_t(std::min<int>({int(xnGetNumberOfUsers(userGenerator)), int(listed), MAX_USERS}));

    // The lock is held to the end of the function, so GetUsers, IsAnyUserTracked and
    // StopBVHCapture never see a half-updated list or interleave with a BVH frame write.
    std::unique_lock<std::mutex> lock(frameMutex);
    QVector<userInfo> list;
    list.reserve(userCount);
    int tracked = -1;
    for (int k = 0; k < userCount; ++k)
    {
        userInfo u;
        u.id = int32_t(userIds[k]);
        // Both points start at zero, so a failed query leaves the origin.
        XnPoint3D com{0, 0, 0}, projective{0, 0, 0};
        xnGetUserCoM(userGenerator, userIds[k], &com);
        xnConvertRealWorldToProjective(depthGenerator, 1, &com, &projective);
        u.centerOfMass[0] = com.X;
        u.centerOfMass[1] = com.Y;
        u.centerOfMass[2] = com.Z;
        u.centerOfMassProjective[0] = projective.X;
        u.centerOfMassProjective[1] = projective.Y;
        u.centerOfMassProjective[2] = projective.Z;
        u.tracking = xnIsSkeletonTracking(userGenerator, userIds[k]) != 0;
        // Calibration is queried only for untracked users; tracked users keep the default.
        if (!u.tracking)
            u.calibrating = xnIsSkeletonCalibrating(userGenerator, userIds[k]) != 0;
        // The first tracked user in list order drives the skeleton.
        if (u.tracking && tracked < 0)
            tracked = k;
        list.append(u);
    }
    users = list;

    if (tracked >= 0)
    {
        const bool pointCloudOn = doPointCloud.load();
        skeleton.SetUserGenerator(userGenerator);
        // Consumed once, so the BVH offsets are requested after each completed calibration only.
        if (calibrationComplete.exchange(false))
            skeleton.RequestBVHOffsets();
        skeleton.SetUsers(users);
        skeleton.Update(userIds[tracked], pointCloudOn);
        if (view)
        {
            const vec3 l = skeleton.GetWristLeftEstimate(), r = skeleton.GetWristRightEstimate();
            const float left[3] = {l.x, l.y, l.z}, right[3] = {r.x, r.y, r.z};
            view->SetWristData(left, right, skeleton.wristSearchRadius.load());
        }
        // Set by StartBVHCapture on the GUI thread. The take starts here, on the frame of a
        // tracked user.
        if (startBVHRequest.load())
        {
            skeleton.StartBVH(CaptureFolder(), bvhWritePositions.load());
            startBVHRequest = false;
        }
        // A frame that could not be written ended the take as the stop button does.
        if (recordingBVH.load() && skeleton.WriteBVHFrame(pointCloudOn) == bvhFrame::TAKE_ENDED)
        {
            recordingBVH = false;
            // Sets the same LED code that StopBVHCapture sets.
            RequestLED(1);
        }
        StoreLastSkeleton(skeleton.GetSkeletonData());
    }
    // The server gets the user list every frame, and the last stored skeleton even when nobody is
    // tracked now.
    if (tcpServer)
    {
        tcpServer->SetUsers(users);
        tcpServer->SetSkeleton(CopyLastSkeleton());
    }
}

void hOpenNI::ReadDepthConstants()
{
    // Both constants stay zero if a property cannot be read.
    XnUInt64 zpd = 0;
    XnDouble zpps = 0;
    xnGetIntProperty(depthGenerator, "ZPD", &zpd);
    xnGetRealProperty(depthGenerator, "ZPPS", &zpps);
    ZPD = uint64_t(zpd);
    pixelSize = 2.0 * zpps;
}

void hOpenNI::UpdatePointCloud()
{
    // The constants are read each frame, before the processor is fed or ExportDone depends on
    // them.
    ReadDepthConstants();
    if (!cloudProcessor)
        return;
    if (doUserTracking.load())
    {
        if (view)
            view->SetSkeletonData(CopyLastSkeleton());
        cloudProcessor->SetUsers(users);
    }
    if (doPointCloud.load())
    {
        cloudProcessor->SetData(colorBuffer, depthBuffer, ZPD.load(), pixelSize.load());
        if (view)
            view->cloudPresent = true;
    }
    else
    {
        // Reached when only tracking is on: the processor gets users but no cloud, and the view is
        // told there is no cloud.
        cloudProcessor->SetNoData();
        if (view)
            view->cloudPresent = false;
    }
}
