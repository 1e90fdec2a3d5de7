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

// The names of a part's own kind: the ones that move its file on when taken.
const std::vector<formats::numberedName>& NamesOf(part which, bool ticks)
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
    }
    return ticks ? pdc : cloud;
}

// Every name that counts for the numbers of the parts that are not ticks.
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

bool NameTaken(const std::string& folder, const captureNumbering::partCounter& counter, int number)
{
    const std::vector<formats::numberedName>& names = NamesOf(counter.which, counter.ticks);
    return std::any_of(names.begin(), names.end(),
                       [&](const formats::numberedName& name)
                       { return formats::PathTaken(folder + name.Of(number)); });
}

int OnTheGrid(int number)
{
    const int step = captureNumbering::kTickStep;
    return number <= 0 ? 0 : (number - 1) / step * step + step;
}

bool SameFrom(const captureNumbering::partCounter& a, const captureNumbering::partCounter& b)
{
    return a.which == b.which && a.counter == b.counter && a.ticks == b.ticks;
}
} // namespace

// Read once per folder: the first capture there reads it before any of its files is written.
void captureNumbering::ReadFolder(const QString& prefix)
{
    if (read && prefix == readPrefix)
        return;
    const std::string folder = formats::FileSystemName(prefix);
    firstNumber = formats::NumberAfterExisting(folder, NumberedNames());
    firstTick = OnTheGrid(formats::NumberAfterExisting(folder, NamesOf(part::CLOUD, true)));
    readPrefix = prefix;
    read = true;
}

int captureNumbering::StartOf(const partCounter& counter) const
{
    return counter.ticks ? OnTheGrid(std::max(counter.counter, firstTick))
                         : std::max(counter.counter, firstNumber);
}

void captureNumbering::BeginCapture(const QString& prefix, const std::vector<partCounter>& counters)
{
    std::lock_guard<std::mutex> lock(mutex);
    ReadFolder(prefix);
    const std::string folder = formats::FileSystemName(prefix);
    std::vector<partNumber> next;
    for (const partCounter& counter : counters)
        next.push_back({counter, StartOf(counter)});

    // The parts that wrote a file of one number last time share one again: the highest of
    // theirs, so a part whose file had to move on takes the others along instead of leaving them
    // behind. A part that wrote nothing since runs on from its own count.
    if (prefix == capturePrefix)
    {
        std::map<int, int> highest; // last capture's number -> the highest start of its parts
        std::vector<int> lastNumber(next.size(), -1);
        for (size_t i = 0; i < next.size(); ++i)
            for (const partNumber& last : capture)
                if (!next[i].from.ticks && !last.from.ticks && last.from.which == next[i].from.which &&
                    last.from.counter != next[i].from.counter)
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
        if (!p.from.ticks && !moved.count(p.number))
            moved[p.number] =
                formats::FirstFreeNumber(p.number,
                                         [&](int n)
                                         {
                                             return std::any_of(next.begin(), next.end(),
                                                                [&](const partNumber& q) {
                                                                    return !q.from.ticks &&
                                                                           q.number == p.number &&
                                                                           NameTaken(folder, q.from, n);
                                                                });
                                         });
    for (partNumber& p : next)
        if (p.from.ticks)
        {
            const int slot = formats::FirstFreeNumber(p.number / kTickStep, [&](int s)
                                                      { return NameTaken(folder, p.from, s * kTickStep); });
            if (slot >= 0)
                p.number = slot * kTickStep;
        }
        else if (moved[p.number] >= 0)
            p.number = moved[p.number];

    capturePrefix = prefix;
    capture = std::move(next);
}

int captureNumbering::Number(const QString& prefix, const partCounter& counter)
{
    std::lock_guard<std::mutex> lock(mutex);
    ReadFolder(prefix);
    if (prefix == capturePrefix)
        for (const partNumber& p : capture)
            if (SameFrom(p.from, counter))
                return p.number;
    return StartOf(counter);
}

formats::outputTarget captureNumbering::Target(int& number, std::function<QString(int)> nameOf)
{
    return formats::outputTarget::Numbered([nameOf](int n) { return formats::FileSystemName(nameOf(n)); },
                                           number);
}
