/*
 * Drives a batch of point-cloud files on its own thread and hands each result to a view and to an
 * exporter thread. run() takes the files in order: it waits while the previous export is pending,
 * loads the file into the current slot with its colour image, optionally reloads the master as the
 * registration target, aligns, fills zero-depth points, then copies the cloud to the view and
 * posts it to the exporter. The exporter reports back through DoneExporting on its own thread,
 * which clears exporting and lets the next file start. The master, current and preview slots are
 * separate, so a GUI preview does not touch the batch's cloud.
 */
#include "merge/processor.h"

#include "files/binpath.h"
#include "files/binreader.h"
#include "files/colorimage.h"
#include "merge/cloudview.h"
#include "merge/pointcloudexporter.h"

#include <QFileInfo>

#include <cstdio>

namespace
{
const int kWidth = 640;
const int kPoints = 307200;
} // namespace

processor::processor(cloudView* v)
    : QThread(nullptr), view(v), exporter(nullptr), quadGrid(size_t(kPoints) * 4, 0)
{
    // Parented to this object, but deleted explicitly in the destructor once the worker has ended.
    exporter = new pointcloudExporter(this);
    // Direct: the flag is atomic, and the next file must not wait for a busy GUI thread.
    connect(exporter, &pointcloudExporter::ExportDone, this, &processor::DoneExporting, Qt::DirectConnection);
    BuildQuadIndices();
}

processor::~processor()
{
    // The worker checks stop before each file and while waiting for an export, so the wait lasts
    // at most for the file in progress.
    stop = true;
    wait();
    (void)RunEnded();
    // The exporter calls into this object from its own thread: it ends before this object does.
    delete exporter;
    exporter = nullptr;
}

void processor::SetMasterFile(QString path)
{
    // Spins until the flag is free; the string is only touched while the flag is held, so a read
    // never meets a half-done assignment.
    while (masterLock.test_and_set(std::memory_order_acquire))
        ;
    masterFile = path;
    masterLock.clear(std::memory_order_release);
}

QString processor::MasterFile() const
{
    while (masterLock.test_and_set(std::memory_order_acquire))
        ;
    QString path = masterFile;
    masterLock.clear(std::memory_order_release);
    return path;
}

void processor::StartProcessing(QVector<QString> paths)
{
    // files, stop and runEnded are written before start(), which orders them before run() on the
    // new thread.
    files = paths;
    stop = false;
    runEnded = false;
    start(QThread::InheritPriority);
}

void processor::StopProcessing()
{
    stop = true;
    // DoneProcessing goes out at once, before run() has ended; run() emits it again when it
    // finishes.
    emit DoneProcessing();
}

// Runs on the exporter thread through the direct connection, after each write of a known format.
void processor::DoneExporting()
{
    emit ExportFinished(exportingPath, exporter->lastWhole.load());
    // Last: the worker hands over the next export (and sets exportingPath) only after this.
    exporting = false;
}

void processor::BuildQuadIndices()
{
    // The same 640-wide layout as the exporter's table: 306081 quads of four indices, the tail
    // left 0.
    std::fill(quadGrid.begin(), quadGrid.end(), 0u);
    size_t q = 0;
    for (int r = 0; r < 479; ++r)
        for (int c = 0; c < 639; ++c, q += 4)
        {
            // For r = 1, c = 2: p = 642 and the quad is 642, 643, 1283, 1282.
            const uint32_t p = uint32_t(kWidth * r + c);
            quadGrid[q] = p;
            quadGrid[q + 1] = p + 1;
            quadGrid[q + 2] = p + 641;
            quadGrid[q + 3] = p + 640;
        }
}

bool processor::Load(QString path, cloudSlot& slot)
{
    // Add Folder lists names ending in ".bin" in any letter case; another name is no capture.
    bool read = false;
    // CheckBINFile runs only for names ending in .bin; any other name counts as not read.
    if (path.endsWith(".bin", Qt::CaseInsensitive) && cloudfiles::CheckBINFile(path))
    {
        const float version = cloudfiles::GetBINversion(path);
        // The version is compared as an exact float against 0.1 and 0.15, the two layouts this
        // reader handles.
        if (version == 0.1f)
            read = cloudfiles::LoadBIN(path, slot);
        else if (version == 0.15f)
            read = cloudfiles::LoadBINCompressed(path, slot);
        else
            printf("Error, unrecognized BIN file format!");
    }
    if (!read)
        printf("\nSkipping file %s: not a readable BIN point-cloud file\n", qPrintable(path));
    return read;
}

bool processor::LoadFile(QString path)
{
    return Load(path, current);
}

bool processor::LoadMasterFile(QString path)
{
    if (!Load(path, master))
    {
        // No stale target: the files of this batch go on unaligned.
        aligner.targetName.clear();
        return false;
    }
    // The colour image is read only after the cloud itself has loaded.
    cloudfiles::LoadColorImage(path, master);
    aligner.SetTarget(int(master.pointCount), master.points.data(), path);
    return true;
}

bool processor::PreviewFile(QString path)
{
    // The preview slot is separate from current, so this GUI-thread read does not touch the
    // batch's cloud.
    if (!view || !Load(path, preview))
        return false;
    cloudfiles::LoadColorImage(path, preview);
    if (preview.HasPoints())
        HandToView(preview);
    return true;
}

void processor::AlignCloud()
{
    const QString target = aligner.GetTargetName();
    if (target.isEmpty())
    {
        printf("Skipping registration, no target cloud loaded\n");
        return;
    }
    // With alignTo 1 the target is the previous file, so this holds only when the same path comes
    // twice in a row, or with alignTo 0 when the file is the master itself.
    if (target == currentPath)
    {
        printf("Skipping registration, target cloud is the same as the current cloud\n");
        return;
    }
    printf("Current cloud name: %s\tTarget cloud name: %s\n", qPrintable(currentPath), qPrintable(target));
    int type;
    // The form's numbering is mapped to the aligner's constants; 0 or an unknown value leaves the
    // cloud unaligned.
    switch (registrationType.load())
    {
    case 1:
        type = cloudAligner::ICP;
        break;
    case 2:
        type = cloudAligner::NonLinearICP;
        break;
    case 3:
        type = cloudAligner::SACIA;
        break;
    default:
        return;
    }
    // A cloud that does not converge goes on as loaded.
    aligner.Registration(type, &current.pointCount, current.points.data());
}

float processor::InterpolateInvalidDepth(int i) const
{
    const float* points = current.points.data();
    auto D = [points](int j) { return points[size_t(j) * 3 + 2]; };
    // rowStart is the row's first index: for i = 1290, 1290 % 640 = 10, so rowStart = 1280.
    const int rowStart = i - i % kWidth;
    // With columns 8 and 632 both empty the row counts as having nothing to fill from, and the
    // point stays at 0.
    if (D(rowStart + 8) == 0.0f && D(rowStart + 632) == 0.0f)
        return 0.0f;

    float left = 0, right = 0, up = 0, down = 0;
    float leftSteps = 0, rightSteps = 0, upSteps = 0, downSteps = 0;
    // Each scan counts the starting point as a step, so a depth just left of i gives leftSteps =
    // 2; the left scan stops at column 1 and the right at column 639.
    for (int j = i; j >= rowStart + 1; --j)
    {
        leftSteps += 1;
        if (D(j) != 0.0f)
        {
            left = D(j);
            break;
        }
    }
    for (int j = i; j <= rowStart + 639; ++j)
    {
        rightSteps += 1;
        if (D(j) != 0.0f)
        {
            right = D(j);
            break;
        }
    }
    // The vertical scans move a whole row at a time and stop at the grid's top and bottom edges.
    for (int j = i - kWidth; j >= 0; j -= kWidth)
    {
        upSteps += 1;
        if (D(j) != 0.0f)
        {
            up = D(j);
            break;
        }
    }
    for (int j = i + kWidth; j < kPoints; j += kWidth)
    {
        downSteps += 1;
        if (D(j) != 0.0f)
        {
            down = D(j);
            break;
        }
    }

    // Missing sides drop out in order: no left returns right, no right returns left, no up
    // averages left and right, no down leaves out only down. Each depth is weighted by its step
    // count: left 1.0 at 2 steps and right 2.0 at 3 steps give (2 + 6) / 5 = 1.6.
    if (left == 0.0f)
        return right;
    if (right == 0.0f)
        return left;
    if (up == 0.0f)
        return (left * leftSteps + right * rightSteps) / (leftSteps + rightSteps);
    if (down == 0.0f)
        return (left * leftSteps + right * rightSteps + up * upSteps) / (leftSteps + rightSteps + upSteps);
    return (left * leftSteps + right * rightSteps + up * upSteps + down * downSteps) /
           (leftSteps + rightSteps + upSteps + downSteps);
}

void processor::FillInvalids()
{
    if (current.zeroPlaneDistance == 0)
    {
        // Files this program wrote carry no sensor constants: no pixel ray to place points on.
        printf("Filling skipped for %s: the file holds no zero-plane distance\n", qPrintable(currentPath));
        return;
    }
    const float P = float(current.pixelSize);
    const float Z = float(current.zeroPlaneDistance);
    // Bounded by the grid, so i / 640 is a row from 0 to 479.
    const int count = int(std::min<uint32_t>(current.pointCount, kPoints));
    float* points = current.points.data();
    uint8_t* colors = current.colors.data();
    for (int i = 0; i < count; ++i)
    {
        float* p = &points[size_t(i) * 3];
        if (p[2] != 0.0f)
            continue;
        const float z = InterpolateInvalidDepth(i);
        // Filled points are painted red so they stand apart from measured ones in the view.
        colors[size_t(i) * 3] = 255;
        colors[size_t(i) * 3 + 1] = 0;
        colors[size_t(i) * 3 + 2] = 0;
        const float c = float(i % kWidth), r = float(i / kWidth);
        // The point is placed on its pixel's ray at the new depth, with the centre at column 320,
        // row 240: for c = 330, r = 250 it gets x = -10·z·P/Z and y = 10·z·P/Z; a depth of 0 puts
        // it at the origin.
        p[0] = (320.0f - c) * z * P / Z;
        p[1] = (r - 240.0f) * z * P / Z;
        p[2] = z;
    }
}

void processor::HandToView(const cloudSlot& slot)
{
    if (!view || !slot.HasPoints())
        return;
    const int count = int(std::min<uint32_t>(slot.pointCount, kPoints));
    // Three colour bytes per point; HandOff copies both arrays, so current may change for the next
    // file at once.
    view->HandOff(slot.points.data(), count, slot.colors.data(), count * 3);
}

void processor::HandToExporter()
{
    const int formatIndex = exportFormat.load();
    // Format 0 or an out-of-range value exports nothing, and exporting stays clear.
    if (formatIndex < 1 || formatIndex > 3)
        return;
    const QString folder = QFileInfo(currentPath).absolutePath();
    QString name;
    switch (formatIndex)
    {
    case 1:
        exporter->format = pointcloudExporter::FormatOBJ;
        name = cloudfiles::WithExtension(currentPath, ".obj");
        break;
    case 2:
        exporter->format = pointcloudExporter::FormatPDC;
        name = cloudfiles::WithExtension(currentPath, ".pdc");
        break;
    default:
        // BIN gets no name, so the exporter uses its numbered default name in the file's folder.
        exporter->format = pointcloudExporter::FormatBIN;
        break;
    }
    const int count = int(std::min<uint32_t>(current.pointCount, kPoints));
    // exportingPath and exporting are set before the request is posted, so a write that finishes
    // at once cannot have its cleared flag overwritten afterwards.
    exportingPath = currentPath;
    emit ExportHandedOver(currentPath);
    exporting = true;
    if (exportType.load() == 0)
    {
        emit SetStatusMessage(QString("Exporting points to file: %1").arg(name));
        exporter->ExportPoints(folder, current.points.data(), count, name);
    }
    else
    {
        emit SetStatusMessage(QString("Exporting quads to file: %1").arg(name));
        // The quad count passed is kPoints; the exporter clamps it to the size of its face buffer.
        exporter->ExportQuads(folder, current.points.data(), quadGrid.data(), count, kPoints, name);
    }
}

void processor::run()
{
    // A stop, even one before the first file, ends the batch with a status that says how many of
    // its files were done: "Done" only for a batch that ran to its end.
    const int total = int(files.size());
    // done counts every file taken, read or not, so "Done" means every file was reached.
    int done = 0;
    // An empty list emits no signal at all, not even DoneProcessing.
    if (!files.isEmpty())
    {
        for (const QString& path : files)
        {
            if (Stopping())
                break;
            // The exporter holds one request at a time. Its completion arrives through the GUI
            // thread, which may itself be waiting for this thread to end: the stop ends the wait.
            while (exporting && !Stopping())
                msleep(5);
            if (Stopping())
                break;
            emit HighlightFile(path);

            // Parameters are copied once per file, so a change from the window applies from the
            // next file on.
            aligner.doDownsample = doDownsample;
            aligner.doRemoveOutliers = doRemoveOutliers;
            aligner.meanK = meanK;
            aligner.stdDevMulThresh = stdDevMulThresh;
            aligner.maxIterations = maxIterations;
            aligner.searchRadius = searchRadius;
            aligner.minSampleDistance = minSampleDistance;
            // The form's values are scaled here: leafSize 2.0 becomes 0.02, distanceThreshold 6.0
            // becomes 0.06 and epsilon 0.01 becomes 0.00001.
            aligner.leafSize = leafSize / 100.0f;
            aligner.distanceThreshold = distanceThreshold / 100.0;
            aligner.epsilon = epsilon / 1000.0;

            emit SetStatusMessage(QString("Loading file: %1").arg(path));
            const bool loaded = LoadFile(path);
            // Set even for an unread file; AlignCloud and HandToExporter read it only for loaded
            // ones.
            currentPath = path;
            ++done;
            if (!loaded)
            {
                // Neither aligned, exported nor made a target, nor shown as done; the progress
                // still moves on.
                emit FileNotRead(path);
                emit AdvanceProgress(path);
                continue;
            }
            cloudfiles::LoadColorImage(path, current);

            // With alignTo 0 the master is read again for every file, so a master changed in the
            // window applies from the next file.
            if (alignTo == 0)
            {
                const QString masterPath = MasterFile();
                emit SetStatusMessage(QString("Loading master file: %1").arg(masterPath));
                LoadMasterFile(masterPath);
            }
            if (registrationType != 0)
            {
                emit SetStatusMessage(
                    QString("Aligning cloud %1  with  %2").arg(path, aligner.GetTargetName()));
                AlignCloud();
            }
            // Sequence mode makes the cloud just aligned the target for the next file.
            if (alignTo == 1)
                aligner.SetTarget(int(current.pointCount), current.points.data(), path);
            if (fillInvalids)
            {
                emit SetStatusMessage("Filling invalid points");
                FillInvalids();
            }
            HandToView(current);
            HandToExporter();
            emit AdvanceProgress(path);
        }
        // stop is raised at the end, so Stopping() holds until the next StartProcessing clears it.
        files.clear();
        stop = true;
        emit DoneProcessing();
        if (done == total)
            emit SetStatusMessage("Done");
        else
            emit SetStatusMessage(
                QString("Stopped after %1 of %2 %3").arg(done).arg(total).arg(total == 1 ? "file" : "files"));
    }
    // Stored last, after every signal, so RunEnded's acquire load sees all of the batch's writes.
    runEnded.store(true, std::memory_order_release);
}
