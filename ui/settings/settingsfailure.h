// Why a settings store could not be written, as both programs say it on the console. The store
// gives no system error, so the reason is read off the file and its folder. GUI thread.
#pragma once

#include <QString>

class QSettings;

// "the file is read-only", "its folder is read-only" and the like; "the file cannot be written"
// when nothing about the file or its folder tells why (a full disk, a file-size limit).
QString SettingsWriteFailure(const QSettings& settings);
