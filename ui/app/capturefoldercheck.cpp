/*
 * Turns the capture-folder field's text into a folder path and readies that folder for writing.
 * CaptureFolderPath only resolves text; PrepareCaptureFolder creates what is missing, checks
 * access and answers with a reason or "".
 */
#include "app/capturefoldercheck.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/settingsstore.h"

QString CaptureFolderPath(const QString& text)
{
    if (text.isEmpty())
        return DefaultCaptureFolder();
    if (text == "~" || text.startsWith("~/"))
        return QDir::cleanPath(QDir::homePath() + text.mid(1));
    if (QDir::isAbsolutePath(text))
        return text;
    // Never the working folder: started from a launcher, that is the program's own folder.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::cleanPath(documents + "/" + text);
}

QString PrepareCaptureFolder(const QString& folder)
{
    namespace fs = std::filesystem;
    if (folder.isEmpty())
        return QString();
    const fs::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    if (!fs::is_directory(path, error))
    {
        // is_directory follows links and symlink_status does not, so a file or dangling link in
        // the way is reported rather than built over.
        if (fs::exists(fs::symlink_status(path, error)))
            return "cannot be created: a file is in its place";
        fs::create_directories(path, error);
        if (error)
            return "cannot be created: " + QString::fromStdString(error.message());
    }
    if (access(path.c_str(), W_OK | X_OK) != 0)
        return "cannot be written: " + QString::fromStdString(std::generic_category().message(errno));
    return QString();
}
