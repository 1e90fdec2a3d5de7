/*
 * Runs the conversion loop on a thread of its own. The capture thread drops a frame into the
 * incoming buffers under handoffMutex, and run polls for it and claims the view's arrays. TakeUp
 * then swaps the incoming buffers with the pass's copies, and Convert writes points, faces and an
 * optional export. The view, the solver and the exporter all get pointers into buffers this object
 * owns, so everything is allocated once here and freed only after the thread has ended.
 */
#include "pointcloud/pointcloudprocessor.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "capture/frameformat.h"
#include "export/pointcloudexporter.h"
#include "skeleton/skeletonprocessor.h"
#include "pointcloud/depthtopoints.h"
#include "pointcloud/quadlist.h"
#include "views/cloudview.h"

pointCloudProcessor::pointCloudProcessor(QObject* parent, cloudView* view, skeletonProcessor* skeleton,
                                         std::shared_ptr<captureNumbering> numbering)
    : QThread(parent), view(view), skeleton(skeleton)
{
    exporter = new pointcloudExporter(this, std::move(numbering));
    connect(exporter, &pointcloudExporter::ExportDone, this, &pointCloudProcessor::OnExportDone);

    // Every buffer starts zero-filled and keeps its size for the object's life; later hand-overs
    // only trade pointers.
    incomingColor = new uint8_t[COLOR_FRAME_BYTES]();
    incomingDepth = new uint16_t[FRAME_PIXELS]();
    colorCopy = new uint8_t[COLOR_FRAME_BYTES]();
    depthCopy = new uint16_t[FRAME_PIXELS]();
    for (float*& buffer : positionBuffers)
        buffer = new float[3 * size_t(FRAME_PIXELS)]();
    // Convert switches buffers before writing, so the first pass fills positionBuffers[1], the
    // second [0], and so on.
    positions = positionBuffers[0];
    texCoords = new float[2 * size_t(FRAME_PIXELS)]();
    faces = new uint32_t[4 * size_t(QUAD_TABLE_ENTRIES)]();
    quadTable = new uint32_t[4 * size_t(QUAD_TABLE_ENTRIES)]();
    BuildQuadIndices(quadTable);
    // The coordinates never change; every pass hands the same array.
    FillTexCoords(texCoords);

    quit = false;
    runEnd.Started();
    start(QThread::InheritPriority);
}

pointCloudProcessor::~pointCloudProcessor()
{
    printf("~pointCloudProcessor start....");
    // The own thread first: a pass still running posts into the exporter.
    quit = true;
    wait();
    runEnd.Join();
    exporter->StopThread();
    delete exporter;
    exporter = nullptr;
    delete[] incomingColor;
    delete[] incomingDepth;
    delete[] colorCopy;
    delete[] depthCopy;
    for (float* buffer : positionBuffers)
        delete[] buffer;
    delete[] texCoords;
    delete[] faces;
    delete[] quadTable;
    printf("end\n");
    fflush(stdout);
}

void pointCloudProcessor::StopThread()
{
    printf("Waiting for pointCloudProcessor to quit....");
    fflush(stdout);
    quit = true;
    wait();
    runEnd.Join();
    printf("OK\n");
    fflush(stdout);
}

void pointCloudProcessor::SetData(const uint8_t* rgb, const uint16_t* depth, uint64_t zpd, double size)
{
    if (!rgb || !depth)
        return;
    std::unique_lock<std::mutex> lock(handoffMutex);
    // Copied under the lock, so TakeUp never swaps a half-written buffer; a frame not yet taken up
    // is overwritten in place.
    std::memcpy(incomingColor, rgb, COLOR_FRAME_BYTES);
    std::memcpy(incomingDepth, depth, DEPTH_FRAME_BYTES);
    incomingZPD = zpd;
    incomingPixelSize = size;
    newData = true;
    // A real frame clears an earlier no-data mark, so the next pass converts it instead of
    // repeating the last one.
    noData = false;
}

void pointCloudProcessor::SetNoData()
{
    std::unique_lock<std::mutex> lock(handoffMutex);
    // A frame still waiting is kept: it is newer than the last one converted.
    if (!newData)
        noData = true;
    newData = true;
}

void pointCloudProcessor::SetUsers(const QVector<userInfo>& users)
{
    if (view)
        view->SetUsers(users);
}

void pointCloudProcessor::RequestCapture(const QString& folder)
{
    std::unique_lock<std::mutex> lock(handoffMutex);
    capturePath = folder;
    captureRequest = true;
}

bool pointCloudProcessor::CancelCapture()
{
    std::unique_lock<std::mutex> lock(handoffMutex);
    // Returns the old flag and clears it in one step under the lock, so a request is either taken
    // by TakeUp or cancelled, never both.
    return std::exchange(captureRequest, false);
}

int pointCloudProcessor::GetExportFormat() const
{
    return exporter ? exporter->format.load() : 0;
}

void pointCloudProcessor::OnExportDone(bool written)
{
    emit ExportDone(written);
}

// Takes the waiting frame (or the no-data mark) and the capture request for one pass.
bool pointCloudProcessor::TakeUp(passInput& in)
{
    bool again = false;
    {
        std::unique_lock<std::mutex> lock(handoffMutex);
        if (!newData)
            return false;
        if (!noData)
        {
            // Pointer swaps, not copies: the pass converts the frame just handed over, while the
            // capture thread's next SetData fills the buffers the previous pass used. This runs
            // while run holds the view's arrays.
            std::swap(incomingColor, colorCopy);
            std::swap(incomingDepth, depthCopy);
            ZPD = incomingZPD;
            pixelSize = incomingPixelSize;
        }
        again = noData;
        newData = false;
        noData = false;
        // Consumed here, so exactly one pass exports a request.
        in.capture = captureRequest;
        in.capturePath = capturePath;
        captureRequest = false;
    }
    if (again)
    {
        // Point cloud off: let the view paint, then convert the last frame again.
        if (view)
            view->EndRewrite();
        msleep(5);
        // If quit is set before the arrays can be claimed again, the pass is dropped.
        if (!WaitForRewrite())
            return false;
    }
    return true;
}

// Marks the view's arrays as being rewritten once no paint runs; false when quitting.
bool pointCloudProcessor::WaitForRewrite()
{
    // Polls every millisecond; without a view there is nothing to claim and it returns true at
    // once.
    while (view && !view->BeginRewrite())
    {
        if (quit.load())
            return false;
        msleep(1);
    }
    return true;
}

void pointCloudProcessor::Convert(const passInput& in)
{
    const int mode = drawMode.load();
    // Every pixel gets a point; invalid ones are (0, 0, 0), and their zero z keeps every quad
    // touching them out of the face list.
    pointCount = FRAME_PIXELS;
    // The buffer the solver does not hold.
    positions = positions == positionBuffers[0] ? positionBuffers[1] : positionBuffers[0];
    if (calcMode.load() == 0)
        ProcessPosition_Serial(positions, depthCopy, pixelSize, minDepth.load(), maxDepth.load(), ZPD);
    else
        ProcessPositionsParallel(positions, depthCopy, pixelSize, minDepth.load(), maxDepth.load(), ZPD);
    if (view)
        view->SetPoints(positions, pointCount);
    if (skeleton)
        skeleton->SetPoints(reinterpret_cast<const vec3*>(positions), pointCount);
    // On quit the points have already reached the view and solver; colours, faces, repaint and
    // export are skipped.
    if (quit.load())
        return;

    if (view)
    {
        view->SetTexCoords(texCoords);
        view->SetColors(colorCopy);
    }

    faceIndexCount = 0;
    // Only quads mode rebuilds and hands over faces; in points mode faceIndexCount stays 0 and
    // SetFaces is not called.
    if (mode == 1)
    {
        faceIndexCount = BuildQuadList(quadTable, positions, stretchFilter.load(), faces);
        if (view)
            view->SetFaces(faces, faceIndexCount);
    }
    if (view)
        view->RequestRepaint();

    // mode was read once at the top, so the export matches what this pass built even if drawMode
    // changes meanwhile.
    if (in.capture && exporter)
    {
        printf("start capture pointCloud\n");
        fflush(stdout);
        if (mode == 1)
            exporter->ExportQuads(in.capturePath, positions, faces, pointCount, faceIndexCount, ZPD,
                                  pixelSize);
        else
            exporter->ExportPoints(in.capturePath, positions, pointCount, ZPD, pixelSize);
    }
}

void pointCloudProcessor::run()
{
    while (!quit.load())
    {
        {
            std::unique_lock<std::mutex> lock(handoffMutex);
            // Checked under the lock but slept outside it, so SetData is never held up by the 5 ms
            // poll.
            if (!newData)
            {
                lock.unlock();
                msleep(5);
                continue;
            }
        }
        // The view must not paint while the arrays are rewritten: claim them first.
        if (view && !view->BeginRewrite())
        {
            msleep(5);
            continue;
        }
        busy = true;
        passInput in;
        const bool converted = TakeUp(in);
        if (converted)
            Convert(in);
        if (view)
            view->EndRewrite();
        busy = false;
        // Counted once the arrays are released, so a waiter can paint straight away.
        if (converted)
            ++passCount;
    }
    runEnd.Mark();
}
