#include "skeleton/takewaits.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QFile>

namespace
{
double StatvfsFreeRoom(int fd)
{
    struct statvfs disk;
    return ::fstatvfs(fd, &disk) == 0 ? double(disk.f_bavail) * double(disk.f_frsize) : 0.0;
}

// Which folder stands under the name, who may write into it, and whether its disk takes writes.
struct folderState
{
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool readOnly = false;

    bool operator==(const folderState& other) const
    {
        return device == other.device && inode == other.inode && mode == other.mode && owner == other.owner &&
               group == other.group && readOnly == other.readOnly;
    }
};

folderState FolderState(const QString& folder)
{
    folderState state;
    const QByteArray name = QFile::encodeName(folder);
    struct stat info;
    if (::stat(name.constData(), &info) == 0)
    {
        state.device = info.st_dev;
        state.inode = info.st_ino;
        state.mode = info.st_mode;
        state.owner = info.st_uid;
        state.group = info.st_gid;
    }
    struct statvfs disk;
    if (::statvfs(name.constData(), &disk) == 0)
        state.readOnly = (disk.f_flag & ST_RDONLY) != 0;
    return state;
}

struct takeWait
{
    QString folder;
    folderState folderThen;
    off_t size = 0;
    struct timespec modified = {};
    uid_t owner = 0;       // in a folder with the sticky bit, whether the take may be removed
    double roomNeeded = 0; // the free bytes on its disk from which it is tried again
    std::string why;
};

using fileKey = std::pair<dev_t, ino_t>;

struct waitBook
{
    std::mutex mutex;
    std::map<fileKey, takeWait> waits;
};

waitBook& Book()
{
    static waitBook book;
    return book;
}

// Whether the take stays because its finish failed; otherwise it was finished, or found to be no
// take, and could not be removed or kept aside.
bool FinishFailed(const finishedTake& done)
{
    return done.result == finishedTake::NOT_READ || done.result == finishedTake::NOT_WRITTEN;
}

std::string DisposeWaitReason(const finishedTake& done)
{
    std::string what = "it is finished as " + done.finalName.toLocal8Bit().toStdString();
    if (done.result == finishedTake::NO_FRAME)
        what = "it has no whole frame";
    else if (done.result == finishedTake::NOT_A_TAKE)
        what = "it has no whole header";
    const bool removed = done.leftOutBytes == 0 && done.result != finishedTake::NOT_A_TAKE;
    return what + " but cannot be " + (removed ? "removed" : "kept aside") + " (" +
           std::strerror(done.disposeError) +
           "); it is tried again when its folder or the take changes or the program starts again";
}

} // namespace

std::string TakeWaitReason(const finishedTake& done)
{
    if (!FinishFailed(done))
        return DisposeWaitReason(done);
    if (done.result == finishedTake::NOT_READ)
        return "cannot read it (" + std::string(std::strerror(done.readError)) + ")";
    std::string why = "cannot write " + done.finalName.toLocal8Bit().toStdString() + " (" +
                      std::strerror(done.writeError) + ")";
    // A quota is room too: it is freed as the disk is.
    if (done.writeError == ENOSPC || done.writeError == EDQUOT)
        return why + "; it is finished once there is room for it";
    return why + "; it is tried again when room is freed, its folder changes or the program starts again";
}

freeRoomCall& FreeRoomCall()
{
    static freeRoomCall call = &StatvfsFreeRoom;
    return call;
}

void NoteTakeWaits(int fd, const QString& folder, const finishedTake& done)
{
    struct stat info;
    // A take that cannot be looked at is not noted: the next pass tries it as it would a new one.
    if (::fstat(fd, &info) != 0)
        return;
    takeWait wait;
    wait.folder = folder;
    wait.folderThen = FolderState(folder);
    wait.size = info.st_size;
    wait.modified = info.st_mtim;
    wait.owner = info.st_uid;
    const double size = double(info.st_size), free = FreeRoomCall()(fd);
    // With less free than the take, room is what it lacked; with more, something other than the
    // free room failed, which a take's worth freed may have been. Room never lets a take be removed.
    if (!FinishFailed(done))
        wait.roomNeeded = std::numeric_limits<double>::infinity();
    else
        wait.roomNeeded = free < size ? size : free + size;
    wait.why = TakeWaitReason(done);
    waitBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    book.waits[fileKey(info.st_dev, info.st_ino)] = std::move(wait);
}

bool TakeStillWaits(int fd, const QString& folder, std::string* why)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    const fileKey key(info.st_dev, info.st_ino);
    const double free = FreeRoomCall()(fd);
    const folderState folderNow = FolderState(folder);
    waitBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    const auto found = book.waits.find(key);
    if (found == book.waits.end())
        return false;
    const takeWait& wait = found->second;
    const bool waits = wait.folder == folder && wait.folderThen == folderNow && wait.size == info.st_size &&
                       wait.modified.tv_sec == info.st_mtim.tv_sec &&
                       wait.modified.tv_nsec == info.st_mtim.tv_nsec && wait.owner == info.st_uid &&
                       free < wait.roomNeeded;
    if (!waits)
    {
        book.waits.erase(found);
        return false;
    }
    if (why)
        *why = wait.why;
    return true;
}

void ForgetTakeWaits(const QString& folder)
{
    waitBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    for (auto it = book.waits.begin(); it != book.waits.end();)
        it = it->second.folder == folder ? book.waits.erase(it) : std::next(it);
}
