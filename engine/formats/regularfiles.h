// The regular files of the programs as every writer and every finish of a left file handles
// them: a name as the file system spells it, a file opened without following a link or waiting
// on a pipe, whole-file locks, the names of temporary files and new files that no other copy of
// the program sees unlocked. Plain functions of the file system, any thread.
#pragma once

#include <string>

#include <QString>

namespace formats
{

// A name as the file system spells it, and back.
std::string FileSystemName(const QString& name);
QString NameFromFileSystem(const std::string& name);

// The folder of path: "." for a bare name, "/" for a file at the root.
std::string FolderOf(const std::string& path);

// Whether path names (without following a link) the file open as fd.
bool SameFile(int fd, const std::string& path);

// Opens path (flags: O_RDONLY, O_RDWR or O_WRONLY) when it is a regular file, never following a
// link nor waiting on a pipe: -1 with errno set otherwise (EINVAL: no regular file).
int OpenRegularFile(const std::string& path, int flags);
// What a failure line says of something that is no regular file.
extern const char* const kNotRegularFile; // "not a regular file"
// What a failure line says of error, met opening or replacing path: "not a regular file" for
// EINVAL, "a symbolic link" for a link standing under path (never followed), otherwise the C
// library's text.
const char* FailureText(const std::string& path, int error);

// Locks the whole file fd for as long as it is open (an open file description's lock: it
// conflicts within one process too, and works on network folders): for writing (fd open for
// writing) or for reading. False with errno set when it is not to be had (EWOULDBLOCK: someone
// else holds a lock on it).
bool LockWholeFile(int fd, bool forWriting);

// A temporary file names what it will become: "<name>.part", then "<name>.part1" and on; the
// name a temporary stands for, "" for a name that is no temporary.
std::string TemporaryName(const std::string& name, int attempt);
std::string TemporaryOf(const std::string& name);

// A new regular file beside name under the first free temporary name, open for reading and
// writing and locked for writing before any other copy of the program can see it (on a file
// system without unnamed files: made again where another copy's clean-up took it before its
// lock), with the usual permissions (the umask applies); -1 with errno set. A file system
// without locks still makes it: lockError, when given, is then why it has none, 0 when locked.
int CreateLockedTemporary(const std::string& name, std::string& temporary, int* lockError = nullptr);

// Creates name as a new regular file (EEXIST where anything stands there), open for reading and
// writing and locked for writing before any other copy of the program can see it under name;
// -1 with errno set otherwise; lockError as above. On a file system without unnamed files it is
// made as a locked temporary, then renamed.
int CreateLockedFile(const std::string& name, int* lockError = nullptr);

// For tests: whether new files are made unnamed where the file system can, and a call made with
// every new file while it is open and not locked yet, as another copy of the program may then act.
bool& UnnamedNewFiles();
using newFileCall = void (*)();
newFileCall& BeforeNewFileLock();

} // namespace formats
