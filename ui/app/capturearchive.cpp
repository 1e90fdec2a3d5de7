#include "app/capturearchive.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "formats/numberedfiles.h"

namespace
{

// More archives of one second than anyone makes; past them something is wrong with the folder.
constexpr int kMaxArchivesPerName = 1000;

// Anything under that name, a dangling link or a pipe too.
bool Occupied(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Why the folder at path cannot take files: "" when it can, or when nothing is there yet. A
// folder of an earlier archive in the same second takes them unless it holds one of their names.
QString Unusable(const QString& path, const QStringList& files)
{
    if (!Occupied(path))
        return QString();
    const QFileInfo info(path);
    if (info.isSymLink())
        return "a link is in its place";
    if (!info.isDir())
        return "a file is in its place";
    if (!info.isWritable())
        return "it is read-only";
    for (const QString& file : files)
        if (Occupied(path + "/" + file))
            return "it already holds " + file;
    return QString();
}

// The dated folder, or the first of "<name> (2)", "<name> (3)", ... beside it that can take the
// files, made when it is not there; "" when none can be made (said).
QString ArchiveFolder(const QString& folder, const QString& name, const QStringList& files)
{
    const QString dated = folder + "/" + name;
    const auto archiveOf = [&](int n) { return n == 1 ? dated : dated + QString(" (%1)").arg(n); };
    QString firstReason;
    bool failed = false;
    const int claimed = formats::ClaimFirstFree(
        1, kMaxArchivesPerName,
        [&](int n)
        {
            const QString archive = archiveOf(n);
            QString reason = Unusable(archive, files);
            if (reason.isEmpty())
            {
                if (Occupied(archive) || QDir().mkdir(archive))
                    return formats::nameClaim::CLAIMED;
                if (!Occupied(archive))
                {
                    printf("Error creating archive folder: %s\n", qPrintable(archive));
                    failed = true;
                    return formats::nameClaim::FAILED;
                }
                reason = "it was made meanwhile"; // by someone else: the next name
            }
            if (n == 1)
                firstReason = reason;
            return formats::nameClaim::TAKEN;
        });
    if (claimed < 0)
    {
        if (!failed)
            printf("Error creating archive folder: %s\n", qPrintable(dated));
        return QString();
    }
    if (claimed > 1)
        printf("Archive folder %s cannot be used (%s): archiving into %s\n", qPrintable(dated),
               qPrintable(firstReason), qPrintable(archiveOf(claimed)));
    return archiveOf(claimed);
}

} // namespace

archiveClock& ArchiveClock()
{
    static archiveClock clock = &QDateTime::currentDateTime;
    return clock;
}

bool ArchiveCaptureFiles(const QString& folder, const QStringList& files, const QDateTime& when)
{
    QString name = when.toString("dd-MM-yyyy (ddd)  hh.mm.ss");
    name.replace(":", ".");
    const QString archive = ArchiveFolder(folder, name, files);
    bool moved = false;
    for (const QString& file : archive.isEmpty() ? QStringList() : files)
    {
        const QString source = folder + "/" + file;
        const QString destination = archive + "/" + file;
        printf("Moving file: %s\tto: %s\n", qPrintable(source), qPrintable(destination));
        // A file that came under that name meanwhile is never replaced: this one stays.
        int error = 0;
        if (formats::RenameWithoutReplacing(QFile::encodeName(source).toStdString(),
                                            QFile::encodeName(destination).toStdString(), error))
            moved = true;
        else
            printf("Error moving file: %s\tto: %s (%s)\n", qPrintable(source), qPrintable(destination),
                   std::strerror(error));
    }
    fflush(stdout);
    return moved;
}
