// The capture folder: the folder its field names, made when missing, and its captures moved into
// a dated archive folder at start-up and on the archive button.
#include "app/halvidkinect.h"

#include <cstdio>

#include <QDir>

#include "app/capturearchive.h"
#include "app/capturefoldercheck.h"
#include "capture/capturefiles.h"
#include "capture/capturethread.h"
#include "export/capturenumbering.h"
#include "skeleton/bvhtakefiles.h"

QString halvidKinect::CaptureFolder() const
{
    return CaptureFolderPath(ui.lineEdit_captureFolder->text());
}

// A folder no capture can use is said once, at start-up or when another such folder is chosen;
// each capture's exporters still report their own failures.
void halvidKinect::CheckOutputFolder()
{
    const QString folder = CaptureFolder();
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
    const QString folder = CaptureFolder();
    // Only what the program wrote moves: the user's own files and links stay, and so do the
    // takes not finished yet (being recorded here or by another copy of the program, or waiting
    // for room to be finished), which are archived once finished; files that other writers have
    // in hand are not whole yet, and bear other names until they are.
    QStringList files;
    for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
    {
        if (!IsCaptureFileName(file))
            continue;
        if (!IsUnfinishedTakeName(file))
            files.append(file);
        // At start-up (no engine yet) the pass over left takes has said each that stays.
        else if (openNI && !(openNI->recordingBVH.load() && file == BVHTempFileName))
            printf("Unfinished BVH take %s stays in the capture folder until it is finished\n",
                   qPrintable(folder + "/" + file));
    }
    // The next capture numbers past what is left, from 0000 in a folder emptied.
    if (!files.isEmpty() && ArchiveCaptureFiles(folder, files, ArchiveClock()()) && openNI)
    {
        openNI->numbering->ReadFolderAgain();
        openNI->skeleton.ReadTakeFolderAgain();
    }
    fflush(stdout);
}
