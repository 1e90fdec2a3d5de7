// The file every writer writes through: a C stream that remembers the first error, and the
// console report of the write (one "done" or failure line). The file is written under a
// temporary name of its own making in its folder ("<name>.part"), locked while it is written,
// and renamed when whole, so a failed write never leaves a partial file under the real name
// (nor replaces an earlier one), and nothing but that new regular file is ever opened: a pipe
// or a device under the name is never written into. The target says whether the whole file may
// replace what took its name meanwhile. A replacing write replaces only a regular file the user
// may write (never a link), gives the new file that file's mode and owner, and has it on the
// disk before the rename, so that a failure after it never leaves the name without a whole file.
// One object per writer call, used on the calling thread only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/uio.h>

#include "core/perftimer.h"
#include "formats/exportconsole.h"
#include "formats/outputtarget.h"

namespace formats
{

// The call that puts a file (or a folder) on the disk: fsync; tests watch it.
using syncCall = int (*)(int fd);
syncCall& SyncCall();
// The call that closes a written file: fclose; tests make it fail.
using closeCall = int (*)(std::FILE* file);
closeCall& CloseCall();

class OutputFile
{
  public:
    // Starts the clock of the report; the file is not opened yet.
    OutputFile(const outputTarget& target, const ExportConsole& console, const char* defaultDoneLine);
    // A file left unfinished is not whole: its temporary file goes.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file to write; on failure prints the open-failure line.
    bool Open();
    // False once any write has failed; later writes are skipped.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Writes the pieces in their order with as few system calls as possible (large writes go
    // into the page cache markedly faster); the array is used up.
    bool Write(iovec* pieces, size_t count);
    bool Ok() const { return file && error == 0; }
    // The errno of what kept the file from being made or whole (under a plain name: EINVAL
    // something that is no regular file, ELOOP a symbolic link, EACCES a file the user may not
    // write); 0 while nothing has.
    int Error() const { return error; }
    // Marks the file as not whole for a reason of the writer's own (an errno value).
    void Fail(int reason)
    {
        if (error == 0)
            error = reason;
    }
    // Flushes and closes, puts a whole file under its name, then prints the done line or the
    // write-failure line. Returns whether the file is whole: also when it replaced another and
    // only its close failed, which is said instead of the done line.
    bool Finish();
    // The name the file has (or was to have): the target's, or the one it went to instead.
    const std::string& FileName() const { return fileName; }
    // With sync, after a Finish that made the file whole: the errno of a folder that could not be
    // synced, 0 when it was.
    int FolderSyncError() const { return folderSyncError; }
    // Before Open: nothing could be written for a reason of the caller's; prints its line.
    void Abandon(const char* reason);

  private:
    void Discard();
    // Gives the file the mode and owner of the regular file it is to replace; an errno value.
    int TakeOver(const struct stat& earlier);
    // The whole temporary file to its name; an errno value, 0 when it is there.
    int PutUnderName();
    int Sync();

    std::string fileName;
    std::function<std::string(int)> nameOf;
    int* number;
    bool sync;
    std::string writtenName; // the temporary name, or fileName when written in place
    ExportConsole console;
    const char* defaultDoneLine;
    perfTimer timer;
    double startSeconds = 0.0;
    std::FILE* file = nullptr;
    int error = 0;
    int folderSyncError = 0;
};

// Removes the temporary files that writers killed mid-write left in folder, of the files whose
// names ours accepts, each with one line; one that a writer still has in hand stays.
void RemoveLeftTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& ours);

} // namespace formats
