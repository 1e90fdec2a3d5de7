#include "app/capturearchive.h"

#include <cstdio>

#include <QDir>
#include <QFile>

archiveClock& ArchiveClock()
{
    static archiveClock clock = &QDateTime::currentDateTime;
    return clock;
}

void ArchiveCaptureFiles(const QString& folder, const QStringList& files, const QDateTime& when)
{
    QString name = when.toString("dd-MM-yyyy (ddd)  hh.mm.ss");
    name.replace(":", ".");
    const QString archive = folder + "/" + name;
    if (!QDir().mkdir(archive))
    {
        printf("Error creating archive folder: %s\n", qPrintable(archive));
        return;
    }
    for (const QString& file : files)
    {
        const QString source = folder + "/" + file;
        const QString destination = archive + "/" + file;
        printf("Moving file: %s\tto: %s\n", qPrintable(source), qPrintable(destination));
        QFile::rename(source, destination);
    }
    fflush(stdout);
}
