/*
 * Picks the first likely reason a settings write failed: the format status first, then the file's
 * path, then its folder, with a generic reason last.
 */
#include "settings/settingsfailure.h"

#include <QFileInfo>
#include <QSettings>

QString SettingsWriteFailure(const QSettings& settings)
{
    if (settings.status() == QSettings::FormatError)
        return "the file is not in the settings format";
    const QFileInfo file(settings.fileName());
    // A folder in the file's place is checked before writability, because a folder can report
    // itself as writable.
    if (file.isDir())
        return "a folder is in the file's place";
    if (file.exists() && !file.isWritable())
        return "the file is read-only";
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return "its folder cannot be created";
    if (!folder.isWritable())
        return "its folder is read-only";
    return "the file cannot be written";
}
