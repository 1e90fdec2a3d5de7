#include "export/capturenumbering.h"

#include <algorithm>

#include "export/imagefiles.h"
#include "export/pointcloudexporter.h"
#include "formats/numberedfiles.h"

namespace
{
const std::vector<formats::numberedName>& CaptureNames()
{
    static const std::vector<formats::numberedName> names = []
    {
        std::vector<formats::numberedName> list = ColorImageNames();
        list.insert(list.end(), DepthImageNames().begin(), DepthImageNames().end());
        list.insert(list.end(), pointcloudExporter::FileNames().begin(),
                    pointcloudExporter::FileNames().end());
        return list;
    }();
    return names;
}

std::string FileSystemName(const QString& name)
{
    return name.toLocal8Bit().toStdString();
}
} // namespace

bool captureNumbering::NumberTaken(const QString& prefix, int number)
{
    const std::string folder = FileSystemName(prefix);
    return std::any_of(CaptureNames().begin(), CaptureNames().end(),
                       [&](const formats::numberedName& name)
                       { return formats::PathTaken(folder + name.Of(number)); });
}

// Read once per folder: the first exporter to write there reads it before any file of the
// capture is written, and the others get the same number.
int captureNumbering::First(const QString& prefix)
{
    if (!read || prefix != readPrefix)
    {
        first = formats::NumberAfterExisting(FileSystemName(prefix), CaptureNames());
        readPrefix = prefix;
        read = true;
    }
    return first;
}

void captureNumbering::BeginCapture(const QString& prefix, const std::vector<int>& counters)
{
    std::lock_guard<std::mutex> lock(mutex);
    const int from = First(prefix);
    std::vector<int> numbers;
    for (const int counter : counters)
        numbers.push_back(std::max(counter, from));
    const int move =
        formats::FirstFreeNumber(0,
                                 [&](int by) {
                                     return std::any_of(numbers.begin(), numbers.end(),
                                                        [&](int n) { return NumberTaken(prefix, n + by); });
                                 });
    capturePrefix = prefix;
    captureNumbers.clear();
    for (const int n : numbers)
        captureNumbers.emplace_back(n, n + std::max(move, 0));
}

int captureNumbering::Number(const QString& prefix, int counter)
{
    std::lock_guard<std::mutex> lock(mutex);
    const int number = std::max(counter, First(prefix));
    if (prefix == capturePrefix)
        for (const auto& [before, inCapture] : captureNumbers)
            if (before == number)
                return inCapture;
    return number;
}

formats::outputTarget captureNumbering::Target(int& number, std::function<QString(int)> nameOf)
{
    return formats::outputTarget::Numbered([nameOf](int n) { return FileSystemName(nameOf(n)); }, number);
}
