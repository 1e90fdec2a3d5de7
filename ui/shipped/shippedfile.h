// Where the capture program finds the files it ships (sound cues, help pages, the about box's
// icon, the release log): in the working directory first, as always, then beside the
// executable, where they are installed, so a program started from another folder or a desktop
// launcher still finds them. GUI thread: the executable's folder comes from QCoreApplication.
#pragma once

#include <QString>

// relativePath itself when it exists in the working directory, else that path in the
// executable's folder when it exists there; otherwise relativePath unchanged, so that a failure
// names the file as the program asks for it.
QString ShippedFile(const QString& relativePath);
