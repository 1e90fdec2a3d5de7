#include "skeleton/bvhtakefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhtakescan.h"
#include "skeleton/takewaits.h"

namespace
{
const formats::numberedName kFinalName{"capture_", ".bvh", 1};
const formats::numberedName kUnfinishedName{"capturing_", ".bvh", 1};
const formats::numberedName kDamagedName{"capturing_", ".bvh.damaged", 1};

using formats::FileSystemName;
using formats::NameFromFileSystem;

QString NumberedName(const QString& folder, const formats::numberedName& name, int number)
{
    return folder + "/" + QString::fromLatin1(name.Of(number).c_str());
}

// Hands the bytes of the take fd, from its start, to piece until piece returns false or the take
// ends; false with errno set when it cannot be read.
bool ReadTake(int fd, const std::function<bool(std::string_view)>& piece)
{
    std::vector<char> buffer(1 << 16);
    off_t at = 0;
    for (;;)
    {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        at += got;
        if (!piece(std::string_view(buffer.data(), size_t(got))))
            return true;
    }
}

// Hands out each line of the final file, its line feed included, until out returns false;
// false then, or when the take no longer reads as it was scanned.
bool FinalLines(int fd, const takeScan& scan, const std::function<bool(const std::string&)>& out)
{
    const size_t count = size_t(BVH_HEADER_LINES) + scan.frames;
    size_t index = 0;
    bool written = true;
    takeLines lines;
    const bool read = ReadTake(fd,
                               [&](std::string_view piece)
                               {
                                   return lines.Feed(piece,
                                                     [&](const std::string& line)
                                                     {
                                                         written =
                                                             out(FinalTakeLine(line, index, scan.frames));
                                                         return written && ++index < count;
                                                     });
                               });
    return read && written && index == count;
}

// Whether the file at path holds exactly the final file of the take fd.
bool HoldsTheFinalFile(const std::string& path, int fd, const takeScan& scan)
{
    const int held = formats::OpenRegularFile(path, O_RDONLY);
    std::FILE* file = held >= 0 ? ::fdopen(held, "r") : nullptr;
    if (!file)
    {
        if (held >= 0)
            ::close(held);
        return false;
    }
    std::string text;
    const bool same =
        FinalLines(fd, scan,
                   [&](const std::string& line)
                   {
                       text.resize(line.size());
                       return std::fread(text.data(), 1, line.size(), file) == line.size() && text == line;
                   }) &&
        std::fgetc(file) == EOF;
    std::fclose(file);
    return same;
}

// A finished take in folder that holds exactly the take's final file: its number, or -1.
int FinishedAlready(const QString& folder, int fd, const takeScan& scan)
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
        if (HoldsTheFinalFile(FileSystemName(BVHFinalName(folder, number)), fd, scan))
            return number;
    return -1;
}

// Once the take is finished (or found to be none): it goes, or, where it holds more than what
// was finished, is kept aside. A take no longer under its name (moved meanwhile) is not
// touched.
void Dispose(int fd, const QString& take, const QString& folder, finishedTake& done)
{
    const std::string name = FileSystemName(take);
    if (!formats::SameFile(fd, name))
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
        done.keptAs = NameFromFileSystem(kept);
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

namespace
{
finishedTake FinishTake(int fd, const QString& take, const QString& folder, int from,
                        const formats::ExportConsole& console, bool lookForFinished, const takeStop& stop)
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
    bool stopped = false;
    const auto goOn = [&] { return !(stopped = stopped || (stop && stop())); };
    takeScanner scanner;
    const bool read = ReadTake(fd,
                               [&](std::string_view piece)
                               {
                                   scanner.Feed(piece);
                                   return goOn();
                               });
    if (stopped)
    {
        done.result = finishedTake::DROPPED;
        return done;
    }
    if (!read)
    {
        done.result = finishedTake::NOT_READ;
        done.readError = errno ? errno : EIO;
        return done;
    }
    const takeScan scan = scanner.Result();
    done.frames = scan.frames;
    done.leftOutBytes = scan.cutBytes;
    if (scan.channels <= 0 || scan.frames == 0)
    {
        done.result = scan.channels <= 0 ? finishedTake::NOT_A_TAKE : finishedTake::NO_FRAME;
        Dispose(fd, take, folder, done);
        return done;
    }
    const int finished = lookForFinished ? FinishedAlready(folder, fd, scan) : -1;
    if (finished >= 0)
    {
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
    if (out.Open() &&
        !FinalLines(fd, scan, [&](const std::string& line) { return goOn() && out.Write(line); }) &&
        out.Ok() && !stopped)
        out.Fail(EIO); // the take shrank while it was read: what there is of the final file goes
    if (stopped)
    {
        done.result = finishedTake::DROPPED;
        return done; // out's temporary file goes with it
    }
    const bool whole = out.Finish();
    done.finalName = NameFromFileSystem(out.FileName());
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

} // namespace

finishedTake FinishTakeFile(int fd, const QString& take, const QString& folder, int from,
                            const formats::ExportConsole& console, bool lookForFinished, const takeStop& stop)
{
    const finishedTake done = FinishTake(fd, take, folder, from, console, lookForFinished, stop);
    // So that whoever comes back for the take reads it again only once that could help.
    if (done.result == finishedTake::NOT_WRITTEN || done.result == finishedTake::NOT_READ ||
        done.disposeError != 0)
        NoteTakeWaits(fd, folder, done);
    return done;
}

QString KeepUnfinishedTake(const QString& take, const QString& folder)
{
    std::string kept;
    int error = 0;
    const std::string dir = FileSystemName(folder);
    if (!formats::RenameToFreeName(
            FileSystemName(take), [&](int n) { return dir + "/" + kUnfinishedName.Of(n); },
            formats::FreeNumberIn(dir + "/", kUnfinishedName, 0), 1000, kept, error))
    {
        std::printf("Cannot move the unfinished BVH take %s aside (%s)\n", take.toLocal8Bit().constData(),
                    std::strerror(error));
        return QString();
    }
    const QString name = NameFromFileSystem(kept);
    std::printf("Unfinished BVH take kept as: %s\n", name.toLocal8Bit().constData());
    return name;
}

namespace
{
// The take's file, open and locked for its finish; -1 with errno set when it cannot be opened,
// is no regular file (EINVAL), or someone has it in hand (EWOULDBLOCK).
int OpenTake(const QString& take)
{
    const std::string name = FileSystemName(take);
    int fd = formats::OpenRegularFile(name, O_RDWR);
    // A take that may not be written to is still read; its read lock keeps a recorder off.
    const bool readOnly = fd < 0 && (errno == EACCES || errno == EROFS);
    if (readOnly)
        fd = formats::OpenRegularFile(name, O_RDONLY);
    if (fd < 0)
        return -1;
    if (!formats::LockWholeFile(fd, !readOnly))
    {
        const int reason = errno;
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
            found.emplace_back(temp ? std::numeric_limits<int>::max() : number,
                               folder + "/" + NameFromFileSystem(name));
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

// The line of a take that stays, with why.
std::string StaysLine(const std::string& take, const std::string& why)
{
    return "Unfinished BVH take " + take + " stays as it is: " + why + "\n";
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

int FinishUnfinishedTakes(const QString& folder, bool withTempName, saidLines* said, const takeStop& stop)
{
    int waiting = 0;
    for (const QString& take : UnfinishedTakes(folder, withTempName))
    {
        if (stop && stop())
            break;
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
        std::string waitsFor;
        if (TakeStillWaits(fd, folder, &waitsFor))
        {
            Say(said, StaysLine(name, waitsFor));
            ++waiting;
            ::close(fd);
            continue;
        }
        formats::ExportConsole silent;
        silent.doneLine = "";
        silent.failedLine = "";
        const finishedTake done = FinishTakeFile(fd, take, folder, 0, silent, true, stop);
        if (done.result == finishedTake::DROPPED)
        {
            Say(nullptr,
                "Unfinished BVH take " + name + " is left as it was, to be finished at the next start\n");
            ::close(fd);
            break;
        }
        if (done.result == finishedTake::NOT_WRITTEN || done.result == finishedTake::NOT_READ)
        {
            Say(said, StaysLine(name, TakeWaitReason(done)));
            ++waiting;
            // Under its own name, so that a finish that comes back for it never meets a take
            // being recorded; its line is said under that name too.
            const QString kept = take == BVHTempName(folder) ? KeepUnfinishedTake(take, folder) : QString();
            if (said && !kept.isEmpty())
                said->insert(StaysLine(Text(kept), TakeWaitReason(done)));
        }
        else
        {
            Say(nullptr, FinishLine(name, done));
            if (done.disposeError != 0)
            {
                // Said: a pass that finds it still waiting says nothing new.
                if (said)
                    said->insert(StaysLine(name, TakeWaitReason(done)));
                ++waiting;
            }
        }
        ::close(fd);
    }
    std::fflush(stdout);
    return waiting;
}
