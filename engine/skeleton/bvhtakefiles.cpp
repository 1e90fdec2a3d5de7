#include "skeleton/bvhtakefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>

#include "formats/outputfile.h"
#include "skeleton/bvhformat.h"

namespace
{
const formats::numberedName kFinalName{"capture_", ".bvh", 1};
const formats::numberedName kUnfinishedName{"capturing_", ".bvh", 1};
const formats::numberedName kDamagedName{"capturing_", ".bvh.damaged", 1};

// The header lines that the checks of a take look at (0-based).
constexpr int kMotionLine = BVH_HEADER_LINES - 3;
constexpr int kFramesLine = BVH_HEADER_LINES - 2;
constexpr int kFrameTimeLine = BVH_HEADER_LINES - 1;

std::string FileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString Shown(const std::string& name)
{
    return QFile::decodeName(name.c_str());
}

QString NumberedName(const QString& folder, const formats::numberedName& name, int number)
{
    return folder + "/" + QString::fromLatin1(name.Of(number).c_str());
}

// Plain text replacement of every occurrence.
void ReplaceAll(std::string& text, const char* from, const char* to)
{
    const size_t fromSize = std::strlen(from), toSize = std::strlen(to);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toSize))
        text.replace(at, fromSize, to);
}

// The invalid numbers a take may hold, as the final file writes them.
void ReplaceInvalidNumbers(std::string& line)
{
    ReplaceAll(line, "nan", "0.0");
    ReplaceAll(line, "1.#QO", "0.0");
}

// The lines of a take, each without its line end (a line feed, or a carriage return and a line
// feed); a last line without its line feed is no line.
class lineReader
{
  public:
    explicit lineReader(std::FILE* file) : file(file) {}
    ~lineReader() { std::free(buffer); }
    lineReader(const lineReader&) = delete;
    lineReader& operator=(const lineReader&) = delete;

    void Rewind()
    {
        std::rewind(file);
        bytes = 0;
    }
    bool Next(std::string& line)
    {
        const ssize_t length = getline(&buffer, &capacity, file);
        if (length <= 0 || buffer[length - 1] != '\n')
            return false;
        const size_t end =
            length >= 2 && buffer[length - 2] == '\r' ? size_t(length - 2) : size_t(length - 1);
        line.assign(buffer, end);
        bytes += size_t(length);
        return true;
    }
    bool Failed() const { return std::ferror(file) != 0; }
    // The bytes of the lines read so far, line ends included.
    size_t Bytes() const { return bytes; }

  private:
    std::FILE* file;
    char* buffer = nullptr;
    size_t capacity = 0;
    size_t bytes = 0;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as the C library writes one: a sign, digits with a point, an exponent; or inf.
bool IsNumber(const char* p, const char* end)
{
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    if (end - p == 3 && std::strncmp(p, "inf", 3) == 0)
        return true;
    const char* digits = p;
    while (p != end && IsDigit(*p))
        ++p;
    bool any = p != digits;
    if (p != end && *p == '.')
    {
        const char* fraction = ++p;
        while (p != end && IsDigit(*p))
            ++p;
        any = any || p != fraction;
    }
    if (!any)
        return false;
    if (p != end && (*p == 'e' || *p == 'E'))
    {
        if (++p != end && (*p == '-' || *p == '+'))
            ++p;
        const char* exponent = p;
        while (p != end && IsDigit(*p))
            ++p;
        if (p == exponent)
            return false;
    }
    return p == end;
}

// Whether line holds exactly channels numbers, each followed by white space or the line's end.
bool IsMotionLine(const std::string& line, int channels)
{
    int values = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p != end)
    {
        if (*p == ' ' || *p == '\t')
        {
            ++p;
            continue;
        }
        const char* value = p;
        while (p != end && *p != ' ' && *p != '\t')
            ++p;
        if (++values > channels || !IsNumber(value, p))
            return false;
    }
    return values == channels;
}

// The channels a header's CHANNELS lines give, or -1 when lines are no whole header of a take.
int HeaderChannels(const std::vector<std::string>& lines)
{
    if (lines.size() != size_t(BVH_HEADER_LINES) || lines[0] != "HIERARCHY" ||
        lines[kMotionLine] != "MOTION" || lines[kFramesLine] != BVHFramesPlaceholder ||
        lines[kFrameTimeLine].rfind("Frame Time:", 0) != 0)
        return -1;
    int channels = 0;
    for (const std::string& line : lines)
    {
        const size_t at = line.find("CHANNELS ");
        if (at != std::string::npos)
            channels += std::atoi(line.c_str() + at + 9);
    }
    return channels > 0 ? channels : -1;
}

std::string FramesLine(size_t frames)
{
    return "Frames:\t" + std::to_string(frames);
}

// What a read of a take found: its header, how many whole frames follow it, how many bytes
// those are, and how long the final file of them is.
struct takeScan
{
    bool read = false; // the file could be read
    int channels = -1; // -1: no whole header
    size_t frames = 0;
    size_t wholeBytes = 0;
    size_t fileBytes = 0;
    size_t finalBytes = 0;
};

takeScan ScanTake(int fd, lineReader& lines)
{
    takeScan scan;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return scan;
    scan.fileBytes = size_t(info.st_size);
    lines.Rewind();
    std::vector<std::string> header;
    std::string line;
    while (header.size() < size_t(BVH_HEADER_LINES) && lines.Next(line))
    {
        ReplaceInvalidNumbers(line);
        header.push_back(line);
    }
    scan.channels = HeaderChannels(header);
    if (scan.channels > 0)
    {
        for (size_t i = 0; i < header.size(); ++i)
            scan.finalBytes += (int(i) == kFramesLine ? 0 : header[i].size() + 1);
        scan.wholeBytes = lines.Bytes();
        while (lines.Next(line))
        {
            ReplaceInvalidNumbers(line);
            if (!IsMotionLine(line, scan.channels))
                break;
            ++scan.frames;
            scan.wholeBytes = lines.Bytes();
            scan.finalBytes += line.size() + 1;
        }
        scan.finalBytes += FramesLine(scan.frames).size() + 1;
    }
    scan.read = !lines.Failed();
    return scan;
}

// Hands out each line of the final file, its line feed included, until out returns false;
// false then, or when the take no longer reads as it was scanned.
bool FinalLines(lineReader& lines, const takeScan& scan, const std::function<bool(const std::string&)>& out)
{
    lines.Rewind();
    std::string line;
    const size_t count = size_t(BVH_HEADER_LINES) + scan.frames;
    for (size_t i = 0; i < count; ++i)
    {
        if (!lines.Next(line))
            return false;
        ReplaceInvalidNumbers(line);
        if (int(i) == kFramesLine)
            line = FramesLine(scan.frames);
        line += '\n';
        if (!out(line))
            return false;
    }
    return true;
}

bool SameFile(int fd, const std::string& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A regular file opened for reading that never waits; -1 otherwise.
int OpenRegular(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the file at path holds exactly the final file of the take.
bool HoldsTheFinalFile(const std::string& path, lineReader& lines, const takeScan& scan)
{
    const int fd = OpenRegular(path);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!file)
    {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::string held;
    const bool same =
        FinalLines(lines, scan,
                   [&](const std::string& line)
                   {
                       held.resize(line.size());
                       return std::fread(held.data(), 1, line.size(), file) == line.size() && held == line;
                   }) &&
        std::fgetc(file) == EOF;
    std::fclose(file);
    return same;
}

// A finished take in folder that holds exactly the take's final file: its number, or -1.
int FinishedAlready(const QString& folder, lineReader& lines, const takeScan& scan)
{
    const std::string path = FileSystemName(folder);
    std::vector<int> sameSize;
    if (DIR* dir = ::opendir(path.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            const int number = formats::NumberIn(entry->d_name, kFinalName);
            struct stat info;
            if (number >= 0 && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode) && size_t(info.st_size) == scan.finalBytes)
                sameSize.push_back(number);
        }
        ::closedir(dir);
    }
    std::sort(sameSize.begin(), sameSize.end());
    for (const int number : sameSize)
        if (HoldsTheFinalFile(FileSystemName(BVHFinalName(folder, number)), lines, scan))
            return number;
    return -1;
}

// Once the take is finished (or found to be none): it goes, or, where it holds more than what
// was finished, is kept aside. A take no longer under its name (moved meanwhile) is not
// touched.
void Dispose(int fd, const QString& take, const QString& folder, finishedTake& done)
{
    const std::string name = FileSystemName(take);
    if (!SameFile(fd, name))
        return;
    if (done.leftOutBytes == 0 && done.result != finishedTake::NOT_A_TAKE)
    {
        if (::unlink(name.c_str()) != 0)
            done.disposeError = errno;
        return;
    }
    std::string kept;
    const std::string dir = FileSystemName(folder);
    if (formats::RenameToFreeName(
            name, [&](int n) { return dir + "/" + kDamagedName.Of(n); },
            formats::FreeNumberIn(dir + "/", kDamagedName, 0), 1000, kept, done.disposeError))
        done.keptAs = Shown(kept);
}

} // namespace

const char* const BVHTempFileName = "capturing.bvh";

QString BVHTempName(const QString& folder)
{
    return folder + "/" + BVHTempFileName;
}

QString BVHFinalName(const QString& folder, int takeNumber)
{
    return NumberedName(folder, kFinalName, takeNumber);
}

const std::vector<formats::numberedName>& BVHFinalNames()
{
    static const std::vector<formats::numberedName> names{kFinalName};
    return names;
}

const std::vector<formats::numberedName>& BVHUnfinishedNames()
{
    static const std::vector<formats::numberedName> names{kUnfinishedName};
    return names;
}

const std::vector<formats::numberedName>& BVHDamagedNames()
{
    static const std::vector<formats::numberedName> names{kDamagedName};
    return names;
}

bool IsUnfinishedTakeName(const QString& name)
{
    const std::string file = FileSystemName(name);
    return file == BVHTempFileName || formats::NumberIn(file, kUnfinishedName) >= 0;
}

finishedTake FinishTakeFile(int fd, const QString& take, const QString& folder, int from,
                            const formats::ExportConsole& console, bool lookForFinished)
{
    finishedTake done;
    // A disk without room for the final file (about as long as the take) fails at once, so a
    // finish that waits for room costs no read of the take each time it tries.
    struct stat info;
    struct statvfs disk;
    if (::fstat(fd, &info) == 0 && ::fstatvfs(fd, &disk) == 0 &&
        double(disk.f_bavail) * double(disk.f_frsize) < double(info.st_size))
    {
        done.result = finishedTake::NOT_WRITTEN;
        done.writeError = ENOSPC;
        done.finalName =
            BVHFinalName(folder, formats::FreeNumberIn(FileSystemName(folder) + "/", kFinalName, from));
        std::printf(console.failedLine ? console.failedLine : formats::kWriteFailedLine,
                    FileSystemName(done.finalName).c_str(), std::strerror(ENOSPC));
        return done;
    }
    const int readFd = ::dup(fd);
    std::FILE* in = readFd >= 0 ? ::fdopen(readFd, "r") : nullptr;
    if (in == nullptr)
    {
        done.result = finishedTake::NOT_READ;
        done.readError = errno ? errno : EIO;
        if (readFd >= 0)
            ::close(readFd);
        return done;
    }
    lineReader lines(in);
    const takeScan scan = ScanTake(fd, lines);
    if (!scan.read)
    {
        done.result = finishedTake::NOT_READ;
        done.readError = errno ? errno : EIO;
        std::fclose(in);
        return done;
    }
    done.frames = scan.frames;
    done.leftOutBytes = scan.channels > 0 ? scan.fileBytes - scan.wholeBytes : 0;
    if (scan.channels <= 0 || scan.frames == 0)
    {
        done.result = scan.channels <= 0 ? finishedTake::NOT_A_TAKE : finishedTake::NO_FRAME;
        std::fclose(in);
        Dispose(fd, take, folder, done);
        return done;
    }
    const int finished = lookForFinished ? FinishedAlready(folder, lines, scan) : -1;
    if (finished >= 0)
    {
        std::fclose(in);
        done.result = finishedTake::ALREADY_FINISHED;
        done.number = finished;
        done.finalName = BVHFinalName(folder, finished);
        Dispose(fd, take, folder, done);
        return done;
    }

    const std::string dir = FileSystemName(folder);
    int number = formats::FreeNumberIn(dir + "/", kFinalName, from);
    formats::outputTarget target =
        formats::outputTarget::Numbered([&](int n) { return dir + "/" + kFinalName.Of(n); }, number);
    // The take's only other copy goes once this one is: it must be on the disk first.
    target.sync = true;
    formats::OutputFile out(target, console, "");
    if (out.Open() && !FinalLines(lines, scan, [&](const std::string& line) { return out.Write(line); }) &&
        out.Ok())
        out.Fail(EIO); // the take shrank while it was read: what there is of the final file goes
    std::fclose(in);
    const bool whole = out.Finish();
    done.finalName = Shown(out.FileName());
    if (!whole)
    {
        done.result = finishedTake::NOT_WRITTEN;
        done.writeError = out.Error();
        return done;
    }
    done.result = finishedTake::FINISHED;
    done.number = number;
    done.syncError = out.FolderSyncError();
    Dispose(fd, take, folder, done);
    return done;
}

void KeepUnfinishedTake(const QString& take, const QString& folder)
{
    std::string kept;
    int error = 0;
    const std::string dir = FileSystemName(folder);
    if (formats::RenameToFreeName(
            FileSystemName(take), [&](int n) { return dir + "/" + kUnfinishedName.Of(n); },
            formats::FreeNumberIn(dir + "/", kUnfinishedName, 0), 1000, kept, error))
        std::printf("Unfinished BVH take kept as: %s\n", Shown(kept).toLocal8Bit().constData());
    else
        std::printf("Cannot move the unfinished BVH take %s aside (%s)\n", take.toLocal8Bit().constData(),
                    std::strerror(error));
}

bool LockTakeFile(int fd)
{
    if (formats::LockWholeFile(fd, true))
        return true;
    if (errno == EACCES || errno == EAGAIN)
        errno = EWOULDBLOCK;
    return false;
}

namespace
{
// The take's file, open and locked for its finish; -1 with errno set when it cannot be opened,
// is no regular file (EINVAL), or someone has it in hand (EWOULDBLOCK).
int OpenTake(const QString& take)
{
    const std::string name = FileSystemName(take);
    int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A take that may not be written to is still read; its read lock keeps a recorder off.
    const bool readOnly = fd < 0 && (errno == EACCES || errno == EROFS);
    if (readOnly)
        fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!formats::LockWholeFile(fd, !readOnly))
    {
        const int reason = errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// The unfinished takes in folder that are regular files, oldest first: the kept ones by their
// number, then the one a run left being recorded.
std::vector<QString> UnfinishedTakes(const QString& folder, bool withTempName)
{
    std::vector<std::pair<int, QString>> found;
    DIR* dir = ::opendir(FileSystemName(folder).c_str());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        const bool temp = withTempName && name == BVHTempFileName;
        const int number = formats::NumberIn(name, kUnfinishedName);
        // A link or a folder under a take's name is nobody's take.
        struct stat info;
        if ((temp || number >= 0) &&
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            found.emplace_back(temp ? std::numeric_limits<int>::max() : number, folder + "/" + Shown(name));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<QString> takes;
    for (const auto& take : found)
        takes.push_back(take.second);
    return takes;
}

// Prints line unless said holds it already.
void Say(saidLines* said, const std::string& line)
{
    if (said && !said->insert(line).second)
        return;
    std::fputs(line.c_str(), stdout);
}

std::string Text(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// How the finish of a left take ended, in one line.
std::string FinishLine(const std::string& take, const finishedTake& done)
{
    std::string line = "Unfinished BVH take " + take;
    switch (done.result)
    {
    case finishedTake::FINISHED:
        line += " finished as: " + Text(done.finalName) + " (" + std::to_string(done.frames) + " frames)";
        break;
    case finishedTake::ALREADY_FINISHED:
        line += " was finished already as: " + Text(done.finalName) + " (" + std::to_string(done.frames) +
                " frames)";
        break;
    case finishedTake::NO_FRAME:
        line += " has no whole frame";
        break;
    case finishedTake::NOT_A_TAKE:
        line += " has no whole header";
        break;
    default:
        break;
    }
    if (done.leftOutBytes > 0 && done.result != finishedTake::NOT_A_TAKE)
        line +=
            "; the " + std::to_string(done.leftOutBytes) + " bytes after its last whole frame are left out";
    if (!done.keptAs.isEmpty())
        line += "; the take as it was is kept as: " + Text(done.keptAs);
    else if (done.disposeError != 0)
        line += "; it cannot be removed (" + std::string(std::strerror(done.disposeError)) + ")";
    else if (done.result != finishedTake::FINISHED)
        line += ": removed";
    if (done.syncError != 0)
        line += "; its folder could not be synced (" + std::string(std::strerror(done.syncError)) + ")";
    return line + "\n";
}
} // namespace

bool TakeBeingRecorded(const QString& take)
{
    const int fd = OpenTake(take);
    if (fd < 0)
        return errno == EWOULDBLOCK;
    ::close(fd);
    return false;
}

int FinishUnfinishedTakes(const QString& folder, bool withTempName, saidLines* said)
{
    int waiting = 0;
    for (const QString& take : UnfinishedTakes(folder, withTempName))
    {
        const std::string name = Text(take);
        const int fd = OpenTake(take);
        if (fd < 0)
        {
            if (errno == EWOULDBLOCK)
            {
                Say(said, "Unfinished BVH take " + name + " is left alone: another program has it in hand\n");
                ++waiting;
            }
            else if (errno != ENOENT && errno != ELOOP && errno != EINVAL) // gone, or no take meanwhile
                Say(said, "Unfinished BVH take " + name + " is skipped: it cannot be opened (" +
                              std::strerror(errno) + ")\n");
            continue;
        }
        formats::ExportConsole silent;
        silent.doneLine = "";
        silent.failedLine = "";
        const finishedTake done = FinishTakeFile(fd, take, folder, 0, silent, true);
        if (done.result == finishedTake::NOT_WRITTEN || done.result == finishedTake::NOT_READ)
        {
            const std::string why =
                done.result == finishedTake::NOT_READ
                    ? "cannot read it (" + std::string(std::strerror(done.readError)) + ")"
                    : "cannot write " + Text(done.finalName) + " (" + std::strerror(done.writeError) + ")";
            Say(said, "Unfinished BVH take " + name + " stays as it is: " + why + "\n");
            ++waiting;
            // Under its own name, so that a finish that comes back for it never meets a take
            // being recorded.
            if (take == BVHTempName(folder))
                KeepUnfinishedTake(take, folder);
        }
        else
        {
            Say(nullptr, FinishLine(name, done));
            if (done.disposeError != 0)
                ++waiting;
        }
        ::close(fd);
    }
    std::fflush(stdout);
    return waiting;
}
