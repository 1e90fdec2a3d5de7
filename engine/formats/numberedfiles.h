// Numbered file names as the capture program writes them (a prefix, the number padded to at least
// four digits, a suffix) and the numbers a folder already holds, so a new file can go past every
// earlier one instead of replacing it. Plain functions of the file system, any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace formats
{

struct numberedName
{
    const char* prefix;
    const char* suffix;
    int step; // how far a writer's counter moves on after writing a file of this name
    // The number has at least this many digits, zeros in front (1: not padded).
    int digits = 4;
};

// The number in name when it is prefix + the number as the writers pad it + suffix; -1 otherwise.
int NumberIn(const std::string& name, const numberedName& pattern);
int NumberIn(const std::string& name, const std::vector<numberedName>& family);

// The number past the highest one that the family's names have among the regular files of
// folder, 0 for none. Links, folders, pipes and devices are nobody's capture: a name they take
// is passed when it comes up (PathTaken). folder is a path or a path with its trailing "/"; ""
// is the working folder. An unreadable folder holds none.
int NumberAfterExisting(const std::string& folder, const std::vector<numberedName>& family);

// Whether something a writer must not replace has the name path: a file, a folder, a link (a
// dangling one too), but not a pipe or a device, nor a link to one. A path that cannot be looked at names
// nothing: writing there fails and says so.
bool PathTaken(const std::string& path);

// Renames from to to unless something already has that name; on failure error is the errno.
bool RenameWithoutReplacing(const std::string& from, const std::string& to, int& error);

// Renames from to the first of nameOf(first), nameOf(first + 1), ... (at most tries names) that
// nothing has, never replacing anything. to is the name it got; on failure the name that failed
// (the first one when all were taken) and error the errno.
bool RenameToFreeName(const std::string& from, const std::function<std::string(int)>& nameOf, int first,
                      int tries, std::string& to, int& error);

} // namespace formats
