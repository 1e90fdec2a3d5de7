// The dated archive folders of a capture folder: the capture program's files move into one at
// start-up and on the archive button. GUI thread.
#pragma once

#include <QDateTime>
#include <QStringList>

// The clock an archive folder is named by; tests fix it.
using archiveClock = QDateTime (*)();
archiveClock& ArchiveClock();

// Moves files (names of plain files in folder) into folder's archive folder for `when`, each
// move said on the console; whether any of them moved.
bool ArchiveCaptureFiles(const QString& folder, const QStringList& files, const QDateTime& when);
