// Where a writer puts its file. A plain name replaces a file (or a link) standing under it once
// the file is whole: an export that is simply made again. A numbered file (a capture's) never
// replaces anything: when its name was taken by the time the file is whole, it goes to the first
// free number after it, and the caller's number follows. With sync, the file and its folder are
// on the disk before the file counts as whole.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace formats
{

struct outputTarget
{
    outputTarget(std::string name) : name(std::move(name)) {}
    outputTarget(const char* name) : name(name) {}

    // The file of number; nameOf gives "" for a number it has no name for.
    static outputTarget Numbered(std::function<std::string(int)> nameOf, int& number)
    {
        outputTarget target(nameOf(number));
        target.nameOf = std::move(nameOf);
        target.number = &number;
        return target;
    }

    std::string name;
    std::function<std::string(int)> nameOf; // empty for a plain name
    int* number = nullptr;
    bool sync = false;
};

} // namespace formats
