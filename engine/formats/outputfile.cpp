#include "formats/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/numberedfiles.h"

namespace formats
{

syncCall& SyncCall()
{
    static syncCall call = &::fsync;
    return call;
}

OutputFile::OutputFile(const outputTarget& target, const ExportConsole& console, const char* defaultDoneLine)
    : fileName(target.name), nextWhenTaken(target.nextWhenTaken), sync(target.sync), console(console),
      defaultDoneLine(defaultDoneLine)
{
    if (console.clockSeconds)
        startSeconds = console.clockSeconds();
    else
        timer.Elapsed();
}

OutputFile::~OutputFile()
{
    if (file)
    {
        std::fclose(file);
        file = nullptr;
        Discard();
    }
}

namespace
{
// A new file beside name, created with the usual permissions (the umask applies).
int CreateTemporary(const std::string& name, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporary = name + ".part" + (attempt == 0 ? std::string() : std::to_string(attempt));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

bool OutputFile::Open()
{
    struct stat info;
    const bool inPlace = ::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    errno = 0;
    if (inPlace)
    {
        writtenName = fileName;
        file = std::fopen(fileName.c_str(), "wb");
    }
    else
    {
        const int fd = CreateTemporary(fileName, writtenName);
        file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !file)
        {
            const int reason = errno;
            ::close(fd);
            Discard();
            errno = reason;
        }
    }
    if (!file)
    {
        const char* line = console.openFailedLine ? console.openFailedLine
                           : console.failedLine   ? console.failedLine
                                                  : kOpenFailedLine;
        std::printf(line, fileName.c_str(), std::strerror(errno ? errno : EIO));
        std::fflush(stdout);
        return false;
    }
    // Large writes pass straight through; the buffer only gathers the small header writes.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return true;
}

void OutputFile::Abandon(const char* reason)
{
    std::printf(console.failedLine ? console.failedLine : kWriteFailedLine, fileName.c_str(), reason);
    std::fflush(stdout);
}

void OutputFile::Discard()
{
    if (!writtenName.empty() && writtenName != fileName)
        ::unlink(writtenName.c_str());
}

bool OutputFile::Write(const void* data, size_t size)
{
    if (!Ok())
        return false;
    if (size == 0)
        return true;
    errno = 0;
    if (std::fwrite(data, 1, size, file) != size)
        error = errno ? errno : EIO;
    return error == 0;
}

bool OutputFile::Write(iovec* pieces, size_t count)
{
    if (!Ok())
        return false;
    // The stream's buffered bytes come first; the pieces then go straight to the descriptor.
    errno = 0;
    if (std::fflush(file) != 0)
    {
        error = errno ? errno : EIO;
        return false;
    }
    iovec* next = pieces;
    iovec* const end = pieces + count;
    for (;;)
    {
        while (next != end && next->iov_len == 0)
            ++next;
        if (next == end)
            return true;
        const ssize_t written = ::writev(fileno(file), next, int(std::min<ptrdiff_t>(end - next, IOV_MAX)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 && errno ? errno : EIO;
            return false;
        }
        // A piece written in part goes on from where the call stopped.
        size_t done = size_t(written);
        while (next != end && done >= next->iov_len)
            done -= next++->iov_len;
        if (done != 0)
        {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

int OutputFile::PutUnderName()
{
    if (!nextWhenTaken)
        return std::rename(writtenName.c_str(), fileName.c_str()) == 0 ? 0 : (errno ? errno : EIO);
    // Whatever took the name meanwhile (another program writing into the folder) stays.
    for (;;)
    {
        int reason = 0;
        if (RenameWithoutReplacing(writtenName, fileName, reason))
            return 0;
        if (reason != EEXIST)
            return reason;
        std::string next = nextWhenTaken();
        if (next.empty())
            return EEXIST;
        fileName = std::move(next);
    }
}

// The new name is on the disk only once its folder is.
int OutputFile::Sync()
{
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : fileName.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : EIO;
    // A file system that cannot sync a folder (EINVAL) keeps its names as it does.
    const int reason = SyncCall()(fd) == 0 || errno == EINVAL ? 0 : (errno ? errno : EIO);
    ::close(fd);
    return reason;
}

bool OutputFile::Finish()
{
    if (!file)
        return false;
    errno = 0;
    if (std::fflush(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (sync && error == 0 && SyncCall()(fileno(file)) != 0)
        error = errno ? errno : EIO;
    errno = 0;
    if (std::fclose(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    file = nullptr;
    if (error == 0 && writtenName != fileName)
        error = PutUnderName();
    if (error == 0 && sync)
        error = Sync();
    if (error != 0)
    {
        Discard();
        std::printf(console.failedLine ? console.failedLine : kWriteFailedLine, fileName.c_str(),
                    std::strerror(error));
        std::fflush(stdout);
        return false;
    }
    const double seconds = console.clockSeconds ? console.clockSeconds() - startSeconds : timer.Elapsed();
    const char* line = console.doneLine ? console.doneLine : defaultDoneLine;
    if (line[0] != '\0')
        std::printf(line, fileName.c_str(), seconds);
    std::fflush(stdout);
    return true;
}

} // namespace formats
