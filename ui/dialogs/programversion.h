// The capture program's version, shown by the window title and the about and splash dialogs.
#pragma once

#include <QString>

constexpr float PROGRAM_VERSION = 0.5f;

// "version 0.5": the general number format drops trailing zeros.
inline QString VersionText()
{
    return QString("version %2").arg(PROGRAM_VERSION);
}
