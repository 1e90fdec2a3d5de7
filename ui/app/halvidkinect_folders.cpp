// The capture folder: made when missing, and its captures moved into a dated archive folder at
// start-up and on the archive button.
#include "app/halvidkinect.h"

#include <cstdio>

#include <QDir>

#include "app/capturearchive.h"
#include "app/capturefoldercheck.h"
#include "capture/capturefiles.h"
#include "capture/capturethread.h"
#include "skeleton/bvhrecorder.h"

// A folder no capture can use is said once, at start-up or when another such folder is chosen;
// each capture's exporters still report their own failures.
void halvidKinect::CheckOutputFolder()
{
    const QString folder = ui.lineEdit_captureFolder->text();
    const QString problem = PrepareCaptureFolder(folder);
    if (problem.isEmpty())
    {
        reportedCaptureFolder.clear();
        return;
    }
    if (folder == reportedCaptureFolder)
        return;
    reportedCaptureFolder = folder;
    printf("Capture folder \"%s\" %s\n", qPrintable(folder), qPrintable(problem));
    fflush(stdout);
}

void halvidKinect::ArchiveFiles()
{
    const QString folder = ui.lineEdit_captureFolder->text();
    // Only what the program wrote moves: the user's own files and links stay, and so does a take
    // being recorded (files that other writers have in hand are not whole yet, and bear other
    // names until they are).
    const bool takeOpen = openNI && openNI->recordingBVH.load();
    QStringList files;
    for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted))
        if (IsCaptureFileName(file) && !(takeOpen && file == BVHTempFileName))
            files.append(file);
    if (!files.isEmpty())
        ArchiveCaptureFiles(folder, files, ArchiveClock()());
}
