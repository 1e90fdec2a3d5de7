#include "formats/regularfiles.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace formats
{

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

} // namespace formats
