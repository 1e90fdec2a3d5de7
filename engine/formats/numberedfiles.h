// Numbered file names as the programs write them (a prefix, the number padded to at least four
// digits, a suffix), the numbers a folder already holds, and the one way every writer finds the
// first free number or name, so a new file goes past every earlier one instead of replacing it.
// Plain functions of the file system, any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace formats
{

// The number as the writers pad it: at least digits digits ("0007", "12345" for four).
std::string PaddedNumber(int number, int digits = 4);

struct numberedName
{
    const char* prefix;
    const char* suffix;
    int step; // how far a writer's counter moves on after writing a file of this name
    // The number has at least this many digits, zeros in front (1: not padded).
    int digits = 4;

    // The file name of number: prefix, the padded number, suffix.
    std::string Of(int number) const;
};

// The number in name when it is prefix + the number as the writers pad it + suffix; -1 otherwise.
int NumberIn(const std::string& name, const numberedName& pattern);
int NumberIn(const std::string& name, const std::vector<numberedName>& family);

// The number past the highest one that the family's names have in folder, 0 for none. Whatever
// stands under such a name counts (a file, a folder, a link, a pipe): no writer goes there.
// folder is a path or a path with its trailing "/"; "" is the working folder. An unreadable
// folder holds none.
int NumberAfterExisting(const std::string& folder, const std::vector<numberedName>& family);

// Whether anything at all has the name path (a dangling link too). A path that cannot be looked
// at names nothing: writing there fails and says so.
bool PathTaken(const std::string& path);

// What one try of a number found.
enum class nameClaim
{
    CLAIMED, // the number is the caller's now
    TAKEN,   // something has it: the next number is tried
    FAILED,  // no number will do (the caller knows why)
};

// Tries first, first + 1, ... (at most tries numbers) until one is claimed, which it returns;
// -1 when a try failed or every number was taken. Every "first free number" and "next free name"
// of the programs goes through here.
int ClaimFirstFree(int first, int tries, const std::function<nameClaim(int)>& tryNumber);

// The first number from from on that taken says nothing has.
int FirstFreeNumber(int from, const std::function<bool(int)>& taken);

// The first number from max(from, the number past pattern's names in the folder) on whose name
// nothing has. prefix is the folder followed by "/" ("" for the working folder).
int FreeNumberIn(const std::string& prefix, const numberedName& pattern, int from);

// Renames from to to unless something already has that name; on failure error is the errno.
bool RenameWithoutReplacing(const std::string& from, const std::string& to, int& error);

// Renames from to the first of nameOf(first), nameOf(first + 1), ... (at most tries names) that
// nothing has, never replacing anything. to is the name it got; on failure the name that failed
// (the first one when all were taken) and error the errno.
bool RenameToFreeName(const std::string& from, const std::function<std::string(int)>& nameOf, int first,
                      int tries, std::string& to, int& error);

} // namespace formats
