#include "export/capturenumbering.h"

#include <algorithm>
#include <vector>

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

bool Taken(const QString& name)
{
    return formats::PathTaken(name.toLocal8Bit().toStdString());
}
} // namespace

// Read once per folder: the first exporter to write there reads it before any file of the
// capture is written, and the others get the same number.
int captureNumbering::First(const QString& prefix)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!read || prefix != readPrefix)
    {
        first = formats::NumberAfterExisting(prefix.toLocal8Bit().toStdString(), CaptureNames());
        readPrefix = prefix;
        read = true;
    }
    return first;
}

int captureNumbering::Next(const QString& prefix, int counter, const std::function<QString(int)>& nameOf)
{
    const int number = std::max(counter, First(prefix));
    return Taken(nameOf(number)) ? After(number, nameOf) : number;
}

int captureNumbering::After(int number, const std::function<QString(int)>& nameOf)
{
    do
        ++number;
    while (Taken(nameOf(number)));
    return number;
}

formats::outputTarget captureNumbering::Target(int& number, std::function<QString(int)> nameOf)
{
    formats::outputTarget target(nameOf(number).toLocal8Bit().toStdString());
    target.nextWhenTaken = [&number, nameOf]
    {
        number = After(number, nameOf);
        return nameOf(number).toLocal8Bit().toStdString();
    };
    return target;
}
