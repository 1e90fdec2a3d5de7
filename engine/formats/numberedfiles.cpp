/*
 * Builds and parses numbered file names and finds free numbers for them. numberedName::Of pads the
 * number through PaddedNumber, and NumberIn reads it back. NumberAfterExisting runs NumberIn over
 * a folder to find the number past the highest one. ClaimFirstFree is the one probing loop:
 * FirstFreeNumber and FreeNumberIn test names with lstat, while RenameToFreeName claims a name by
 * renaming without replacing, so the test and the claim are a single step.
 */
#include "formats/numberedfiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace formats
{

namespace
{
// More digits than an int counter reaches are nobody's number.
constexpr size_t kMaxDigits = 9;
// More names in a row than any folder holds: past them, something is wrong with it.
constexpr int kMaxFreeNumberTries = 1000000;

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}
} // namespace

std::string PaddedNumber(int number, int digits)
{
    char text[32];
    // The width is max(digits, 1): with 4 digits, 7 gives "0007" and 12345 stays "12345".
    std::snprintf(text, sizeof text, "%0*d", std::max(digits, 1), number);
    return text;
}

std::string numberedName::Of(int number) const
{
    return prefix + PaddedNumber(number, digits) + suffix;
}

int NumberIn(const std::string& name, const numberedName& pattern)
{
    const size_t prefix = std::strlen(pattern.prefix);
    const size_t suffix = std::strlen(pattern.suffix);
    const size_t width = size_t(std::max(pattern.digits, 1));
    // With prefix "p", suffix ".x" and 4 digits: "p0012.x" gives 12, "p12.x" is too short,
    // "p00012.x" is rejected below for a zero past the width, and "p12345.x" gives 12345.
    if (name.size() < prefix + suffix + width || name.compare(0, prefix, pattern.prefix) != 0 ||
        !EndsWith(name, pattern.suffix))
        return -1;
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    // At most nine digits (999999999) keeps std::stoi inside an int.
    if (digits.size() > kMaxDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    // Padded to the width, never beyond: "00012" is no name a writer gives.
    if (digits.size() > width && digits[0] == '0')
        return -1;
    return std::stoi(digits);
}

int NumberIn(const std::string& name, const std::vector<numberedName>& family)
{
    // The first pattern that matches gives the number.
    for (const numberedName& pattern : family)
    {
        const int number = NumberIn(name, pattern);
        if (number >= 0)
            return number;
    }
    return -1;
}

int NumberAfterExisting(const std::string& folder, const std::vector<numberedName>& family)
{
    // An empty folder means the working folder; one that cannot be opened yields 0.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    int next = 0;
    while (const dirent* entry = ::readdir(dir))
        next = std::max(next, NumberIn(entry->d_name, family) + 1);
    ::closedir(dir);
    return next;
}

bool PathTaken(const std::string& path)
{
    struct stat info;
    // lstat rather than stat, so a link pointing nowhere still counts as taken.
    return ::lstat(path.c_str(), &info) == 0;
}

int ClaimFirstFree(int first, int tries, const std::function<nameClaim(int)>& tryNumber)
{
    // The n < INT_MAX bound keeps ++n from overflowing.
    for (int n = first; n - first < tries && n < INT_MAX; ++n)
    {
        const nameClaim claim = tryNumber(n);
        if (claim == nameClaim::CLAIMED)
            return n;
        if (claim == nameClaim::FAILED)
            return -1;
    }
    return -1;
}

int FirstFreeNumber(int from, const std::function<bool(int)>& taken)
{
    // Never answers FAILED, so -1 comes only when a million numbers in a row are taken.
    return ClaimFirstFree(from, kMaxFreeNumberTries,
                          [&](int n) { return taken(n) ? nameClaim::TAKEN : nameClaim::CLAIMED; });
}

int FreeNumberIn(const std::string& prefix, const numberedName& pattern, int from)
{
    const int past = NumberAfterExisting(prefix, {pattern});
    // Starting past the highest existing number means a gap is never reused: with 0003 and 0007
    // present and from 0, the search begins at 8.
    return FirstFreeNumber(std::max(from, past), [&](int n) { return PathTaken(prefix + pattern.Of(n)); });
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to, int& error)
{
    // With RENAME_NOREPLACE, an existing target fails with EEXIST instead of being replaced, in
    // one step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    // EINVAL and ENOSYS mean the flag is unsupported, which triggers the fallback. Any other
    // errno, EEXIST included, is final.
    if (error != EINVAL && error != ENOSYS)
        return false;
    // A file system without that rename: a second link, then the first one goes.
    if (::link(from.c_str(), to.c_str()) == 0)
    {
        ::unlink(from.c_str());
        return true;
    }
    error = errno;
    return false;
}

bool RenameToFreeName(const std::string& from, const std::function<std::string(int)>& nameOf, int first,
                      int tries, std::string& to, int& error)
{
    const int claimed = ClaimFirstFree(first, tries,
                                       [&](int n)
                                       {
                                           to = nameOf(n);
                                           if (RenameWithoutReplacing(from, to, error))
                                               return nameClaim::CLAIMED;
                                           // EEXIST moves on to the next number; any other error
                                           // ends the search.
                                           return error == EEXIST ? nameClaim::TAKEN : nameClaim::FAILED;
                                       });
    if (claimed >= 0)
        return true;
    if (error == EEXIST)
        to = nameOf(first);
    return false;
}

} // namespace formats
