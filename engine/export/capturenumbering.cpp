#include "export/capturenumbering.h"

#include <algorithm>
#include <map>

#include "export/imagefiles.h"
#include "export/pointcloudexporter.h"
#include "formats/numberedfiles.h"
#include "formats/regularfiles.h"

namespace
{
using part = captureNumbering::part;

bool IsTickName(const formats::numberedName& name)
{
    return name.step == captureNumbering::kTickStep;
}

std::vector<formats::numberedName> CloudNames(bool ticks)
{
    std::vector<formats::numberedName> list;
    for (const formats::numberedName& name : pointcloudExporter::FileNames())
        if (IsTickName(name) == ticks)
            list.push_back(name);
    return list;
}

// The names of a kind: the ones that move its file on when taken.
const std::vector<formats::numberedName>& NamesOf(part which)
{
    static const std::vector<formats::numberedName> cloud = CloudNames(false);
    static const std::vector<formats::numberedName> pdc = CloudNames(true);
    switch (which)
    {
    case part::COLOR:
        return ColorImageNames();
    case part::DEPTH:
        return DepthImageNames();
    case part::CLOUD:
        break;
    case part::PDC:
        return pdc;
    }
    return cloud;
}

// Every name that counts for the numbers of the kinds that are not ticks.
const std::vector<formats::numberedName>& NumberedNames()
{
    static const std::vector<formats::numberedName> names = []
    {
        std::vector<formats::numberedName> list = ColorImageNames();
        list.insert(list.end(), DepthImageNames().begin(), DepthImageNames().end());
        const std::vector<formats::numberedName> cloud = CloudNames(false);
        list.insert(list.end(), cloud.begin(), cloud.end());
        return list;
    }();
    return names;
}

bool NameTaken(const std::string& folder, part which, int number)
{
    const std::vector<formats::numberedName>& names = NamesOf(which);
    return std::any_of(names.begin(), names.end(),
                       [&](const formats::numberedName& name)
                       { return formats::PathTaken(folder + name.Of(number)); });
}

int OnTheGrid(int number)
{
    const int step = captureNumbering::kTickStep;
    return number <= 0 ? 0 : (number - 1) / step * step + step;
}
} // namespace

int captureNumbering::StepOf(part which)
{
    return which == part::PDC ? kTickStep : 1;
}

// Read once per folder the captures move to: the first capture there reads it before any of its
// files is written. What was counted before counts for nothing there.
void captureNumbering::ReadFolder(const QString& prefix)
{
    if (read && prefix == folder)
        return;
    const std::string path = formats::FileSystemName(prefix);
    firstNumber = formats::NumberAfterExisting(path, NumberedNames());
    firstTick = OnTheGrid(formats::NumberAfterExisting(path, NamesOf(part::PDC)));
    folder = prefix;
    read = true;
    count.clear();
    capturePrefix.clear();
    capture.clear();
}

int captureNumbering::CountOf(part which) const
{
    const auto counted = count.find(which);
    if (counted != count.end())
        return counted->second;
    return which == part::PDC ? firstTick : firstNumber;
}

void captureNumbering::BeginCapture(const QString& prefix, const std::vector<part>& kinds)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Only here, between captures: a capture in flight keeps its numbers.
    if (readAgain)
        read = readAgain = false;
    ReadFolder(prefix);
    const std::string path = formats::FileSystemName(prefix);
    std::vector<partNumber> next;
    for (part which : kinds)
        next.push_back({which, CountOf(which)});

    // The kinds that wrote a file of one number last time share one again: the highest of
    // theirs, so a kind whose file had to move on takes the others along instead of leaving them
    // behind. A kind that wrote nothing since runs on from its own count.
    if (prefix == capturePrefix)
    {
        std::map<int, int> highest; // last capture's number -> the highest start of its kinds
        std::vector<int> lastNumber(next.size(), -1);
        for (size_t i = 0; i < next.size(); ++i)
            for (const partNumber& last : capture)
                if (next[i].which != part::PDC && last.which == next[i].which && last.written)
                {
                    lastNumber[i] = last.number;
                    highest[last.number] = std::max(highest[last.number], next[i].number);
                }
        for (size_t i = 0; i < next.size(); ++i)
            if (lastNumber[i] >= 0)
                next[i].number = highest[lastNumber[i]];
    }

    // A taken name moves its number's files on together, to the least number free for each of them.
    // With every number taken the files stay on theirs and are moved on as they are written.
    std::map<int, int> moved;
    for (const partNumber& p : next)
        if (p.which != part::PDC && !moved.count(p.number))
            moved[p.number] =
                formats::FirstFreeNumber(p.number,
                                         [&](int n)
                                         {
                                             return std::any_of(next.begin(), next.end(),
                                                                [&](const partNumber& q) {
                                                                    return q.which != part::PDC &&
                                                                           q.number == p.number &&
                                                                           NameTaken(path, q.which, n);
                                                                });
                                         });
    for (partNumber& p : next)
        if (p.which == part::PDC)
        {
            const int slot = formats::FirstFreeNumber(p.number / kTickStep, [&](int s)
                                                      { return NameTaken(path, p.which, s * kTickStep); });
            if (slot >= 0)
                p.number = slot * kTickStep;
        }
        else if (moved[p.number] >= 0)
            p.number = moved[p.number];

    capturePrefix = prefix;
    capture = std::move(next);
}

int captureNumbering::Number(const QString& prefix, part which)
{
    std::lock_guard<std::mutex> lock(mutex);
    ReadFolder(prefix);
    if (prefix == capturePrefix)
        for (const partNumber& p : capture)
            if (p.which == which && !p.written)
                return p.number;
    return CountOf(which);
}

void captureNumbering::Wrote(const QString& prefix, part which, int number)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A file of a folder the captures have left counts for nothing in the new one.
    if (!read || prefix != folder)
        return;
    if (which == part::PDC)
        count[part::CLOUD] = std::max(CountOf(part::CLOUD), number + kTickStep);
    count[which] = number + StepOf(which);
    if (prefix == capturePrefix)
        for (partNumber& p : capture)
            if (p.which == which && !p.written)
            {
                p.written = true;
                break;
            }
}

void captureNumbering::ReadFolderAgain()
{
    std::lock_guard<std::mutex> lock(mutex);
    readAgain = true;
}

formats::outputTarget captureNumbering::Target(int& number, std::function<QString(int)> nameOf)
{
    return formats::outputTarget::Numbered([nameOf](int n) { return formats::FileSystemName(nameOf(n)); },
                                           number);
}
