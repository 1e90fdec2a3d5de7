// The capture folder made ready before captures: created with its missing parents when it is not
// there, then tested for writing, so that a folder no capture can use is told at once rather
// than at the first capture. GUI thread.
#pragma once

#include <QString>

// Creates the folder if needed; "" when captures can write into it, otherwise what is wrong
// ("cannot be created: <reason>" or "cannot be written: <reason>"). An empty name is left alone.
QString PrepareCaptureFolder(const QString& folder);
