#include "export/capturenumbering.h"

#include <algorithm>

void captureNumbering::Read(const QString& prefix)
{
    after = formats::NumberAfterExisting(prefix.toLocal8Bit().toStdString(), family);
    readPrefix = prefix;
    read = true;
}

int captureNumbering::Next(const QString& prefix, int counter, const std::function<QString(int)>& nameOf)
{
    if (!read || prefix != readPrefix)
        Read(prefix);
    int number = std::max(counter, after);
    bool reread = false;
    // A file that came after the folder was read (or one it could not list) is passed too.
    while (formats::PathTaken(nameOf(number).toLocal8Bit().toStdString()))
    {
        if (!reread)
        {
            Read(prefix);
            reread = true;
            number = std::max(number, after);
            continue;
        }
        ++number;
    }
    return number;
}
