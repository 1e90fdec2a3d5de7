// Names derived from a BIN file's path. Only the file name's own suffix changes: a folder whose
// name holds ".bin" stays the folder the derived file is looked for or written in.
#pragma once

#include <QString>

namespace cloudfiles
{

// binPath with its final ".bin" (any letter case) replaced by extension (".obj", ".png", ...);
// a path without that suffix gets the extension appended.
QString WithExtension(const QString& binPath, const QString& extension);

} // namespace cloudfiles
