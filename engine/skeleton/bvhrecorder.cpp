#include "skeleton/bvhrecorder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "formats/outputfile.h"
#include "skeleton/bvhformat.h"

namespace
{
const formats::numberedName kFinalName{"capture_", ".bvh", 1};
const formats::numberedName kUnfinishedName{"capturing_", ".bvh", 1};

std::FILE* OpenFile(const QString& name, const char* mode)
{
    return std::fopen(QFile::encodeName(name).constData(), mode);
}

std::string FileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// A new file only: a take already under that name is never truncated.
std::FILE* CreateNewFile(const QString& name)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr)
        ::close(fd);
    return file;
}

// Joined, not arg()-substituted: a folder containing "%2" must stay as it is.
QString NumberedName(const QString& folder, const formats::numberedName& name, int number)
{
    return folder + "/" + name.prefix + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')) +
           name.suffix;
}

// The first number from `from` on that is past every take of that name in folder and names
// nothing there.
int FreeNumber(const QString& folder, const formats::numberedName& name, int from)
{
    int number = std::max(from, formats::NumberAfterExisting(FileSystemName(folder), {name}));
    while (formats::PathTaken(FileSystemName(NumberedName(folder, name, number))))
        ++number;
    return number;
}

formats::ExportConsole FinalFileConsole()
{
    formats::ExportConsole console;
    console.doneLine = ""; // a finished take says nothing
    console.openFailedLine = "Error opening BVH file: %s (%s)\n";
    console.failedLine = "Error writing BVH file: %s (%s)\n";
    return console;
}

// Plain text replacement of every occurrence.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One line without its line feed; false at the end of the file and for a last line cut short by
// a failed write (no line feed), which is left out so the final file never ends in half a frame.
bool ReadLine(std::FILE* file, char*& buffer, size_t& capacity, std::string& line)
{
    const ssize_t length = getline(&buffer, &capacity, file);
    if (length <= 0 || buffer[length - 1] != '\n')
        return false;
    line.assign(buffer, static_cast<size_t>(length - 1));
    return true;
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

bvhRecorder::~bvhRecorder()
{
    CloseStream();
}

void bvhRecorder::CloseStream()
{
    if (bvhFile != nullptr)
    {
        std::fclose(bvhFile);
        bvhFile = nullptr;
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
}

void bvhRecorder::KeepUnfinishedTake()
{
    const std::string temp = FileSystemName(bvhTempName);
    int error = 0;
    for (int number = FreeNumber(bvhFolder, kUnfinishedName, 0);; ++number)
    {
        const QString kept = NumberedName(bvhFolder, kUnfinishedName, number);
        if (formats::RenameWithoutReplacing(temp, FileSystemName(kept), error))
        {
            std::printf("Unfinished BVH take kept as: %s\n", kept.toLocal8Bit().constData());
            return;
        }
        if (error != EEXIST)
            break;
    }
    std::printf("Cannot move the unfinished BVH take %s aside (%s)\n", bvhTempName.toLocal8Bit().constData(),
                std::strerror(error));
}

bool bvhRecorder::WriteBVHHeader(const skeletonData& data, int bvhType)
{
    // A take started again while one is open must not leak the old stream.
    CloseStream();
    const QByteArray tempName = bvhTempName.toLocal8Bit();
    bvhFile = CreateNewFile(bvhTempName);
    if (bvhFile == nullptr && errno == EEXIST)
    {
        // An earlier take that was never finished (or this one, started again): it stays.
        KeepUnfinishedTake();
        bvhFile = CreateNewFile(bvhTempName);
    }
    if (bvhFile == nullptr)
    {
        std::printf("Error opening temp BVH file: %s\n", tempName.constData());
        return false;
    }
    const std::string header = BVHHeaderText(data, bvhType, writePositions);
    std::fputs(header.c_str(), bvhFile);
    // One flush per take: a full disk shows here rather than as a file without a header.
    if (std::fflush(bvhFile) != 0 || std::ferror(bvhFile))
    {
        std::printf("Error writing temp BVH file: %s\n", tempName.constData());
        CloseStream();
        return false;
    }
    return true;
}

bool bvhRecorder::WriteFrame(const skeletonData& data, int bvhType, bool useWrists)
{
    std::lock_guard<std::mutex> lock(takeMutex);
    if (headerPending)
    {
        if (!WriteBVHHeader(data, bvhType))
            return false;
        headerPending = false;
    }
    if (bvhFile == nullptr)
        return false;
    const std::string line = BVHMotionLine(data, writePositions, useWrists);
    std::fputs(line.c_str(), bvhFile);
    std::fputc('\n', bvhFile);
    return true;
}

bool bvhRecorder::FinishBVH()
{
    std::lock_guard<std::mutex> lock(takeMutex);
    bool tempWhole = true;
    if (bvhFile != nullptr)
    {
        tempWhole = std::ferror(bvhFile) == 0;
        tempWhole = (std::fclose(bvhFile) == 0) && tempWhole;
        bvhFile = nullptr;
    }
    std::FILE* temp = OpenFile(bvhTempName, "r");
    if (temp == nullptr)
    {
        std::printf("Error opening temp file\n");
        return false;
    }
    if (!tempWhole)
        std::printf("Error writing temp BVH file: %s\n", bvhTempName.toLocal8Bit().constData());

    // Past every take already in the folder, so none is replaced.
    const int number = FreeNumber(bvhFolder, kFinalName, takeCounter);
    bvhFinalName = BVHFinalName(bvhFolder, number);
    formats::OutputFile out(FileSystemName(bvhFinalName), FinalFileConsole(), "");
    if (!out.Open())
    {
        std::fclose(temp);
        KeepUnfinishedTake();
        return false;
    }

    // Count the lines, then copy them.
    char* buffer = nullptr;
    size_t capacity = 0;
    std::string line;
    size_t count = 0;
    while (ReadLine(temp, buffer, capacity, line))
        ++count;
    bool readWhole = std::ferror(temp) == 0 && count >= static_cast<size_t>(BVH_HEADER_LINES);
    if (readWhole)
    {
        std::rewind(temp);
        const std::string frames = std::string("Frames:\t") + std::to_string(count - BVH_HEADER_LINES);
        for (size_t i = 0; i < count && readWhole; ++i)
        {
            readWhole = ReadLine(temp, buffer, capacity, line);
            ReplaceAll(line, "nan", "0.0");
            ReplaceAll(line, "1.#QO", "0.0");
            if (line == BVHFramesPlaceholder)
                line = frames;
            line += '\n';
            out.Write(line);
        }
    }
    std::free(buffer);
    std::fclose(temp);
    if (!readWhole)
    {
        // A temporary file without its whole header is no take; it is kept for inspection, and
        // the unfinished final file goes with the OutputFile.
        std::printf("Error reading temp BVH file: %s\n", bvhTempName.toLocal8Bit().constData());
        KeepUnfinishedTake();
        return false;
    }
    // The final file is whole under its name before the take's only other copy goes.
    if (!out.Finish())
    {
        KeepUnfinishedTake();
        return false;
    }
    std::remove(FileSystemName(bvhTempName).c_str());
    takeCounter = number + 1;
    return true;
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
