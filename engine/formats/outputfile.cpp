#include "formats/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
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

closeCall& CloseCall()
{
    static closeCall call = &::fclose;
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
// Prints a line of the writer, or keeps it for the caller.
__attribute__((format(printf, 2, 3))) void Say(std::string* lines, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (lines)
    {
        va_list again;
        va_copy(again, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, again);
        va_end(again);
        if (length > 0)
        {
            std::string line(size_t(length) + 1, '\0');
            std::vsnprintf(&line[0], line.size(), format, arguments);
            line.pop_back();
            *lines += line;
        }
    }
    else
    {
        std::vprintf(format, arguments);
        std::fflush(stdout);
    }
    va_end(arguments);
}

// Why a whole new file may not replace what stands under a plain name: EISDIR a folder, ELOOP
// a symbolic link (the user's, which stays), EINVAL anything else that is no regular file, the
// errno of a file the user may not write (made read-only to keep it); 0 when nothing or a
// writable file stands there. standing is what stands there, st_mode 0 for nothing.
int NotReplaceable(const std::string& name, struct stat& standing)
{
    if (::lstat(name.c_str(), &standing) != 0)
    {
        standing.st_mode = 0;
        return 0; // nothing there, or a folder the temporary file cannot be made in either
    }
    if (S_ISLNK(standing.st_mode))
        return ELOOP;
    if (!S_ISREG(standing.st_mode))
        return S_ISDIR(standing.st_mode) ? EISDIR : EINVAL;
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
    {
        if (errno != ENOENT)
            return errno ? errno : EACCES;
        standing.st_mode = 0; // gone meanwhile
        return 0;
    }
    // Root may write anything: a file that even its owner may not write is kept from root too.
    if (::geteuid() == 0 && (standing.st_mode & S_IWUSR) == 0)
        return EACCES;
    return 0;
}
} // namespace

bool OutputFile::Open()
{
    const char* line = console.openFailedLine ? console.openFailedLine
                       : console.failedLine   ? console.failedLine
                                              : kOpenFailedLine;
    // A pipe or a device is never written into, nor replaced by an export made again; nor is a
    // file or link the user keeps.
    struct stat standing;
    error = nameOf ? 0 : NotReplaceable(fileName, standing);
    if (error != 0)
    {
        Say(console.lines, line, fileName.c_str(), FailureText(fileName, error));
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
        Say(console.lines, line, fileName.c_str(), std::strerror(error));
        return false;
    }
    // Large writes pass straight through; the buffer only gathers the small header writes.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return true;
}

void OutputFile::Abandon(const char* reason)
{
    Say(console.lines, console.failedLine ? console.failedLine : kWriteFailedLine, fileName.c_str(), reason);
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

int OutputFile::TakeOver(const struct stat& earlier)
{
    const int fd = fileno(file);
    struct stat own;
    if (::fstat(fd, &own) != 0)
        return errno ? errno : EIO;
    // Only root may give a file away; a user may give it the earlier group where a member of it.
    // Where neither can be had, it is the writer's, as any new file.
    if (own.st_uid != earlier.st_uid || own.st_gid != earlier.st_gid)
    {
        const int given = ::fchown(fd, ::geteuid() == 0 ? earlier.st_uid : uid_t(-1), earlier.st_gid);
        (void)given;
    }
    const mode_t mode = earlier.st_mode & 0777;
    if ((own.st_mode & 0777) != mode && ::fchmod(fd, mode) != 0)
        return errno ? errno : EIO;
    return 0;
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
    // What stands under a plain name now is what the rename replaces.
    struct stat standing;
    standing.st_mode = 0;
    if (!nameOf && error == 0 && (error = NotReplaceable(fileName, standing)) == 0 && standing.st_mode != 0)
        error = TakeOver(standing);
    const bool replacing = standing.st_mode != 0;
    // Write-back errors (a network folder's, a full disk's) come here, while the earlier file
    // is still there, not at the close after the rename.
    if ((sync || replacing) && error == 0 && SyncCall()(fileno(file)) != 0)
        error = errno ? errno : EIO;
    // Renamed while still open and locked, so no clean-up sees it unlocked under its temporary name.
    const bool named = error == 0 && (error = PutUnderName()) == 0;
    errno = 0;
    const int closeError = CloseCall()(file) == 0 ? 0 : (errno ? errno : EIO);
    file = nullptr;
    if (named)
    {
        writtenName.clear();
        // One that replaced another was on the disk before the earlier file went: it stays.
        if (closeError != 0 && !replacing)
        {
            error = closeError;
            ::unlink(fileName.c_str()); // ours, and not whole after all
        }
    }
    // The file is whole under its name by now: a folder that cannot be synced only leaves its
    // new name less sure to survive a power cut, which the caller may say.
    if (error == 0 && sync)
        folderSyncError = Sync();
    if (error != 0)
    {
        Discard();
        // Only what stands under a plain name is refused for being no regular file.
        Say(console.lines, console.failedLine ? console.failedLine : kWriteFailedLine, fileName.c_str(),
            nameOf ? std::strerror(error) : FailureText(fileName, error));
        return false;
    }
    if (closeError != 0)
    {
        Say(console.lines, kKeptAfterCloseLine, fileName.c_str(), std::strerror(closeError));
        return true;
    }
    const double seconds = console.clockSeconds ? console.clockSeconds() - startSeconds : timer.Elapsed();
    const char* line = console.doneLine ? console.doneLine : defaultDoneLine;
    if (line[0] != '\0')
        Say(console.lines, line, fileName.c_str(), seconds);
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
