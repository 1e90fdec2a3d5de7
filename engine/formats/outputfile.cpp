#include "formats/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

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
