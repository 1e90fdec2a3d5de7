#include "skeleton/bvhrecorder.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    bvhFinalName = BVHFinalName(folder, takeCounter);
    writePositions = positions;
    headerPending = true;
    takeOpening = true;
    headerFailureSaid = false;
    endedEarly = false;
}

bool bvhRecorder::CreateTake()
{
    const int fd =
        ::open(QFile::encodeName(bvhTempName).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Held while the take is open: no finish of left takes takes this one from its recorder.
    ::flock(fd, LOCK_EX | LOCK_NB);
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
    // Once per take, so a header that keeps failing never scans the folder frame after frame.
    if (firstAttempt)
        FinishUnfinishedTakes(bvhFolder);
    bool created = CreateTake();
    if (!created && errno == EEXIST && firstAttempt && !TakeBeingRecorded(bvhTempName))
    {
        // A take in the way that could not be finished: it stays, under a name of its own.
        KeepUnfinishedTake(bvhTempName, bvhFolder);
        created = CreateTake();
    }
    const QByteArray tempName = bvhTempName.toLocal8Bit();
    if (!created)
    {
        if (!headerFailureSaid)
            std::printf("Error opening temp BVH file: %s\n", tempName.constData());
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
        ::unlink(tempName.constData());
        CloseTake();
        return false;
    }
    takeBytes = header.size();
    return true;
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
        const int reason = errno;
        // Back to the last whole line; even where that fails, the cut line has no line feed
        // and the finish leaves it out.
        [[maybe_unused]] const int cut = ::ftruncate(bvhFile, off_t(takeBytes));
        std::printf("Error writing temp BVH file: %s (%s): the take ends after %zu frames\n",
                    bvhTempName.toLocal8Bit().constData(), std::strerror(reason), takeFrames);
        FinishTake();
        endedEarly = true;
        return bvhFrame::TAKE_ENDED;
    }
    takeBytes += line.size();
    ++takeFrames;
    return bvhFrame::WRITTEN;
}

bool bvhRecorder::FinishTake()
{
    const finishedTake done =
        FinishTakeFile(bvhFile, bvhTempName, bvhFolder, takeCounter, FinalFileConsole());
    if (done.result == finishedTake::FINISHED)
    {
        bvhFinalName = done.finalName;
        takeCounter = done.number + 1;
    }
    else
    {
        if (done.result == finishedTake::NOT_A_TAKE)
            std::printf("Error reading temp BVH file: %s\n", bvhTempName.toLocal8Bit().constData());
        KeepUnfinishedTake(bvhTempName, bvhFolder);
    }
    // The lock goes with the file, once the take is finished or kept.
    CloseTake();
    std::fflush(stdout);
    return done.result == finishedTake::FINISHED;
}

bool bvhRecorder::FinishBVH()
{
    std::lock_guard<std::mutex> lock(takeMutex);
    if (endedEarly)
    {
        endedEarly = false;
        return false;
    }
    if (bvhFile < 0)
    {
        std::printf("Error opening temp file\n");
        return false;
    }
    return FinishTake();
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

QString bvhRecorder::TempName() const
{
    std::lock_guard<std::mutex> lock(takeMutex);
    return bvhTempName;
}

QString bvhRecorder::FinalName() const
{
    std::lock_guard<std::mutex> lock(takeMutex);
    return bvhFinalName;
}
