// The capture folder as captures use it: the folder a typed name stands for, and the folder made
// ready before captures (created with its missing parents when it is not there, then tested for
// writing), so that a folder no capture can use is told at once rather than at the first
// capture. GUI thread.
#pragma once

#include <QString>

// The folder the capture-folder field names: a leading "~" is the home folder, as in a shell; a
// relative folder lies in the documents folder, as the default one does; an empty field is the
// default folder. An absolute folder is taken as it stands.
QString CaptureFolderPath(const QString& text);

// Creates the folder if needed; "" when captures can write into it, otherwise what is wrong
// ("cannot be created: <reason>" or "cannot be written: <reason>"). An empty name is left alone.
QString PrepareCaptureFolder(const QString& folder);
