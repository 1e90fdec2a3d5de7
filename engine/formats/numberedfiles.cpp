#include "formats/numberedfiles.h"

#include <algorithm>
#include <cerrno>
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

// A pipe or a device (or a link to one) is written into as it stands, as the writers always
// did: nothing stored under its name is replaced.
bool WrittenInPlace(const struct stat& info)
{
    return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}
} // namespace

int NumberIn(const std::string& name, const numberedName& pattern)
{
    const size_t prefix = std::strlen(pattern.prefix);
    const size_t suffix = std::strlen(pattern.suffix);
    const size_t width = size_t(std::max(pattern.digits, 1));
    if (name.size() < prefix + suffix + width || name.compare(0, prefix, pattern.prefix) != 0 ||
        !EndsWith(name, pattern.suffix))
        return -1;
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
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
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    int next = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        const int number = NumberIn(entry->d_name, family);
        if (number < next)
            continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            next = number + 1;
    }
    ::closedir(dir);
    return next;
}

bool PathTaken(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    return !(::stat(path.c_str(), &info) == 0 && WrittenInPlace(info));
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to, int& error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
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
    for (int n = first; n < first + tries; ++n)
    {
        to = nameOf(n);
        if (RenameWithoutReplacing(from, to, error))
            return true;
        if (error != EEXIST)
            return false;
    }
    to = nameOf(first);
    error = EEXIST;
    return false;
}

} // namespace formats
