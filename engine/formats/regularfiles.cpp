#include "formats/regularfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "formats/numberedfiles.h"

namespace formats
{

namespace
{
// Temporary names beside one file that a writer tries before it gives up.
constexpr int kTemporaryTries = 100;

void NoCall() {}

// Locks the new file fd; true when it is locked, or has no lock only because the file system
// has none. False when someone else took the lock first.
bool LockNewFile(int fd, int* lockError)
{
    BeforeNewFileLock()();
    const int error = LockWholeFile(fd, true) ? 0 : errno;
    if (lockError)
        *lockError = error;
    return error != EWOULDBLOCK;
}

// An unnamed new file in the folder of name, locked; -1 where the file system has none.
int LockedUnnamedFile(const std::string& name, int* lockError)
{
    if (!UnnamedNewFiles())
        return -1;
    const int fd = ::open(FolderOf(name).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0)
        LockNewFile(fd, lockError); // nobody else can reach it
    return fd;
}

// Names the unnamed file fd path, never replacing anything; false with errno set.
bool LinkUnnamed(int fd, const std::string& path)
{
    // Through /proc: a link of the descriptor itself takes a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The first free temporary name beside name, made under that name and locked at once. The
// clean-up of another copy that met it before the lock may have taken it: it goes then, and the
// next name is tried.
int NamedLockedTemporary(const std::string& name, std::string& temporary, int* lockError)
{
    int fd = -1;
    int reason = EEXIST;
    ClaimFirstFree(0, kTemporaryTries,
                   [&](int attempt)
                   {
                       temporary = TemporaryName(name, attempt);
                       fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                       if (fd < 0)
                       {
                           reason = errno;
                           return reason == EEXIST ? nameClaim::TAKEN : nameClaim::FAILED;
                       }
                       if (LockNewFile(fd, lockError) && SameFile(fd, temporary))
                           return nameClaim::CLAIMED;
                       ::close(fd);
                       fd = -1;
                       return nameClaim::TAKEN;
                   });
    if (fd < 0)
        errno = reason;
    return fd;
}
} // namespace

std::string FileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString NameFromFileSystem(const std::string& name)
{
    return QFile::decodeName(name.c_str());
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(int fd, const std::string& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

const char* const kNotRegularFile = "not a regular file";

const char* FailureText(const std::string& path, int error)
{
    if (error == EINVAL)
        return kNotRegularFile;
    // A refused link gives ELOOP, whose own text speaks of many levels of links.
    struct stat info;
    if (error == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return "a symbolic link";
    return std::strerror(error);
}

int OpenRegularFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool LockWholeFile(int fd, bool forWriting)
{
    struct flock lock = {};
    lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno == EACCES || errno == EAGAIN)
        errno = EWOULDBLOCK;
    return false;
}

std::string TemporaryName(const std::string& name, int attempt)
{
    return name + ".part" + (attempt == 0 ? std::string() : std::to_string(attempt));
}

std::string TemporaryOf(const std::string& name)
{
    const size_t at = name.rfind(".part");
    if (at == std::string::npos || at == 0)
        return std::string();
    const std::string attempt = name.substr(at + 5);
    const bool numbered =
        attempt.size() <= 2 && (attempt.empty() || attempt[0] != '0') &&
        std::all_of(attempt.begin(), attempt.end(), [](char c) { return c >= '0' && c <= '9'; });
    return numbered ? name.substr(0, at) : std::string();
}

int CreateLockedTemporary(const std::string& name, std::string& temporary, int* lockError)
{
    const int unnamed = LockedUnnamedFile(name, lockError);
    if (unnamed >= 0)
    {
        int reason = EEXIST;
        const int claimed = ClaimFirstFree(0, kTemporaryTries,
                                           [&](int attempt)
                                           {
                                               temporary = TemporaryName(name, attempt);
                                               if (LinkUnnamed(unnamed, temporary))
                                                   return nameClaim::CLAIMED;
                                               reason = errno;
                                               return reason == EEXIST ? nameClaim::TAKEN : nameClaim::FAILED;
                                           });
        if (claimed >= 0)
            return unnamed;
        ::close(unnamed);
        if (reason == EEXIST)
        {
            errno = reason;
            return -1;
        }
        // An unnamed file that cannot be linked (no /proc): made under its name instead.
    }
    return NamedLockedTemporary(name, temporary, lockError);
}

int CreateLockedFile(const std::string& name, int* lockError)
{
    int fd = LockedUnnamedFile(name, lockError);
    if (fd >= 0)
    {
        if (LinkUnnamed(fd, name))
            return fd;
        const int reason = errno;
        ::close(fd);
        if (reason == EEXIST)
        {
            errno = reason;
            return -1;
        }
    }
    // Under name the file appears locked already, renamed from a temporary of its own.
    std::string temporary;
    fd = NamedLockedTemporary(name, temporary, lockError);
    if (fd < 0)
        return -1;
    int error = 0;
    if (RenameWithoutReplacing(temporary, name, error))
        return fd;
    ::unlink(temporary.c_str());
    ::close(fd);
    errno = error;
    return -1;
}

bool& UnnamedNewFiles()
{
    static bool unnamed = true;
    return unnamed;
}

newFileCall& BeforeNewFileLock()
{
    static newFileCall call = &NoCall;
    return call;
}

} // namespace formats
