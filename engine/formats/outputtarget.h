// Where a writer puts its file. A bare name replaces whatever stands under it once the file is
// whole (an export that is simply made again). A capture's file never replaces anything: when
// its name was taken by the time the file is whole, it goes to the name nextWhenTaken gives
// instead ("" gives up, and the file is not whole). With sync, the file and its folder are on
// the disk before the file counts as whole.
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

    std::string name;
    std::function<std::string()> nextWhenTaken;
    bool sync = false;
};

} // namespace formats
