#include "skeleton/bvhrecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "formats/regularfiles.h"
#include "skeleton/bvhformat.h"

namespace
{
formats::ExportConsole FinalFileConsole()
{
    formats::ExportConsole console;
    console.doneLine = ""; // a finished take says nothing
    console.openFailedLine = "Error opening BVH file: %s (%s)\n";
    console.failedLine = "Error writing BVH file: %s (%s)\n";
    return console;
}

// All of text, or false with errno set (what was written of it stays).
bool WriteAll(int fd, const std::string& text)
{
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        next += written;
        left -= size_t(written);
    }
    return true;
}
} // namespace

bvhRecorder::~bvhRecorder()
{
    CloseTake();
    if (endedFile >= 0)
        ::close(endedFile);
}

void bvhRecorder::CloseTake()
{
    if (bvhFile >= 0)
    {
        ::close(bvhFile);
        bvhFile = -1;
    }
}

void bvhRecorder::StartBVH(const QString& folder, bool positions)
{
    std::lock_guard<std::mutex> lock(takeMutex);
    bvhFolder = folder;
    bvhTempName = BVHTempName(folder);
    bvhFinalName = BVHFinalName(folder, FirstNumberIn(folder));
    writePositions = positions;
    headerPending = true;
    takeOpening = true;
    headerFailureSaid = false;
    endedEarly = false;
}

void bvhRecorder::WatchFolder(const QString& folder)
{
    finisher.Watch(folder);
}

bool bvhRecorder::CreateTake()
{
    // Locked before another copy can see it, and while the take is open: no finish of left takes
    // takes this one from its recorder.
    int lockError = 0;
    const int fd = formats::CreateLockedFile(formats::FileSystemName(bvhTempName), &lockError);
    if (fd < 0)
        return false;
    if (lockError != 0)
        std::printf("Cannot lock temp BVH file: %s (%s): another copy of the program could take it for a "
                    "take left unfinished\n",
                    bvhTempName.toLocal8Bit().constData(), std::strerror(lockError));
    bvhFile = fd;
    takeBytes = 0;
    takeFrames = 0;
    return true;
}

bool bvhRecorder::WriteBVHHeader(const skeletonData& data, int bvhType)
{
    // A take started again while one is open must not leak the old file.
    CloseTake();
    const bool firstAttempt = takeOpening;
    takeOpening = false;
    bool created = CreateTake();
    int reason = created ? 0 : errno;
    bool inHand = false;
    if (!created && reason == EEXIST && firstAttempt)
    {
        inHand = TakeBeingRecorded(bvhTempName);
        if (!inHand)
        {
            // A take in the way that the last run left: it goes to a name of its own, for the finisher.
            KeepUnfinishedTake(bvhTempName, bvhFolder);
            created = CreateTake();
            reason = created ? 0 : errno;
        }
    }
    // Once per take, so a header that keeps failing never has the folder looked at frame after
    // frame; the finisher works on a thread of its own, so the take's first frame never waits.
    if (firstAttempt)
        finisher.Watch(bvhFolder);
    const QByteArray tempName = bvhTempName.toLocal8Bit();
    if (!created)
    {
        if (!headerFailureSaid)
            std::printf("Error opening temp BVH file: %s (%s)\n", tempName.constData(),
                        inHand ? "another program has it in hand" : std::strerror(reason));
        headerFailureSaid = true;
        return false;
    }
    const std::string header = BVHHeaderText(data, bvhType, writePositions);
    if (!WriteAll(bvhFile, header))
    {
        // Half a header is no take: nothing is left of it, and the next frame tries again.
        if (!headerFailureSaid)
            std::printf("Error writing temp BVH file: %s (%s)\n", tempName.constData(), std::strerror(errno));
        headerFailureSaid = true;
        ::unlink(formats::FileSystemName(bvhTempName).c_str());
        CloseTake();
        return false;
    }
    takeBytes = header.size();
    return true;
}

void bvhRecorder::EndTakeEarly(int reason)
{
    // Back to the last whole line; even where that fails, the cut line is no frame and the
    // finish leaves it out.
    [[maybe_unused]] const int cut = ::ftruncate(bvhFile, off_t(takeBytes));
    const QByteArray tempName = bvhTempName.toLocal8Bit();
    if (takeFrames == 0)
    {
        // A take without a frame makes no file, as one stopped before its first frame.
        std::printf("Error writing temp BVH file: %s (%s): the take ends before its first frame, no file is "
                    "made\n",
                    tempName.constData(), std::strerror(reason));
        ::unlink(formats::FileSystemName(bvhTempName).c_str());
    }
    else
    {
        std::printf("Error writing temp BVH file: %s (%s): the take ends after %zu frames\n",
                    tempName.constData(), std::strerror(reason), takeFrames);
        // The copy of the final file waits for room on the finisher's thread, not on this one.
        KeepUnfinishedTake(bvhTempName, bvhFolder);
    }
    std::fflush(stdout);
    // The lock goes with the file, before the finisher looks for the take.
    CloseTake();
    if (takeFrames > 0)
        finisher.Watch(bvhFolder);
    endedEarly = true;
}

bvhFrame bvhRecorder::WriteFrame(const skeletonData& data, int bvhType, bool useWrists)
{
    std::lock_guard<std::mutex> lock(takeMutex);
    if (headerPending)
    {
        if (!WriteBVHHeader(data, bvhType))
            return bvhFrame::NOT_WRITTEN;
        headerPending = false;
    }
    if (bvhFile < 0)
        return bvhFrame::NOT_WRITTEN;
    const std::string line = BVHMotionLine(data, writePositions, useWrists) + "\n";
    if (!WriteAll(bvhFile, line))
    {
        // Never half a frame, nor a hole: the take ends with its whole frames.
        EndTakeEarly(errno);
        return bvhFrame::TAKE_ENDED;
    }
    takeBytes += line.size();
    ++takeFrames;
    return bvhFrame::WRITTEN;
}

void bvhRecorder::EndBVH()
{
    std::lock_guard<std::mutex> lock(takeMutex);
    if (bvhFile < 0)
        return;
    if (endedFile >= 0)
        ::close(endedFile);
    endedFile = bvhFile;
    bvhFile = -1;
}

bool bvhRecorder::FinishBVH()
{
    EndBVH();
    int fd = -1;
    QString temp, folder;
    int from = 0;
    {
        std::lock_guard<std::mutex> lock(takeMutex);
        if (endedEarly)
        {
            endedEarly = false;
            return false;
        }
        if (endedFile < 0)
        {
            std::printf("Error opening temp file\n");
            return false;
        }
        std::swap(fd, endedFile);
        temp = bvhTempName;
        folder = bvhFolder;
        from = FirstNumberIn(folder);
    }
    // The take's file stays open (and locked) until it is finished or kept.
    const finishedTake done = FinishTakeFile(fd, temp, folder, from, FinalFileConsole(), false);
    const QByteArray tempName = temp.toLocal8Bit();
    switch (done.result)
    {
    case finishedTake::FINISHED:
        if (done.syncError != 0)
            std::printf("BVH take finished as: %s, but its folder could not be synced (%s)\n",
                        done.finalName.toLocal8Bit().constData(), std::strerror(done.syncError));
        if (done.leftOutBytes > 0)
            std::printf(
                "BVH take finished as: %s (%zu frames) without the %zu bytes after its last whole frame; "
                "the take as it was is kept as: %s\n",
                done.finalName.toLocal8Bit().constData(), done.frames, done.leftOutBytes,
                done.keptAs.toLocal8Bit().constData());
        break;
    case finishedTake::NO_FRAME:
        std::printf("BVH take %s has no whole frame: no file is made\n", tempName.constData());
        break;
    case finishedTake::NOT_A_TAKE:
        std::printf("Error reading temp BVH file: %s (it has no whole header)%s%s\n", tempName.constData(),
                    done.keptAs.isEmpty() ? "" : "; it is kept as: ", done.keptAs.toLocal8Bit().constData());
        break;
    case finishedTake::NOT_READ:
        std::printf("Error reading temp BVH file: %s (%s)\n", tempName.constData(),
                    std::strerror(done.readError));
        break;
    default:
        break;
    }
    const bool kept = done.result == finishedTake::NOT_WRITTEN || done.result == finishedTake::NOT_READ;
    if (kept)
        KeepUnfinishedTake(temp, folder);
    // The lock goes with the file, before the finisher looks for the take.
    ::close(fd);
    if (kept)
        finisher.Watch(folder);
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(takeMutex);
    if (done.result != finishedTake::FINISHED)
        return false;
    bvhFinalName = done.finalName;
    takeCounter = folder == counterFolder ? std::max(takeCounter, done.number + 1) : done.number + 1;
    counterFolder = folder;
    return true;
}

int bvhRecorder::FirstNumberIn(const QString& folder) const
{
    // The finish goes past the folder's own takes from there.
    return folder == counterFolder ? takeCounter : 0;
}

void bvhRecorder::ReadFolderAgain()
{
    std::lock_guard<std::mutex> lock(takeMutex);
    counterFolder.clear();
}

int bvhRecorder::TakeCounter() const
{
    std::lock_guard<std::mutex> lock(takeMutex);
    return takeCounter;
}

bool bvhRecorder::HeaderPending() const
{
    std::lock_guard<std::mutex> lock(takeMutex);
    return headerPending;
}
