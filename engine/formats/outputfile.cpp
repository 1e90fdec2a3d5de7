#include "formats/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/numberedfiles.h"
#include "formats/regularfiles.h"

namespace formats
{

namespace
{
// Numbers past a taken name that a file tries before it gives up.
constexpr int kMaxNumberedTries = 100000;
} // namespace

syncCall& SyncCall()
{
    static syncCall call = &::fsync;
    return call;
}

OutputFile::OutputFile(const outputTarget& target, const ExportConsole& console, const char* defaultDoneLine)
    : fileName(target.name), nameOf(target.nameOf), number(target.number), sync(target.sync),
      console(console), defaultDoneLine(defaultDoneLine)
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
// Why a plain name cannot be replaced: EISDIR for a folder, EINVAL for anything else that is
// no regular file; 0 when nothing or a file (a link to one) stands there.
int NotReplaceable(const std::string& name)
{
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}
} // namespace

bool OutputFile::Open()
{
    const char* line = console.openFailedLine ? console.openFailedLine
                       : console.failedLine   ? console.failedLine
                                              : kOpenFailedLine;
    // A pipe or a device is never written into, nor replaced by an export made again.
    error = nameOf ? 0 : NotReplaceable(fileName);
    if (error != 0)
    {
        std::printf(line, fileName.c_str(), error == EINVAL ? kNotRegularFile : std::strerror(error));
        std::fflush(stdout);
        return false;
    }
    errno = 0;
    // Held while it is written, so the clean-up of another run never takes it for one left by a
    // kill.
    const int fd = CreateLockedTemporary(fileName, writtenName);
    file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file)
    {
        const int reason = errno;
        ::close(fd);
        Discard();
        errno = reason;
    }
    if (!file)
    {
        error = errno ? errno : EIO;
        writtenName.clear();
        std::printf(line, fileName.c_str(), std::strerror(error));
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
    if (!writtenName.empty())
        ::unlink(writtenName.c_str());
    writtenName.clear();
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
    if (!nameOf)
        return std::rename(writtenName.c_str(), fileName.c_str()) == 0 ? 0 : (errno ? errno : EIO);
    // Whatever took the name meanwhile (another program writing into the folder) stays.
    int reason = 0;
    const int claimed = ClaimFirstFree(*number, kMaxNumberedTries,
                                       [&](int n)
                                       {
                                           const std::string name = nameOf(n);
                                           reason = EEXIST;
                                           if (name.empty())
                                               return nameClaim::FAILED;
                                           if (!RenameWithoutReplacing(writtenName, name, reason))
                                               return reason == EEXIST ? nameClaim::TAKEN : nameClaim::FAILED;
                                           fileName = name;
                                           return nameClaim::CLAIMED;
                                       });
    if (claimed < 0)
        return reason;
    *number = claimed;
    return 0;
}

// The new name is on the disk only once its folder is.
int OutputFile::Sync()
{
    const int fd = ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    // Renamed while still open and locked, so no clean-up sees it unlocked under its temporary name.
    const bool named = error == 0 && (error = PutUnderName()) == 0;
    errno = 0;
    if (std::fclose(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    file = nullptr;
    if (named)
    {
        if (error != 0)
            ::unlink(fileName.c_str()); // ours, and not whole after all
        writtenName.clear();
    }
    // The file is whole under its name by now: a folder that cannot be synced only leaves its
    // new name less sure to survive a power cut, which the caller may say.
    if (error == 0 && sync)
        folderSyncError = Sync();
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

namespace formats
{

void RemoveLeftTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& ours)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string of = TemporaryOf(entry->d_name);
        if (!of.empty() && ours(of))
            left.push_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(left.begin(), left.end());
    for (const std::string& name : left)
    {
        const std::string path = folder.empty()         ? "./" + name
                                 : folder.back() == '/' ? folder + name
                                                        : folder + "/" + name;
        const int fd = OpenRegularFile(path, O_RDWR);
        if (fd < 0)
        {
            if (errno != ENOENT && errno != ELOOP && errno != EINVAL) // gone, a link, no file
                std::printf("Cannot remove the file an earlier run left unfinished: %s (%s)\n", path.c_str(),
                            std::strerror(errno));
            continue;
        }
        // A writer that still has it in hand holds its lock; one renamed meanwhile is whole.
        if (LockWholeFile(fd, true) && SameFile(fd, path))
        {
            if (::unlink(path.c_str()) == 0)
                std::printf("Removed the file an earlier run left unfinished: %s\n", path.c_str());
            else
                std::printf("Cannot remove the file an earlier run left unfinished: %s (%s)\n", path.c_str(),
                            std::strerror(errno));
        }
        ::close(fd);
    }
    std::fflush(stdout);
}

} // namespace formats
