#include "files/binreader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/binfile.h"
#include "quicklz/quicklz.h"

namespace cloudfiles
{
namespace
{

// Where a reader takes its bytes from: an open file or a buffer in memory.
class ByteSource
{
  public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes; returns how many arrived.
    virtual size_t Read(void* destination, size_t size) = 0;
};

class FileSource : public ByteSource
{
  public:
    explicit FileSource(std::FILE* file) : file(file) {}
    ~FileSource() override { std::fclose(file); }
    size_t Read(void* destination, size_t size) override { return std::fread(destination, 1, size, file); }

  private:
    std::FILE* file;
};

class MemorySource : public ByteSource
{
  public:
    MemorySource(const void* data, size_t size) : data(static_cast<const char*>(data)), size(data ? size : 0)
    {
    }
    size_t Read(void* destination, size_t wanted) override
    {
        const size_t n = std::min(wanted, size - position);
        if (n > 0)
            std::memcpy(destination, data + position, n);
        position += n;
        return n;
    }

  private:
    const char* data;
    size_t size;
    size_t position = 0;
};

// A block can never be longer than its bytes stored verbatim behind the longest header.
constexpr size_t kMaxBlockLength = formats::kBINMaxPointBytes + 9;

void Zero(void* data, size_t bytes)
{
    if (bytes > 0)
        std::memset(data, 0, bytes);
}

// Whole arrays: the slot may hold anything another step wrote into it.
void ClearSlot(cloudSlot& slot)
{
    Zero(slot.points.data(), slot.points.size() * sizeof(float));
    Zero(slot.colors.data(), slot.colors.size());
}

// After ClearSlot: a read that fails has written at most pointBytes of points (colours come
// only with success), so only those go back to 0.
bool Refuse(cloudSlot& slot, size_t pointBytes)
{
    Zero(slot.points.data(), std::min(pointBytes, slot.points.size() * sizeof(float)));
    slot.pointCount = 0;
    slot.zeroPlaneDistance = 0;
    slot.pixelSize = 0.0;
    std::fflush(stdout);
    return false;
}

void PrintFileSeparator(const char* name)
{
    std::printf("\n\n\n\n%s\n", std::string(98, '-').c_str());
    std::printf("Loading BIN file: %s\n", name);
}

// Count, zero-plane distance and pixel size after the 39-byte text; false when the file ends first.
bool ReadPrefix(ByteSource& source, cloudSlot& slot)
{
    // The header text before these fields has been read (and tested) already.
    unsigned char prefix[formats::kBINPrefixLength];
    const size_t fields = formats::kBINPrefixLength - formats::kBINHeaderLength;
    if (source.Read(prefix + formats::kBINHeaderLength, fields) != fields)
        return false;
    uint32_t count = 0;
    uint64_t distance = 0, sizeBits = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | prefix[39 + i];
    for (int i = 7; i >= 0; --i)
    {
        distance = (distance << 8) | prefix[43 + i];
        sizeBits = (sizeBits << 8) | prefix[51 + i];
    }
    slot.pointCount = count;
    slot.zeroPlaneDistance = distance;
    std::memcpy(&slot.pixelSize, &sizeBits, 8);
    return true;
}

void GreyColours(cloudSlot& slot)
{
    const uint32_t count = std::min(slot.pointCount, slot.Capacity());
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t g = GreyOfDepth(slot.points[3 * i + 2]);
        slot.colors[3 * i] = slot.colors[3 * i + 1] = slot.colors[3 * i + 2] = g;
    }
}

// Steps shared by both versions: clear, announce, read and check the prefix.
bool BeginRead(ByteSource& source, const char* name, cloudSlot& slot)
{
    ClearSlot(slot);
    PrintFileSeparator(name);
    if (!ReadPrefix(source, slot))
    {
        std::printf("Error, BIN file %s ends inside its header, skipping it\n", name);
        return Refuse(slot, 0);
    }
    const uint32_t room = std::min(formats::kBINMaxPoints, slot.Capacity());
    if (slot.pointCount > room)
    {
        std::printf("Error, BIN file %s holds %u points, more than %u, skipping it\n", name, slot.pointCount,
                    room);
        return Refuse(slot, 0);
    }
    return true;
}

bool ReadRaw(ByteSource& source, const char* name, cloudSlot& slot)
{
    if (!BeginRead(source, name, slot))
        return false;
    const size_t bytes = size_t(slot.pointCount) * 12;
    const size_t got = source.Read(slot.points.data(), bytes);
    if (got != bytes)
    {
        std::printf("Error, BIN file %s ends before its %u points, skipping it\n", name, slot.pointCount);
        return Refuse(slot, got);
    }
    GreyColours(slot);
    std::fflush(stdout);
    return true;
}

bool ReadCompressed(ByteSource& source, const char* name, cloudSlot& slot)
{
    if (!BeginRead(source, name, slot))
        return false;
    const size_t expected = size_t(slot.pointCount) * 12;

    // The block header tells its length; an empty cloud may have no block at all.
    std::vector<char> block(9);
    const size_t got = source.Read(block.data(), 9);
    size_t restored = 0;
    if (got == 0)
    {
        std::printf("_____len: %d\n", 0);
    }
    else
    {
        const size_t headerLength = qlz_size_header(block.data());
        if (headerLength == 0)
        {
            std::printf("Error, BIN file %s holds no valid point block, skipping it\n", name);
            return Refuse(slot, 0);
        }
        if (got < headerLength)
        {
            std::printf("Error, BIN file %s ends before its point block, skipping it\n", name);
            return Refuse(slot, 0);
        }
        const size_t decompressed = qlz_size_decompressed(block.data());
        const size_t length = qlz_size_compressed(block.data());
        std::printf("_____len: %d\n", int(std::min<size_t>(decompressed, 0x7FFFFFFF)));
        const size_t room = std::min(formats::kBINMaxPointBytes, slot.points.size() * sizeof(float));
        if (decompressed > room)
        {
            std::printf("Error, BIN file %s would restore %zu bytes, more than %zu, skipping it\n", name,
                        decompressed, room);
            return Refuse(slot, 0);
        }
        if (length < headerLength || length > kMaxBlockLength)
        {
            std::printf("Error, BIN file %s holds a corrupt point block, skipping it\n", name);
            return Refuse(slot, 0);
        }
        block.resize(std::max(length, got));
        if (length > got && source.Read(block.data() + got, length - got) != length - got)
        {
            std::printf("Error, BIN file %s ends before its point block, skipping it\n", name);
            return Refuse(slot, 0);
        }
        auto state = std::make_unique<qlz_state_decompress>();
        // The block writes at most the length its header gives (checked above against the slot).
        restored =
            qlz_decompress_bounded(block.data(), length, slot.points.data(), decompressed, state.get());
        if (restored == 0 && decompressed != 0)
        {
            std::printf("Error, BIN file %s holds a corrupt point block, skipping it\n", name);
            return Refuse(slot, decompressed);
        }
        std::printf("_____len: %d\n", int(restored));
    }
    if (restored != expected)
    {
        std::printf("Error, BIN file %s restores %zu bytes for its %u points, skipping it\n", name, restored,
                    slot.pointCount);
        return Refuse(slot, restored);
    }
    GreyColours(slot);
    std::fflush(stdout);
    return true;
}

// Opens a regular file for reading, never waiting: a FIFO or a device is refused (error 0)
// before anything is read from it. Otherwise error holds the reason.
std::FILE* OpenRegularFile(const char* name, int& error)
{
    error = 0;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno ? errno : EIO;
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
    {
        error = errno ? errno : EIO;
        ::close(fd);
    }
    return file;
}

void ReportUnopened(const char* name, int error)
{
    if (error == 0)
        std::printf("Error, %s is not a regular file\n", name);
    else
        std::printf("Error, cannot open BIN file %s (%s)\n", name, std::strerror(error));
    std::fflush(stdout);
}

float VersionNumber(formats::BINVersion version)
{
    switch (version)
    {
    case formats::BINVersion::V010:
        return 0.1f;
    case formats::BINVersion::V015:
        return 0.15f;
    default:
        return 0.0f;
    }
}

template <bool Compressed> bool LoadFromPath(const QString& path, cloudSlot& slot)
{
    const QByteArray name = path.toLocal8Bit();
    int error = 0;
    std::FILE* file = OpenRegularFile(name.constData(), error);
    if (!file)
    {
        ReportUnopened(name.constData(), error);
        ClearSlot(slot);
        return Refuse(slot, 0);
    }
    FileSource source(file);
    char text[formats::kBINHeaderLength];
    (void)source.Read(text, sizeof text); // tested by GetBINversion; ReadPrefix reads past it
    return Compressed ? ReadCompressed(source, name.constData(), slot)
                      : ReadRaw(source, name.constData(), slot);
}

template <bool Compressed>
bool LoadFromMemory(const void* data, size_t size, const char* name, cloudSlot& slot)
{
    MemorySource source(data, size);
    char text[formats::kBINHeaderLength];
    (void)source.Read(text, sizeof text);
    return Compressed ? ReadCompressed(source, name, slot) : ReadRaw(source, name, slot);
}

} // namespace

uint8_t GreyOfDepth(float z)
{
    const float shade = z / 10 * 255;
    if (shade > -2147483648.0f && shade < 2147483648.0f)
        return uint8_t(int32_t(shade) & 0xFF);
    // Far outside any depth: the low eight bits of the truncated value, 0 for NaN and infinity.
    const double low = std::fmod(std::trunc(double(shade)), 256.0);
    if (std::isnan(low))
        return 0;
    return uint8_t(int(low < 0 ? low + 256.0 : low));
}

float GetBINversion(const QString& path)
{
    // The ordinary shared read of the C library; the file is not locked.
    int error = 0;
    std::FILE* file = OpenRegularFile(path.toLocal8Bit().constData(), error);
    if (!file)
        return 0.0f;
    char text[formats::kBINHeaderLength];
    const size_t got = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    return VersionNumber(formats::BINHeaderVersion(text, got));
}

float GetBINversion(const void* data, size_t size)
{
    return VersionNumber(formats::BINHeaderVersion(data, size));
}

bool CheckBINFile(const QString& path)
{
    const QByteArray name = path.toLocal8Bit();
    int error = 0;
    std::FILE* file = OpenRegularFile(name.constData(), error);
    if (!file)
    {
        ReportUnopened(name.constData(), error);
        return false;
    }
    std::fclose(file);
    return true;
}

bool LoadBIN(const QString& path, cloudSlot& slot)
{
    return LoadFromPath<false>(path, slot);
}

bool LoadBINCompressed(const QString& path, cloudSlot& slot)
{
    return LoadFromPath<true>(path, slot);
}

bool LoadBIN(const void* data, size_t size, const char* name, cloudSlot& slot)
{
    return LoadFromMemory<false>(data, size, name, slot);
}

bool LoadBINCompressed(const void* data, size_t size, const char* name, cloudSlot& slot)
{
    return LoadFromMemory<true>(data, size, name, slot);
}

} // namespace cloudfiles
