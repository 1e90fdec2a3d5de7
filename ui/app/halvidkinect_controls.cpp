// The capture, folder, warning and help slots of the main window. The button states live in the
// buttons' texts, which the slots compare.
#include "app/halvidkinect.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "capture/capturethread.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/textdialog.h"

namespace
{
const char* const kRedStyle = "background-color:rgb( 255, 0, 0)";
const char* const kOrangeStyle = "background-color:rgb( 255, 155, 0);\ncolor:rgb( 0, 0, 0)";
const char* const kStartContinuous = "Start Continuous Capture";
const char* const kStopContinuous = "STOP Continuous Capture";
const char* const kStartBVH = "Start Capture BVH";
const char* const kStopBVH = "STOP Capture BVH";

QString DelayText(int seconds)
{
    return QString("Delay %1 secs").arg(seconds);
}

// Disabled while a capture runs, enabled when one completes.
void EnableCaptureWidgets(Ui_Scanner& ui, bool on)
{
    ui.pushButton_capture->setEnabled(on);
    for (QComboBox* box : {ui.comboBox_pointCloud_exportFormat, ui.comboBox_drawingMode,
                           ui.comboBox_color_exportFormat, ui.comboBox_depth_exportFormat})
        box->setEnabled(on);
}

// A new reader per use, modeless; it lives until the window goes.
void ShowText(QWidget* window, void (textDialog::*load)())
{
    textDialog* dialog = new textDialog(window);
    (dialog->*load)();
    dialog->show();
}
} // namespace

void halvidKinect::ShowAboutDialog()
{
    (new aboutDialog(this))->show();
}

void halvidKinect::CaptureFrame()
{
    if (!openNI)
        return;
    CheckOutputFolder();
    if (ui.comboBox_pointCloud_exportFormat->currentIndex() == 0 &&
        ui.comboBox_color_exportFormat->currentIndex() == 0 &&
        ui.comboBox_depth_exportFormat->currentIndex() == 0)
        return;
    // The folder goes with the request, so files land where the line edit says.
    openNI->SetCaptureFolder(CaptureFolder());
    // Nothing requested (a point cloud only, with the point cloud and tracking off) means no
    // completion will come to enable the widgets again.
    if (openNI->StartCapture())
        EnableCaptureWidgets(ui, false);
}

void halvidKinect::CaptureContinuous()
{
    if (!openNI)
        return;
    QPushButton* button = ui.pushButton_captureContinous;
    if (button->text() == kStartContinuous)
    {
        CheckOutputFolder();
        button->setText(kStopContinuous);
        button->setStyleSheet(kRedStyle);
        EnableCaptureWidgets(ui, false);
        openNI->continuousCapture = true;
        captureRate = 1.0 / captureRateTimer.Elapsed();
        CaptureFrame();
    }
    else if (button->text() == kStopContinuous)
    {
        button->setText(kStartContinuous);
        button->setStyleSheet(QString());
        EnableCaptureWidgets(ui, true);
        openNI->continuousCapture = false;
        captureRate = 0.0;
    }
}

void halvidKinect::CaptureBVH()
{
    if (!openNI)
        return;
    QPushButton* button = ui.pushButton_captureBVH;
    if (button->text() == kStartBVH)
    {
        CheckOutputFolder();
        openNI->SetCaptureFolder(CaptureFolder());
        button->setText(DelayText(ui.spinBox_BVHstartDelay->value()));
        button->setStyleSheet(kOrangeStyle);
        bvhCountdown = 0;
        bvhCountdownTimer->start(1000);
    }
    else
    {
        // During the countdown this cancels it: no take was started, so there is none to stop.
        const bool countingDown = bvhCountdownTimer->isActive();
        bvhCountdownTimer->stop();
        button->setText(kStartBVH);
        button->setStyleSheet(QString());
        if (!countingDown)
            openNI->StopBVHCapture();
    }
}

void halvidKinect::EndBVHTakeForQuit()
{
    if (openNI && bvhCountdownTimer && ui.pushButton_captureBVH->text() != kStartBVH)
        CaptureBVH();
}

void halvidKinect::FollowEndedBVHTake()
{
    QPushButton* button = ui.pushButton_captureBVH;
    if (openNI && button->text() == kStopBVH && !openNI->recordingBVH.load())
    {
        button->setText(kStartBVH);
        button->setStyleSheet(QString());
    }
}

void halvidKinect::StartCaptureBVH()
{
    QPushButton* button = ui.pushButton_captureBVH;
    const int delay = ui.spinBox_BVHstartDelay->value();
    bvhCountdown += 1;
    button->setText(DelayText(delay - bvhCountdown));
    if (bvhCountdown >= delay)
    {
        bvhCountdownTimer->stop();
        button->setText(kStopBVH);
        button->setStyleSheet(kRedStyle);
        hooks.PlayOnGuiThread("sound/bvh_start.wav");
        if (openNI)
            openNI->StartBVHCapture();
    }
    else
    {
        hooks.PlayOnGuiThread("sound/bvh_countdown.wav");
    }
}

// A capture counts, with its chime, only once all its files are written; the exporters have
// said on the console which one is not.
void halvidKinect::OnExportDone(bool allWritten)
{
    EnableCaptureWidgets(ui, true);
    captureRate = 1.0 / captureRateTimer.Elapsed();
    if (!allWritten)
        return;
    if (!openNI || !openNI->continuousCapture.load())
        hooks.PlayOnGuiThread("sound/export_done.wav");
    ui.spinBox_captureCount->setValue(ui.spinBox_captureCount->value() + 1);
}

void halvidKinect::BrowseFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Open Directory"), CaptureFolder(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    if (openNI)
        openNI->SetCaptureFolder(folder);
    ui.lineEdit_captureFolder->setText(folder);
}

// The folder goes to the desktop's file manager as a URL argument, never as a command line, so
// no character of its name can run anything. Not waited for; failures are silent.
void halvidKinect::OpenCaptureFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(CaptureFolder()));
}

void halvidKinect::FPSwarning()
{
    if (!openNI || !ui.actionLow_FPS_warnings->isChecked() || smoothedFPS >= 30 ||
        openNI->continuousCapture.load())
        return;
    // Without a tray on this desktop there is nowhere to show it; it still counts as shown.
    if (QSystemTrayIcon::isSystemTrayAvailable())
    {
        QSystemTrayIcon* tray = new QSystemTrayIcon(); // stays in the tray for the rest of the run
        tray->show();
        tray->showMessage("Halvid Kinect  -  low frames per second warning!",
                          "\nRunning below 30 fps which means you're dropping frames!\n\nYou may want to "
                          "disable the PointCloud if all you're interested in is the skeleton.",
                          QSystemTrayIcon::Warning, 100000);
    }
    fpsWarningAllowed = false;
}

void halvidKinect::ReleaseLog()
{
    ShowText(this, &textDialog::LoadReleaseLog);
}

void halvidKinect::Tutorial_Motor()
{
    ShowText(this, &textDialog::LoadTutorial_Motor);
}

void halvidKinect::Tutorial_Install()
{
    ShowText(this, &textDialog::LoadTutorial_Install);
}

void halvidKinect::Tutorial_Scan()
{
    ShowText(this, &textDialog::LoadTutorial_Scan);
}

void halvidKinect::Tutorial_ScanDynamic()
{
    ShowText(this, &textDialog::LoadTutorial_ScanDynamic);
}

void halvidKinect::Tutorial_BVH()
{
    ShowText(this, &textDialog::LoadTutorial_BVH);
}

void halvidKinect::Tutorial_Skeleton()
{
    ShowText(this, &textDialog::LoadTutorial_Skeleton);
}

void halvidKinect::Tutorial_Nuke()
{
    ShowText(this, &textDialog::LoadTutorial_Nuke);
}
