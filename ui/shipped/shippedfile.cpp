/*
 * Resolves a shipped file's path against the working directory first, then the executable's
 * folder.
 */
#include "shipped/shippedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ShippedFile(const QString& relativePath)
{
    // With no QCoreApplication there is no executable folder to try.
    if (QFileInfo::exists(relativePath) || !QCoreApplication::instance())
        return relativePath;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(relativePath);
    return QFileInfo::exists(beside) ? beside : relativePath;
}
