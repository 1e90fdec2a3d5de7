// The window's construction order, its connections, the start-up push and the teardown.
#include "app/halvidkinect.h"

#include <cstdio>
#include <cstdlib>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/settingsstore.h"
#include "app/startupprobes.h"
#include "capture/capturefiles.h"
#include "capture/capturethread.h"
#include "capture/usertrackingswitches.h"
#include "export/pointcloudexporter.h"
#include "placement/windowplacement.h"
#include "pointcloud/pointcloudprocessor.h"
#include "quit/quitsignals.h"
#include "skeleton/bvhtakefiles.h"
#include "streaming/tcpserver.h"

// hooks is built from this window and, as a member declared after openNI, is destroyed after the
// engine that holds a pointer to it.
halvidKinect::halvidKinect(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags), hooks(this)
{
    ui.setupUi(this);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    // PROGRAM_VERSION is printed with two decimals, so a value of 1.5 gives the title "Halvid
    // Kinect v1.50".
    const QByteArray title = QString::asprintf("Halvid Kinect v%.2f", double(PROGRAM_VERSION)).toUtf8();
    setWindowTitle(QCoreApplication::translate("Dialog", title.constData()));

    // Runs before anything else is created, because a failed probe ends the process at once.
    ProbeOpenGL();

    // No connection exists yet: the loaded values reach the engine through the push below.
    LoadState();
    KeepFrameOnScreen(this);
    // Reports an unusable capture folder before the start-up passes below work in it.
    CheckOutputFolder();
    // What the last run's writes left half done goes; a take it left unfinished (a crash, a
    // kill) is archived as the take it is. Before the capture thread runs, so no frame waits. A
    // quit signal ends the pass at once: the finish in hand is dropped, the rest waits for the
    // next start.
    const QString folder = ui.lineEdit_captureFolder->text();
    RemoveLeftTemporaryFiles(folder);
    // The atomic is read on every call rather than once, so a quit signal that arrives partway
    // through a pass is seen at the finisher's next check.
    const auto quitHeard = [] { return QuitSignalHeard().load(); };
    // Collects the takes the start-up pass reported; it is handed to the engine's finisher below.
    saidLines said;
    FinishUnfinishedTakes(folder, true, &said, quitHeard);
    // The capture files are archived while openNI is still null, so no engine thread can be
    // writing into the folder yet.
    ArchiveFiles();

    // The engine gets the point-cloud view to draw into, the window's hooks for the splash and
    // sounds, and the motor layer from the start-up probes.
    openNI = new hOpenNI(this, ui.widget_pointCloud, &hooks, StartupProbes().motorLayer);
    // Each take that stays is said once: the finisher's passes do not say it again. A quit signal
    // stops the finisher the moment it comes, before the window closes.
    openNI->skeleton.TakeFinisher().AlreadySaid(folder, said);
    openNI->skeleton.TakeFinisher().StopWhen(quitHeard);
    // Color and depth are switched on for every run; they are not taken from the loaded settings.
    openNI->doColor = true;
    openNI->doDepth = true;

    // Needs the engine's OpenNI version, so it comes after the engine is created; it may disable
    // the calibration box before PushSettings reads its check.
    ApplyOpenNIVersionGate();
    // Connect wires the timers and the engine's signals, so both must exist first; PushSettings
    // runs last, once every slot it calls has its objects.
    CreateTimers();
    Connect();
    PushSettings();
}

halvidKinect::~halvidKinect()
{
    // closeEvent calls this too; a second call does nothing because CaptureBVH has already set the
    // button back to its start text.
    EndBVHTakeForQuit(); // a window destroyed without being closed
    printf("~scanner start....");
    fflush(stdout);
    if (openNI)
    {
        // The capture thread is stopped explicitly before deletion, so no frame arrives while the
        // engine is being torn down.
        openNI->StopThread();
        delete openNI; // stops and joins its workers
        openNI = nullptr;
    }
    // Deleting a child removes it from the window's children, so QObject's own teardown does not
    // delete it a second time.
    delete updateGUITimer;
    updateGUITimer = nullptr;
    // The three views are closed only once the engine that fed them is gone.
    ui.widget_color->close();
    ui.widget_depth->close();
    ui.widget_pointCloud->close();
    printf("end\n");
    fflush(stdout);
}

// Settings are saved here, on close, not in the destructor.
void halvidKinect::closeEvent(QCloseEvent* event)
{
    // First: a left take being finished is left for the next start, so no part of the quit
    // waits for it.
    if (openNI)
        openNI->skeleton.TakeFinisher().Stop();
    // The take is ended before SaveState, so the state saved sees the BVH button back at its
    // start.
    EndBVHTakeForQuit();
    SaveState();
    QMainWindow::closeEvent(event);
}

void halvidKinect::SaveState()
{
    SaveSettings(this, ui);
}

void halvidKinect::LoadState()
{
    LoadSettings(this, ui);
}

void halvidKinect::ProbeOpenGL()
{
    // Read through StartupProbes, so the version can be supplied from outside the GL context.
    const double version = StartupProbes().openGLVersion();
    printf("OpenGL version supported up to:\t%.1f\n", version);
    fflush(stdout);
    // Example: a reported 1.4 shows the box and exits with status 0; 2.1 carries on.
    if (version < 1.5)
    {
        QMessageBox box;
        box.setText("OpenGL 1.5 not supported by hardware!\n\nPlease try upgrading your graphics card and/or "
                    "drivers");
        box.exec();
        exit(0);
    }
}

void halvidKinect::ApplyOpenNIVersionGate()
{
    // When a version hook is set it receives the engine's version and returns the one the gate
    // uses; otherwise the engine's own version decides.
    openNIVersionNumber version = openNI->openNIVersion;
    if (StartupProbes().openNIVersion)
        version = StartupProbes().openNIVersion(version);
    const bool supported = CalibrationToDiskSupported(version);
    // Disabled and hidden together, so an unsupported option can be neither seen nor toggled.
    ui.checkBox_userCalibToDisk->setEnabled(supported);
    ui.checkBox_userCalibToDisk->setVisible(supported);
    if (!supported)
        printf("\nWarning:\tOpenNI build is too low\n\t\tSaving/loading of User Calibrations to/from disk is "
               "not "
               "possible\n\t\tYou may want to consider upgrading\n");
}

void halvidKinect::CreateTimers()
{
    updateGUITimer = new QTimer(this);
    // A 40 ms interval gives about 25 GUI refreshes a second.
    updateGUITimer->start(40);
    // Started with a one-second interval by CaptureBVH; each tick runs StartCaptureBVH, which
    // counts down the start delay.
    bvhCountdownTimer = new QTimer(this);
    fpsWarningDelay = 10000;
    fpsWarningTimer = new QTimer(this);
    // Single-shot, so each start of this timer leads to at most one FPSwarning call.
    fpsWarningTimer->setSingleShot(true);
}

void halvidKinect::Connect()
{
    // QOverload picks the int and double overloads of these signals, which the member-pointer form
    // of connect cannot choose on its own.
    const auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto doubleChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    connect(updateGUITimer, &QTimer::timeout, this, &halvidKinect::UpdateGUI);
    connect(bvhCountdownTimer, &QTimer::timeout, this, &halvidKinect::StartCaptureBVH);
    connect(fpsWarningTimer, &QTimer::timeout, this, &halvidKinect::FPSwarning);
    connect(ui.checkBox_enablePointCloud, &QCheckBox::toggled, this, &halvidKinect::ToggleDoPointCloud);
    connect(ui.groupBox_userTracking, &QGroupBox::toggled, this, &halvidKinect::ToggleDoUserTracking);
    connect(ui.checkBox_reuseCalibData, &QCheckBox::toggled, this, &halvidKinect::OnChangeReuseCalibData);
    connect(ui.checkBox_userCalibToDisk, &QCheckBox::toggled, this, &halvidKinect::OnChangeSaveLoadCalibData);
    connect(ui.groupBox_autoCamRot, &QGroupBox::toggled, this, &halvidKinect::ToggleDoAutoCamRot);
    connect(ui.checkBox_writePositions, &QCheckBox::toggled, this, &halvidKinect::ToggleBVHwritePositions);
    connect(ui.pushButton_capture, &QPushButton::released, this, &halvidKinect::CaptureFrame);
    connect(ui.pushButton_captureContinous, &QPushButton::released, this, &halvidKinect::CaptureContinuous);
    connect(ui.pushButton_clearCalibData, &QPushButton::released, this, &halvidKinect::ClearCalibData);
    connect(ui.pushButton_captureBVH, &QPushButton::released, this, &halvidKinect::CaptureBVH);
    connect(ui.comboBox_drawingMode, indexChanged, this, &halvidKinect::OnChangeDrawingMode);
    connect(ui.comboBox_calculationMode, indexChanged, this, &halvidKinect::OnChangeCalculationMode);
    connect(ui.comboBox_colorSource, indexChanged, this, &halvidKinect::OnChangeColorSource);
    connect(ui.comboBox_updateMethod, indexChanged, this, &halvidKinect::OnChangeUpdateMethod);
    connect(ui.comboBox_color_exportFormat, indexChanged, this, &halvidKinect::OnChangeColorExportFormat);
    connect(ui.comboBox_depth_exportFormat, indexChanged, this, &halvidKinect::OnChangeDepthExportFormat);
    connect(ui.comboBox_BVHtype, indexChanged, this, &halvidKinect::OnChangeBVHType);
    connect(ui.comboBox_depthInterpolationMethod, indexChanged, this,
            &halvidKinect::OnChangeInterpolateInvalidDepth);
    connect(ui.spinBox_pointSize, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &halvidKinect::OnChangePointSize);
    connect(ui.doubleSpinBox_maxContinuousFPS, doubleChanged, this, &halvidKinect::OnChangeMaxContinuousFPS);
    connect(ui.doubleSpinBox_stretchFilter, doubleChanged, this, &halvidKinect::OnChangeStretchFilter);
    connect(ui.doubleSpinBox_autoCamRotSpeed, doubleChanged, this, &halvidKinect::OnChangeAutoCamRotSpeed);
    connect(ui.doubleSpinBox_autoCamRotAmount, doubleChanged, this, &halvidKinect::OnChangeAutoCamRotAmount);
    connect(ui.groupBox_Extensions_Wrists, &QGroupBox::toggled, this, &halvidKinect::ToggleDoWrists);
    connect(ui.doubleSpinBox_wristEstimateRatio, doubleChanged, this,
            &halvidKinect::OnChangeWristEstimateRatio);
    connect(ui.doubleSpinBox_wristSearchRadius, doubleChanged, this,
            &halvidKinect::OnChangeWristSearchRadius);
    connect(ui.actionAbout, &QAction::triggered, this, &halvidKinect::ShowAboutDialog);
    // Exit goes through close, so quitting from the menu still runs closeEvent and saves the
    // settings.
    connect(ui.actionExit, &QAction::triggered, this, &halvidKinect::close);
    connect(ui.doubleSpinBox_minDepth, doubleChanged, this, &halvidKinect::OnChangeMinDepthSpinbox);
    connect(ui.horizontalSlider_minDepth, &QSlider::valueChanged, this,
            &halvidKinect::OnChangeMinDepthSlider);
    connect(ui.doubleSpinBox_maxDepth, doubleChanged, this, &halvidKinect::OnChangeMaxDepthSpinbox);
    connect(ui.horizontalSlider_maxDepth, &QSlider::valueChanged, this,
            &halvidKinect::OnChangeMaxDepthSlider);
    connect(ui.doubleSpinBox_skeletonSmoothing, doubleChanged, this,
            &halvidKinect::OnChangeSkeletonSmoothingSpinbox);
    connect(ui.horizontalSlider_skeletonSmoothing, &QSlider::valueChanged, this,
            &halvidKinect::OnChangeSkeletonSmoothingSlider);
    connect(ui.verticalSlider_tilt, &QSlider::valueChanged, this, &halvidKinect::OnChangeTilt);
    connect(ui.comboBox_pointCloud_exportFormat, indexChanged, this,
            &halvidKinect::OnChangeExportFormatPointCloud);
    connect(ui.pushButton_browse_captureFolder, &QPushButton::released, this, &halvidKinect::BrowseFolder);
    // The same slot already ran once in the constructor, before the engine was created.
    connect(ui.pushButton_archiveFiles, &QPushButton::released, this, &halvidKinect::ArchiveFiles);
    connect(ui.pushButton_openCaptureFolder, &QPushButton::released, this, &halvidKinect::OpenCaptureFolder);
    // These engine signals reach the window queued, so their slots run on the GUI thread.
    connect(openNI, &hOpenNI::NewColorFrameAvailable, this, &halvidKinect::UpdateGUI_Color);
    connect(openNI, &hOpenNI::NewDepthFrameAvailable, this, &halvidKinect::UpdateGUI_Depth);
    connect(openNI, &hOpenNI::ExportDone, this, &halvidKinect::OnExportDone);
    connect(ui.actionRelease_Log, &QAction::triggered, this, &halvidKinect::ReleaseLog);
    connect(ui.actionHowTo_Motor, &QAction::triggered, this, &halvidKinect::Tutorial_Motor);
    connect(ui.actionHowTo_Installation, &QAction::triggered, this, &halvidKinect::Tutorial_Install);
    connect(ui.actionHowTo_Capture, &QAction::triggered, this, &halvidKinect::Tutorial_Scan);
    connect(ui.actionHowTo_Capture_dynamic, &QAction::triggered, this, &halvidKinect::Tutorial_ScanDynamic);
    connect(ui.actionHowTo_BVH, &QAction::triggered, this, &halvidKinect::Tutorial_BVH);
    connect(ui.actionHowTo_Skeleton, &QAction::triggered, this, &halvidKinect::Tutorial_Skeleton);
    connect(ui.actionHowTo_Nuke, &QAction::triggered, this, &halvidKinect::Tutorial_Nuke);
    connect(ui.actionDark_Skin, &QAction::triggered, this, &halvidKinect::ToggleDarkSkin);
    connect(ui.actionColor, &QAction::triggered, this, &halvidKinect::ToggleDockColor);
    connect(ui.actionDepth, &QAction::triggered, this, &halvidKinect::ToggleDockDepth);
    connect(ui.actionCapture, &QAction::triggered, this, &halvidKinect::ToggleDockCapture);
    connect(ui.actionCPU, &QAction::triggered, this, &halvidKinect::ToggleDockCPU);
    connect(ui.actionPointcloud_Settings, &QAction::triggered, this,
            &halvidKinect::ToggleDockPointcloudSettings);
    // All nine visualization actions share one slot, which reads every check itself, so the
    // trigger does not say which one changed.
    for (QAction* action :
         {ui.actionPointcloud_points, ui.actionUser_text, ui.actionUser_Status_Text,
          ui.actionUser_Joint_Positions, ui.actionUser_Bones_Global, ui.actionUser_Bones_Local,
          ui.actionUser_Axis, ui.actionSearch_Radii, ui.actionSounds})
        connect(action, &QAction::triggered, this, &halvidKinect::OnChangeVisualizationMenu);
}

// The loaded form state into the engine and the views, as the slots would carry it.
void halvidKinect::PushSettings()
{
    // These slots take no arguments and read their widgets themselves, so calling them directly
    // carries the loaded values just as a signal would.
    ToggleDarkSkin();
    ToggleBVHwritePositions();
    OnChangeMinDepthSpinbox();
    OnChangeMaxDepthSpinbox();
    OnChangeSkeletonSmoothingSpinbox();
    // Set directly because the interpolation slot's argument is the index, which the combo box
    // already holds.
    if (openNI)
        openNI->interpolationMode = ui.comboBox_depthInterpolationMethod->currentIndex();
    reuseCalibData = ui.checkBox_reuseCalibData->isChecked();
    saveLoadCalibData = ui.checkBox_userCalibToDisk->isChecked();
    OnChangeTilt();

    pointCloud* view = ui.widget_pointCloud;
    // The view fields need no engine, so they are set whether or not openNI exists.
    view->drawingMode = ui.comboBox_drawingMode->currentIndex();
    view->pointSize = float(ui.spinBox_pointSize->value());
    view->autoRotate = ui.groupBox_autoCamRot->isChecked();
    view->autoRotSpeed = float(ui.doubleSpinBox_autoCamRotSpeed->value());
    view->autoRotAmount = float(ui.doubleSpinBox_autoCamRotAmount->value());
    // All three views follow the tracking switch, as ToggleDoUserTracking leaves them.
    const bool tracking = ui.groupBox_userTracking->isChecked();
    // The color and depth views follow the same switch.
    view->showOverlays = tracking;
    ui.widget_color->showOverlays = tracking;
    ui.widget_depth->showOverlays = tracking;
    UpdateShowWrists();

    if (openNI)
    {
        openNI->doPointCloud = ui.checkBox_enablePointCloud->isChecked();
        // The folder also goes with each capture request; setting it here covers captures that
        // start without one.
        openNI->SetCaptureFolder(ui.lineEdit_captureFolder->text());
        openNI->OnChangeColorSource(ui.comboBox_colorSource->currentIndex());
        openNI->skeleton.bvhType = ui.comboBox_BVHtype->currentIndex();
        openNI->SetDoUserTracking(tracking);
        openNI->skeleton.wristEstimateRatio = float(ui.doubleSpinBox_wristEstimateRatio->value());
        openNI->skeleton.wristSearchRadius = float(ui.doubleSpinBox_wristSearchRadius->value());
        openNI->colorExportFormat = ui.comboBox_color_exportFormat->currentIndex();
        openNI->depthExportFormat = ui.comboBox_depth_exportFormat->currentIndex();
        const bool wrists = ui.groupBox_Extensions_Wrists->isChecked();
        openNI->skeleton.doWrists = wrists;
        // The TCP server may be absent; the wrist switch reaches it only when it exists.
        if (openNI->tcpServer)
            openNI->tcpServer->doWrists = wrists;
        openNI->SetMaxContinuousFPS(ui.doubleSpinBox_maxContinuousFPS->value());

        // The point-cloud processor and its exporter may each be null; only what exists receives
        // the form's values.
        if (pointCloudProcessor* processor = openNI->cloudProcessor)
        {
            if (processor->Exporter())
                processor->Exporter()->format = ui.comboBox_pointCloud_exportFormat->currentIndex();
            processor->stretchFilter = ui.doubleSpinBox_stretchFilter->value();
            processor->calcMode = ui.comboBox_calculationMode->currentIndex();
            // The drawing mode goes to both the view and the processor, from the same combo box.
            processor->drawMode = ui.comboBox_drawingMode->currentIndex();
        }
        openNI->updateMethod = ui.comboBox_updateMethod->currentIndex();

        // The depth view gets pointers into the engine's own generators, valid only while openNI
        // lives.
        ui.widget_depth->depthNode = &openNI->depthGenerator;
        ui.widget_depth->userNode = &openNI->userGenerator;
    }
    // The menus are synced after every value is in place, so their checks match the pushed state.
    UpdateWindowMenu();
    OnChangeVisualizationMenu();
    // Without a motor, the tilt controls are greyed out after OnChangeTilt has already pushed the
    // loaded tilt.
    if (openNI && !openNI->motorAvailable)
    {
        ui.verticalSlider_tilt->setEnabled(false);
        ui.label_tilt->setEnabled(false);
        ui.spinBox_tilt->setEnabled(false);
    }
}
