#include "app/capturefoldercheck.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <QFile>

QString PrepareCaptureFolder(const QString& folder)
{
    namespace fs = std::filesystem;
    if (folder.isEmpty())
        return QString();
    const fs::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    if (!fs::is_directory(path, error))
    {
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
