// The file every point-cloud writer writes through: a C stream that remembers the first error,
// and the console report of the write (one "done" or failure line). One object per writer call,
// used on the calling thread only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/uio.h>

#include "core/perftimer.h"
#include "formats/exportconsole.h"

namespace formats
{

class OutputFile
{
  public:
    // Starts the clock of the report; the file is not opened yet.
    OutputFile(const std::string& fileName, const ExportConsole& console, const char* defaultDoneLine);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or empties the file; on failure prints the open-failure line.
    bool Open();
    // False once any write has failed; later writes are skipped.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Writes the pieces in their order with as few system calls as possible (large writes go
    // into the page cache markedly faster); the array is used up.
    bool Write(iovec* pieces, size_t count);
    bool Ok() const { return file && error == 0; }
    // Marks the file as not whole for a reason of the writer's own (an errno value).
    void Fail(int reason)
    {
        if (error == 0)
            error = reason;
    }
    // Flushes and closes, then prints the done line or the write-failure line.
    // Returns whether the file is whole.
    bool Finish();

  private:
    std::string fileName;
    ExportConsole console;
    const char* defaultDoneLine;
    perfTimer timer;
    double startSeconds = 0.0;
    std::FILE* file = nullptr;
    int error = 0;
};

} // namespace formats
