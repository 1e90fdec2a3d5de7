#include "formats/outputfile.h"

#include <cerrno>
#include <cstring>

namespace formats
{

OutputFile::OutputFile(const std::string& fileName, const ExportConsole& console, const char* defaultDoneLine)
    : fileName(fileName), console(console), defaultDoneLine(defaultDoneLine)
{
    if (console.clockSeconds)
        startSeconds = console.clockSeconds();
    else
        timer.Elapsed();
}

OutputFile::~OutputFile()
{
    if (file)
        std::fclose(file);
}

bool OutputFile::Open()
{
    errno = 0;
    file = std::fopen(fileName.c_str(), "wb");
    if (!file)
    {
        std::printf(kOpenFailedLine, std::strerror(errno ? errno : EIO));
        std::fflush(stdout);
        return false;
    }
    // Large writes pass straight through; the buffer only gathers the small header writes.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return true;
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

bool OutputFile::Finish()
{
    if (!file)
        return false;
    errno = 0;
    if (std::fflush(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    errno = 0;
    if (std::fclose(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    file = nullptr;
    if (error != 0)
    {
        std::printf(kWriteFailedLine, std::strerror(error));
        std::fflush(stdout);
        return false;
    }
    const double seconds = console.clockSeconds ? console.clockSeconds() - startSeconds : timer.Elapsed();
    std::printf(console.doneLine ? console.doneLine : defaultDoneLine, fileName.c_str(), seconds);
    std::fflush(stdout);
    return true;
}

} // namespace formats
