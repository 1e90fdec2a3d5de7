#include "skeleton/bvhrecorder.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "skeleton/bvhformat.h"

namespace
{
std::FILE* OpenFile(const QString& name, const char* mode)
{
    return std::fopen(QFile::encodeName(name).constData(), mode);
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

QString BVHTempName(const QString& folder)
{
    return folder + QStringLiteral("/capturing.bvh");
}

QString BVHFinalName(const QString& folder, int takeNumber)
{
    // Joined, not arg()-substituted: a folder containing "%2" must stay as it is.
    return folder + QStringLiteral("/capture_") +
           QStringLiteral("%1").arg(takeNumber, 4, 10, QLatin1Char('0')) + QStringLiteral(".bvh");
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

bool bvhRecorder::WriteBVHHeader(const skeletonData& data, int bvhType)
{
    // A take started again while one is open must not leak the old stream.
    CloseStream();
    const QByteArray tempName = bvhTempName.toLocal8Bit();
    bvhFile = OpenFile(bvhTempName, "w");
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
    const QByteArray finalName = bvhFinalName.toLocal8Bit();
    std::FILE* temp = OpenFile(bvhTempName, "r");
    if (temp == nullptr)
    {
        std::printf("Error opening temp file\n");
        return false;
    }
    if (!tempWhole)
        std::printf("Error writing temp BVH file: %s\n", bvhTempName.toLocal8Bit().constData());

    std::FILE* out = OpenFile(bvhFinalName, "w");
    if (out == nullptr)
    {
        std::printf("Error opening BVH file: %s\n", finalName.constData());
        std::fclose(temp);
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
            std::fputs(line.c_str(), out);
            std::fputc('\n', out);
        }
    }
    std::free(buffer);
    std::fclose(temp);
    if (!readWhole)
    {
        // A temporary file without its whole header is no take; it stays for inspection.
        std::printf("Error reading temp BVH file: %s\n", bvhTempName.toLocal8Bit().constData());
        std::fclose(out);
        std::remove(finalName.constData());
        return false;
    }
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written)
    {
        // The temporary file keeps the take; the number is not used up.
        std::printf("Error writing BVH file: %s\n", finalName.constData());
        return false;
    }
    std::remove(QFile::encodeName(bvhTempName).constData());
    ++takeCounter;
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
