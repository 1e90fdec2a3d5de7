/*
 * Strips a trailing .bin in any case, then appends the extension: scan.BIN with .png gives
 * scan.png.
 */
#include "files/binpath.h"

namespace cloudfiles
{

QString WithExtension(const QString& binPath, const QString& extension)
{
    const QString suffix = QStringLiteral(".bin");
    QString path = binPath;
    if (path.endsWith(suffix, Qt::CaseInsensitive))
        path.chop(suffix.size());
    return path + extension;
}

} // namespace cloudfiles
