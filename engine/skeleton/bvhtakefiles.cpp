#include "skeleton/bvhtakefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "formats/outputfile.h"
#include "skeleton/bvhformat.h"

namespace
{
const formats::numberedName kFinalName{"capture_", ".bvh", 1};
const formats::numberedName kUnfinishedName{"capturing_", ".bvh", 1};

std::string FileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// Joined, not arg()-substituted: a folder containing "%2" must stay as it is.
QString NumberedName(const QString& folder, const formats::numberedName& name, int number)
{
    return folder + "/" + name.prefix + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')) +
           name.suffix;
}

bool Taken(const QString& folder, const formats::numberedName& name, int number)
{
    return formats::PathTaken(FileSystemName(NumberedName(folder, name, number)));
}

// The first number from `from` on that is past every take of that name in folder and names
// nothing there.
int FreeNumber(const QString& folder, const formats::numberedName& name, int from)
{
    int number = std::max(from, formats::NumberAfterExisting(FileSystemName(folder), {name}));
    while (Taken(folder, name, number))
        ++number;
    return number;
}

// Plain text replacement of every occurrence.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One line without its line feed; false at the end of the file and for a last line cut short
// (no line feed), which is left out so a final file never ends in half a frame.
bool ReadLine(std::FILE* file, char*& buffer, size_t& capacity, std::string& line)
{
    const ssize_t length = getline(&buffer, &capacity, file);
    if (length <= 0 || buffer[length - 1] != '\n')
        return false;
    line.assign(buffer, static_cast<size_t>(length - 1));
    return true;
}

// printf's conversions in a name are text.
std::string Escaped(const QString& name)
{
    std::string text = name.toLocal8Bit().toStdString();
    ReplaceAll(text, "%", "%%");
    return text;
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

finishedTake FinishTakeFile(int fd, const QString& take, const QString& folder, int from,
                            const formats::ExportConsole& console)
{
    finishedTake done;
    const int readFd = ::dup(fd);
    std::FILE* in = readFd >= 0 ? ::fdopen(readFd, "r") : nullptr;
    if (in == nullptr)
    {
        if (readFd >= 0)
            ::close(readFd);
        return done;
    }
    std::rewind(in);
    char* buffer = nullptr;
    size_t capacity = 0;
    std::string line;
    size_t count = 0;
    while (ReadLine(in, buffer, capacity, line))
        ++count;
    if (std::ferror(in) || count < size_t(BVH_HEADER_LINES))
    {
        std::free(buffer);
        std::fclose(in);
        return done;
    }

    int number = FreeNumber(folder, kFinalName, from);
    formats::outputTarget target(FileSystemName(BVHFinalName(folder, number)));
    target.nextWhenTaken = [&]
    {
        while (Taken(folder, kFinalName, ++number))
            ;
        return FileSystemName(BVHFinalName(folder, number));
    };
    // The take's only other copy goes once this one is: it must be on the disk first.
    target.sync = true;
    formats::OutputFile out(target, console, "");
    if (out.Open())
    {
        std::rewind(in);
        const std::string frames = std::string("Frames:\t") + std::to_string(count - BVH_HEADER_LINES);
        for (size_t i = 0; i < count && out.Ok(); ++i)
        {
            // A file that shrank while it was read: what there is of the final file goes.
            if (!ReadLine(in, buffer, capacity, line))
            {
                out.Fail(EIO);
                break;
            }
            ReplaceAll(line, "nan", "0.0");
            ReplaceAll(line, "1.#QO", "0.0");
            if (line == BVHFramesPlaceholder)
                line = frames;
            line += '\n';
            out.Write(line);
        }
    }
    std::free(buffer);
    std::fclose(in);
    done.result = finishedTake::NOT_WRITTEN;
    if (!out.Finish())
        return done;
    ::unlink(FileSystemName(take).c_str());
    done.result = finishedTake::FINISHED;
    done.finalName = QFile::decodeName(out.FileName().c_str());
    done.frames = count - BVH_HEADER_LINES;
    done.number = number;
    return done;
}

void KeepUnfinishedTake(const QString& take, const QString& folder)
{
    std::string kept;
    int error = 0;
    if (formats::RenameToFreeName(
            FileSystemName(take),
            [&](int n) { return FileSystemName(NumberedName(folder, kUnfinishedName, n)); },
            FreeNumber(folder, kUnfinishedName, 0), 1000, kept, error))
        std::printf("Unfinished BVH take kept as: %s\n",
                    QFile::decodeName(kept.c_str()).toLocal8Bit().constData());
    else
        std::printf("Cannot move the unfinished BVH take %s aside (%s)\n", take.toLocal8Bit().constData(),
                    std::strerror(error));
}

namespace
{
// The take's file, open and locked for its finish; -1 with errno set when it cannot be opened
// or a recorder has it (EWOULDBLOCK).
int LockTake(const QString& take)
{
    const int fd = ::open(FileSystemName(take).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int reason = errno; // EWOULDBLOCK: a recorder has it
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// The unfinished takes in folder that are regular files, oldest first: the kept ones by their
// number, then the one a run left being recorded.
std::vector<QString> UnfinishedTakes(const QString& folder)
{
    std::vector<std::pair<int, QString>> found;
    DIR* dir = ::opendir(FileSystemName(folder).c_str());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        const int number = name == BVHTempFileName ? -1 : formats::NumberIn(name, kUnfinishedName);
        if (number < 0 && name != BVHTempFileName)
            continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            found.emplace_back(number < 0 ? std::numeric_limits<int>::max() : number,
                               folder + "/" + QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<QString> takes;
    for (const auto& take : found)
        takes.push_back(take.second);
    return takes;
}
} // namespace

bool TakeBeingRecorded(const QString& take)
{
    const int fd = LockTake(take);
    if (fd < 0)
        return errno == EWOULDBLOCK;
    ::close(fd);
    return false;
}

void FinishUnfinishedTakes(const QString& folder)
{
    for (const QString& take : UnfinishedTakes(folder))
    {
        const int fd = LockTake(take);
        if (fd < 0)
            continue;
        const std::string stays = "Unfinished BVH take " + Escaped(take) + " stays as it is: ";
        const std::string cannotWrite = stays + "cannot write %s (%s)\n";
        formats::ExportConsole console;
        console.doneLine = "";
        console.failedLine = cannotWrite.c_str();
        const finishedTake done = FinishTakeFile(fd, take, folder, 0, console);
        ::close(fd);
        if (done.result == finishedTake::FINISHED)
            std::printf("Unfinished BVH take %s finished as: %s (%zu frames)\n",
                        take.toLocal8Bit().constData(), done.finalName.toLocal8Bit().constData(),
                        done.frames);
        else if (done.result == finishedTake::NOT_A_TAKE)
            std::printf("Unfinished BVH take %s stays as it is: it has no whole header\n",
                        take.toLocal8Bit().constData());
    }
    std::fflush(stdout);
}
