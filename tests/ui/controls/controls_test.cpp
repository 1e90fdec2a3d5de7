// The capture window's control slots on a real window over the virtual sensor: the BVH countdown,
// the frame-rate warning, continuous capture with nothing to write, the folder buttons, the
// dialogs and help pages, the splash around the engine's start-up and the sound cues.
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "controlswindow.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/splashdialog.h"
#include "dialogs/textdialog.h"
#include "filesizelimit.h"
#include "signalcounter.h"

namespace
{
// These paths are relative to the working folder, where SetUp links the shipped sound folder.
// Count compares whole strings, so these names match only cues recorded with exactly this relative
// path.
const char* const kCountdownCue = "sound/bvh_countdown.wav";
const char* const kStartCue = "sound/bvh_start.wav";
const char* const kDoneCue = "sound/export_done.wav";

// Each row gives the start delay in seconds and whether Sounds should be checked. It also lists
// the button texts expected and how many countdown cues the log should hold.
struct countdownCase
{
    int delay;
    bool sounds;
    std::vector<std::string> texts; // after the press, then after each tick
    // With delay 4 and sounds on, the five texts mean four ticks. The three countdown cues plus
    // one start cue make four log entries, which the total size check requires.
    int countdownCues;
};

// Delay 0 still needs one tick before the take starts, and no countdown cue is expected. The
// silent row repeats delay 4 to show the texts still step down while nothing reaches the log.
const countdownCase kCountdowns[] = {
    {0, true, {"Delay 0 secs", "STOP Capture BVH"}, 0},
    {4, true, {"Delay 4 secs", "Delay 3 secs", "Delay 2 secs", "Delay 1 secs", "STOP Capture BVH"}, 3},
    {4, false, {"Delay 4 secs", "Delay 3 secs", "Delay 2 secs", "Delay 1 secs", "STOP Capture BVH"}, 0},
};

TEST_F(ControlsTest, BvhCountdownTextsCuesAndTheTakeStartOnTheLastTick)
{
    // Open sets the scenario variable before it constructs the window, so the empty room is fixed
    // from the start.
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    QPushButton* button = ui.pushButton_captureBVH;
    // Half a second of events lets the button's enabled state settle for the empty scene before it
    // is checked.
    RunEventsFor(500);
    EXPECT_FALSE(button->isEnabled()) << "nobody is tracked in the empty room";
    for (const countdownCase& c : kCountdowns)
    {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << (c.sounds ? ", sounds" : ", silent"));
        // The log is a process-wide singleton, so it is reset for each row to keep earlier rows
        // out of this row's counts.
        cueLog::Get() = cueLog();
        // The action is checkable and trigger toggles it, so it is triggered only when its state
        // differs from the row's.
        if (ui.actionSounds->isChecked() != c.sounds)
            ui.actionSounds->trigger();
        ui.spinBox_BVHstartDelay->setValue(c.delay);
        ASSERT_EQ(button->text(), "Start Capture BVH");
        // The button is disabled: the press comes as its signal would.
        emit button->released();
        EXPECT_EQ(button->text().toStdString(), c.texts[0]);
        EXPECT_EQ(button->styleSheet(), "background-color:rgb( 255, 155, 0);\ncolor:rgb( 0, 0, 0)");
        // The timer is never left to fire; the loop below calls the tick slot directly, so the
        // test waits no real seconds.
        EXPECT_TRUE(w.bvhCountdownTimer()->isActive());
        EXPECT_EQ(w.bvhCountdownTimer()->interval(), 1000);
        for (size_t tick = 1; tick < c.texts.size(); ++tick)
        {
            // The take must not begin on any tick but the last; with delay 4, only the fourth call
            // sets recordingBVH.
            EXPECT_FALSE(w.openNI()->recordingBVH.load()) << "before tick " << tick;
            w.StartCaptureBVH();
            EXPECT_EQ(button->text().toStdString(), c.texts[tick]) << "tick " << tick;
        }
        EXPECT_TRUE(w.openNI()->recordingBVH.load());
        EXPECT_FALSE(w.bvhCountdownTimer()->isActive());
        EXPECT_EQ(button->styleSheet(), "background-color:rgb( 255, 0, 0)");
        // The total size check below equals the sum of these two counts, which shows that no other
        // cue was logged.
        EXPECT_EQ(cueLog::Get().Count(kCountdownCue), c.countdownCues);
        EXPECT_EQ(cueLog::Get().Count(kStartCue), c.sounds ? 1 : 0);
        EXPECT_EQ(cueLog::Get().files.size(), size_t(c.countdownCues + (c.sounds ? 1 : 0)));

        // A second release stops the take and restores the text and style, leaving the button
        // ready for the next row.
        emit button->released();
        EXPECT_EQ(button->text(), "Start Capture BVH");
        EXPECT_TRUE(button->styleSheet().isEmpty());
        EXPECT_FALSE(w.openNI()->recordingBVH.load());
    }
}

TEST_F(ControlsTest, PressingDuringTheCountdownCancelsItQuietlyWithoutAFile)
{
    halvidKinectProbe w = Open("empty");
    QPushButton* button = w.ui().pushButton_captureBVH;
    w.ui().spinBox_BVHstartDelay->setValue(4);
    emit button->released();
    // One press and one tick with delay 4 leave the countdown halfway, showing three seconds.
    w.StartCaptureBVH();
    ASSERT_EQ(button->text(), "Delay 3 secs");

    // Stdout is captured so the cancelling press can be checked for an error line.
    testing::internal::CaptureStdout();
    emit button->released();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(button->text(), "Start Capture BVH");
    EXPECT_TRUE(button->styleSheet().isEmpty());
    EXPECT_FALSE(w.bvhCountdownTimer()->isActive());
    EXPECT_FALSE(w.openNI()->recordingBVH.load());
    // No take was started, so there is none to stop and nothing to say.
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    // CaptureFiles lists only the regular files in the capture folder.
    EXPECT_TRUE(CaptureFiles().isEmpty());
    // One and a half seconds is long enough for a one-second timer to fire, had the cancel left it
    // running.
    RunEventsFor(1500);
    EXPECT_EQ(button->text(), "Start Capture BVH") << "no tick after the cancel";
}

struct colourCase
{
    double fps;
    // A refresh moves the read-out from smoothedFPS towards viewRate. Setting both close together
    // keeps the read-out within a rounding step of fps.
    double viewRate; // the views' paint rate that the read-out smooths towards
    const char* style;
    // States whether this refresh should start the ten-second frame-rate warning timer.
    bool warningArmed;
};

TEST_F(ControlsTest, FrameRateColouringWarningAndStreamedUserReadOut)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    // The point-cloud view is switched on before its frame-rate spin box and style are read below.
    ui.checkBox_enablePointCloud->setChecked(true);
    // The smoothing may move the read-out by a rounding step: at 30 the views paint a hair faster,
    // so it stays at 30 or above.
    const colourCase cases[] = {
        {30.0, 30.001, "", false},
        {27.5, 27.5, "background-color: rgb(127.5, 0, 0);\n", true},
        {24.9, 24.9, "background-color: rgb(255, 0, 0);\n", true},
    };
    for (const colourCase& c : cases)
    {
        SCOPED_TRACE(c.fps);
        // The timer is stopped first, so isActive afterwards shows only whether this refresh armed
        // it.
        w.fpsWarningTimer()->stop();
        ui.widget_pointCloud->fps = c.viewRate;
        w.smoothedFPS() = c.fps;
        // The stopwatch starts just before UpdateGUI, so its elapsed time bounds how much of the
        // timer's ten seconds the checks used.
        QElapsedTimer sinceRefresh;
        sinceRefresh.start();
        w.UpdateGUI();
        EXPECT_NEAR(ui.doubleSpinBox_FPS_pointCloud->value(), c.fps, 0.01);
        EXPECT_EQ(ui.doubleSpinBox_FPS_pointCloud->styleSheet().toStdString(), c.style);
        EXPECT_EQ(w.fpsWarningTimer()->isActive(), c.warningArmed);
        if (c.warningArmed)
        {
            // Armed by this refresh for its ten seconds, however long the checks took.
            EXPECT_GT(w.fpsWarningTimer()->remainingTime() + sinceRefresh.elapsed(), 9000);
        }
        // No one is tracked in the empty scene, so no user is streamed.
        EXPECT_EQ(ui.label_StreamedUser_ID->text(), "None");
    }
    // The timer is stopped so the last case's warning cannot fire during the direct FPSwarning
    // calls below.
    w.fpsWarningTimer()->stop();

    // The warning is not shown at 30, nor with the menu switch off; then once, and never again.
    w.smoothedFPS() = 30.0;
    // At 30 FPSwarning leaves the flag set, so no warning counts as shown.
    w.FPSwarning();
    EXPECT_TRUE(w.fpsWarningAllowed());
    w.smoothedFPS() = 20.0;
    ui.actionLow_FPS_warnings->setChecked(false);
    w.FPSwarning();
    EXPECT_TRUE(w.fpsWarningAllowed());
    ui.actionLow_FPS_warnings->setChecked(true);
    // Only a low rate with the menu switch on clears the flag.
    w.FPSwarning();
    EXPECT_FALSE(w.fpsWarningAllowed());
    // With the flag cleared, a slow refresh no longer arms the timer.
    ui.widget_pointCloud->fps = 20.0;
    w.UpdateGUI();
    EXPECT_FALSE(w.fpsWarningTimer()->isActive()) << "shown once this run";
}

TEST_F(ControlsTest, ContinuousCaptureWithEveryFormatNoneWritesNothing)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    // Index 0 of each format combo is the choice that writes nothing, as the test's name has it.
    ui.comboBox_color_exportFormat->setCurrentIndex(0);
    ui.comboBox_depth_exportFormat->setCurrentIndex(0);
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(0);
    // The wait for more than two depth frames means the capture starts over a live stream.
    ASSERT_TRUE(WaitUntil([&] { return w.openNI()->depthFrameCount.load() > 2; }));
    QPushButton* button = ui.pushButton_captureContinous;
    // This button is enabled, so a real click is used; the BVH tests emit released because their
    // button is disabled.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "STOP Continuous Capture");
    EXPECT_EQ(button->styleSheet(), "background-color:rgb( 255, 0, 0)");
    EXPECT_TRUE(w.openNI()->continuousCapture.load());
    // While continuous capture runs, the single-capture button and the format and drawing combos
    // must all be disabled.
    for (QWidget* capture : std::initializer_list<QWidget*>{
             ui.pushButton_capture, ui.comboBox_pointCloud_exportFormat, ui.comboBox_drawingMode,
             ui.comboBox_color_exportFormat, ui.comboBox_depth_exportFormat})
        EXPECT_FALSE(capture->isEnabled()) << capture->objectName().toStdString();
    // A second of events gives the capture time to write, had it been going to.
    RunEventsFor(1000);
    EXPECT_TRUE(CaptureFiles().isEmpty());
    EXPECT_EQ(ui.spinBox_captureCount->value(), 0);
    EXPECT_TRUE(cueLog::Get().files.empty());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Start Continuous Capture");
    EXPECT_TRUE(button->styleSheet().isEmpty());
    EXPECT_FALSE(w.openNI()->continuousCapture.load());
    EXPECT_TRUE(ui.pushButton_capture->isEnabled());
    EXPECT_TRUE(ui.comboBox_color_exportFormat->isEnabled());

    // A single capture with nothing to write changes nothing either.
    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    // The button comes back after the empty single capture.
    EXPECT_TRUE(ui.pushButton_capture->isEnabled());
    RunEventsFor(300);
    EXPECT_EQ(ui.spinBox_captureCount->value(), 0);
}

TEST_F(ControlsTest, FolderDialogCancelledChangesNothingAndAChosenFolderIsUsed)
{
    halvidKinectProbe w = Open("empty");
    const QString before = w.ui().lineEdit_captureFolder->text();
    ASSERT_EQ(before, captures.path());

    // The answer is queued before the click, so its 50 ms poll finds the modal dialog once the
    // click opens it. An empty string cancels.
    AnswerFolderDialog(QString());
    QTest::mouseClick(w.ui().pushButton_browse_captureFolder, Qt::LeftButton);
    EXPECT_EQ(w.ui().lineEdit_captureFolder->text(), before);
    EXPECT_EQ(w.openNI()->CaptureFolder(), before);

    QTemporaryDir other;
    AnswerFolderDialog(other.path());
    // BrowseFolder is the slot the browse button calls, so it is called directly here.
    w.BrowseFolder();
    EXPECT_EQ(w.ui().lineEdit_captureFolder->text(), other.path());
    EXPECT_EQ(w.openNI()->CaptureFolder(), other.path());
}

TEST_F(ControlsTest, AnEmptyCaptureFolderAtStartUpMakesNoArchive)
{
    // Stdout is captured over the window's construction, so its start-up messages can be searched.
    testing::internal::CaptureStdout();
    halvidKinectProbe w = Open("empty");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Moving file"), std::string::npos);
    EXPECT_EQ(out.find("archive"), std::string::npos);
    // The capture folder must still be empty, with nothing moved out of it and no archive made in
    // it.
    EXPECT_TRUE(QDir(captures.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(w.ui().lineEdit_captureFolder->text(), captures.path());
}

// A folder name that a shell would read as two commands: the file manager gets it as one URL
// argument, and nothing else runs.
TEST_F(ControlsTest, OpenCaptureFolderRunsNoCommandWhateverTheFolderName)
{
    // A fake xdg-open in a temporary folder is put first on PATH, so the window's open-folder
    // action starts it in place of the real one.
    QTemporaryDir tools;
    const QString log = tools.path() + "/xdg-open.log";
    QFile fake(tools.path() + "/xdg-open");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // The script writes the argument count, then each argument on its own line, to a .part file
    // and renames it. The log therefore appears only when complete, and the exists check never
    // reads half a file.
    fake.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$DC_XDG_LOG.part\"\nmv \"$DC_XDG_LOG.part\" "
               "\"$DC_XDG_LOG\"\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("DC_XDG_LOG", log.toLocal8Bit().constData(), 1);
    setenv("PATH", (tools.path() + ":" + qgetenv("PATH")).toLocal8Bit().constData(), 1);

    halvidKinectProbe w = Open("empty");
    // The name holds quotes and a semicolon. A shell splitting it would run touch and create PWNED
    // in its current folder.
    const QString folder = captures.path() + "/a\"; touch PWNED; echo \"b";
    ASSERT_TRUE(QDir().mkpath(folder));
    w.ui().lineEdit_captureFolder->setText(folder);
    QTest::mouseClick(w.ui().pushButton_openCaptureFolder, Qt::LeftButton);

    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(log); })) << "the file manager was not started";
    QFile record(log);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(record.readAll()).split('\n', Qt::SkipEmptyParts);
    // Exactly two lines are expected: the count and the single URL argument.
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], "1") << "one argument";
    // toLocalFile turns the URL back into a path, which must equal the folder unchanged.
    EXPECT_EQ(QUrl(lines[1]).toLocalFile(), folder);
    RunEventsFor(300);
    // Every folder where a stray command could have run is checked for the file.
    for (const QString& place : {work.path(), captures.path(), tools.path(), QDir::currentPath()})
        EXPECT_FALSE(QFile::exists(place + "/PWNED")) << place.toStdString();
}

TEST_F(ControlsTest, AboutThreeTimesGivesThreeDialogs)
{
    halvidKinectProbe w = Open("empty");
    for (int i = 0; i < 3; ++i)
        w.ui().actionAbout->trigger();
    // Each trigger must create a new dialog parented to the window, since findChildren searches
    // the window.
    const QList<aboutDialog*> dialogs = window->findChildren<aboutDialog*>();
    ASSERT_EQ(dialogs.size(), 3);
    for (aboutDialog* d : dialogs)
    {
        EXPECT_TRUE(d->isVisible());
        // The dialogs are not modal, so all three stay up together.
        EXPECT_FALSE(d->isModal());
        EXPECT_EQ(d->ui.label_version->text(), "version 0.5");
    }
    EXPECT_EQ(window->windowTitle(), "Halvid Kinect v0.50");
}

struct helpCase
{
    // A pointer to a member of Ui_Scanner lets the table name actions before any window exists; it
    // is applied to the live form below.
    QAction* Ui_Scanner::*action;
    const char* title; // what the page shows first
};

TEST_F(ControlsTest, EveryHelpMenuEntryOpensItsPage)
{
    halvidKinectProbe w = Open("empty");
    const helpCase cases[] = {
        {&Ui_Scanner::actionRelease_Log, "Halvid Kinect DepthProbe - release log"},
        {&Ui_Scanner::actionHowTo_Motor, "Installing the motor and LED"},
        {&Ui_Scanner::actionHowTo_Installation, "Installation instructions"},
        {&Ui_Scanner::actionHowTo_Capture, "Capturing 3D objects"},
        {&Ui_Scanner::actionHowTo_Capture_dynamic, "Capturing dynamic point clouds"},
        {&Ui_Scanner::actionHowTo_BVH, "Capturing motion to a BVH file"},
        {&Ui_Scanner::actionHowTo_Skeleton, "Streaming a skeleton over TCP"},
        {&Ui_Scanner::actionHowTo_Nuke, "Getting a point cloud into a compositing tool"},
    };
    // The menu must hold exactly as many actions as the table has rows, so an entry added without
    // a row fails.
    ASSERT_EQ(w.ui().menuHelp->actions().size(), 8);
    int opened = 0;
    for (const helpCase& c : cases)
    {
        QAction* action = w.ui().*c.action;
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_TRUE(w.ui().menuHelp->actions().contains(action));
        testing::internal::CaptureStdout();
        action->trigger();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Error opening documentation file"), std::string::npos) << out;
        const QList<textDialog*> dialogs = window->findChildren<textDialog*>();
        // The count grows by one per trigger, so every action opens a new page; the newest is
        // taken as the last one listed.
        ASSERT_EQ(dialogs.size(), ++opened);
        textDialog* shown = dialogs.last();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(shown->ui.textBrowser->toPlainText().startsWith(c.title))
            << shown->ui.textBrowser->toPlainText().left(80).toStdString();
    }
}

// Started from a folder without the shipped files (a desktop launcher, the source root): the help
// pages, the release log, the about box's icon and every cue, the engine's and the window's, are
// found beside the program.
TEST_F(ControlsTest, StartedFromAnotherFolderPagesIconAndCuesComeFromTheProgramFolder)
{
    // Removing SetUp's links leaves the working folder without the shipped files, so anything
    // found must come from the program folder.
    for (const char* shipped : {"sound", "docs", "releaseLog.txt"})
        ASSERT_TRUE(QFile::remove(work.path() + "/" + shipped)) << shipped;
    // The folder is resolved to its canonical path, because Count compares whole strings with the
    // absolute cue paths.
    const QString programFolder = QFileInfo(DC_BINARY_DIR "/bin").canonicalFilePath();
    const auto beside = [&](const char* file) { return (programFolder + "/" + file).toStdString(); };
    // The course scenario has someone to track, so the engine plays its new-user cue, which is
    // awaited below.
    halvidKinectProbe w = Open("course");
    Ui_Scanner& ui = w.ui();

    ASSERT_TRUE(
        WaitUntil([&] { return cueLog::Get().Count(beside("sound/newuser_startposedetection.wav")) > 0; }));
    // With delay 2, the press and two ticks give one countdown cue and one start cue. The closing
    // release stops the take.
    ui.spinBox_BVHstartDelay->setValue(2);
    emit ui.pushButton_captureBVH->released();
    w.StartCaptureBVH();
    w.StartCaptureBVH();
    emit ui.pushButton_captureBVH->released();
    EXPECT_EQ(cueLog::Get().Count(beside(kCountdownCue)), 1);
    EXPECT_EQ(cueLog::Get().Count(beside(kStartCue)), 1);
    // Each logged path must name an existing file, not merely a plausible path.
    for (const std::string& file : cueLog::Get().files)
        EXPECT_TRUE(QFileInfo(QString::fromStdString(file)).isFile()) << file;

    testing::internal::CaptureStdout();
    ui.actionHowTo_BVH->trigger();
    ui.actionRelease_Log->trigger();
    ui.actionAbout->trigger();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Error opening documentation file"), std::string::npos) << out;
    const QList<textDialog*> pages = window->findChildren<textDialog*>();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0]->ui.textBrowser->toPlainText().startsWith("Capturing motion to a BVH file"));
    EXPECT_TRUE(pages[1]->ui.textBrowser->toPlainText().startsWith("Halvid Kinect DepthProbe - release log"));
    const QList<aboutDialog*> about = window->findChildren<aboutDialog*>();
    ASSERT_EQ(about.size(), 1);
    // A null pixmap here would mean the icon image was not found.
    EXPECT_FALSE(about[0]->ui.pushButton_donate->icon().pixmap(147, 47).isNull());
}

TEST_F(ControlsTest, TheSplashIsShownWhileTheEngineStartsAndClosedAfter)
{
    // GuiApp is called first so the application exists before the QTimer is made.
    GuiApp();
    // Runs in the event processing between the engine's start-up steps.
    int ticks = 0, ticksWithSplash = 0;
    // A zero-interval timer fires on each pass through the event loop, so it samples the top-level
    // widgets whenever start-up processes events.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         ++ticks;
                         for (QWidget* top : QApplication::topLevelWidgets())
                             if (auto* splash = qobject_cast<splashDialog*>(top))
                                 if (splash->isVisible() && splash->ui.label_version->text() == "version 0.5")
                                     ++ticksWithSplash;
                     });
    watch.start(0);
    halvidKinectProbe w = Open("empty");
    watch.stop();
    EXPECT_TRUE(w.openNI()->IsStarted());
    EXPECT_GT(ticksWithSplash, 0) << ticks << " ticks during start-up";
    // Running the pending deferred deletes makes a splash that was closed and scheduled with
    // deleteLater disappear before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<splashDialog*>(top), nullptr) << "closed and gone";
}

// The engine's cues come from the capture thread and play on the GUI thread, only while
// "Sounds" is checked.
TEST_F(ControlsTest, EngineCuesReachTheGuiThreadWhileSoundsIsChecked)
{
    halvidKinectProbe w = Open("course");
    ASSERT_TRUE(w.ui().actionSounds->isChecked());
    ASSERT_TRUE(WaitUntil([] { return cueLog::Get().Count("sound/newuser_startposedetection.wav") > 0; }));
    ASSERT_TRUE(WaitUntil([] { return cueLog::Get().Count("sound/calibration_succeeded.wav") > 0; }));
    // Record sets this flag if it is called from any thread other than the application's.
    EXPECT_FALSE(cueLog::Get().offGuiThread);
    // The cue paths here are relative, so they resolve against the working folder and its links.
    for (const std::string& file : cueLog::Get().files)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(file))) << file << " is shipped";

    // trigger toggles the checked action off.
    w.ui().actionSounds->trigger();
    ASSERT_FALSE(w.ui().actionSounds->isChecked());
    cueLog::Get() = cueLog();
    // A colour format is chosen that makes the capture write a file, so the capture is counted and
    // would cue its chime.
    w.ui().comboBox_color_exportFormat->setCurrentIndex(6);
    QTest::mouseClick(w.ui().pushButton_capture, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w.ui().spinBox_captureCount->value() == 1; }));
    // Extra event time lets a late completion cue arrive before the count is checked.
    RunEventsFor(200);
    EXPECT_EQ(cueLog::Get().Count(kDoneCue), 0);
}

// A capture whose file cannot be written (no room for the point cloud) completes, the controls
// come back, but it is not counted and no chime plays; the next whole capture is.
TEST_F(ControlsTest, ACaptureCountsWithItsChimeOnlyOnceEveryFileIsWritten)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(5);      // PNG
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(1); // BIN, 3.6 MB
    // WaitForFrames counts from the current frame number, so the capture starts only after three
    // fresh frames.
    ASSERT_TRUE(WaitForFrames(w, 3));
    // The counter records every ExportDone emission, including the capture that is not counted.
    signalCounter completions(w.openNI(), &hOpenNI::ExportDone);
    cueLog::Get() = cueLog();
    {
        // The limit is 1 << 20, that is 1,048,576 bytes: room for the PNG but not the point cloud.
        // It is lifted when this block ends, so the second capture runs unlimited.
        const fileSizeLimit roomForTheColourOnly(1 << 20);
        QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
        // The wait covers both the completion and the button's return, so the checks below see the
        // finished state.
        ASSERT_TRUE(
            WaitUntil([&] { return completions.count() == 1 && ui.pushButton_capture->isEnabled(); }));
    }
    RunEventsFor(200);
    EXPECT_EQ(ui.spinBox_captureCount->value(), 0);
    EXPECT_EQ(cueLog::Get().Count(kDoneCue), 0);
    EXPECT_TRUE(QFile::exists(ui.lineEdit_captureFolder->text() + "/color_0000.png"));
    // The point cloud for index 0000 was never written.
    EXPECT_FALSE(QFile::exists(ui.lineEdit_captureFolder->text() + "/pointCloud_0000.bin"));

    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() == 1; }));
    RunEventsFor(200);
    EXPECT_EQ(cueLog::Get().Count(kDoneCue), 1);
    // The second, whole capture writes index 0001 after the failed one's 0000.
    EXPECT_TRUE(QFile::exists(ui.lineEdit_captureFolder->text() + "/pointCloud_0001.bin"));
}

// The default player: QSound, silent where there is no audio device (as here, under Xvfb).
TEST_F(ControlsTest, CuesThroughQSoundFailSilentlyWithoutAudio)
{
    halvidKinectProbe w = Open("empty");
    // The recording player is replaced by QSound, so from here cues reach the player instead of
    // the log.
    CuePlayer() = PlayCueWithQSound;
    w.ui().spinBox_BVHstartDelay->setValue(3);
    testing::internal::CaptureStderr();
    emit w.ui().pushButton_captureBVH->released();
    // Delay 3 takes three ticks to start the take.
    for (int tick = 0; tick < 3; ++tick)
        w.StartCaptureBVH();
    RunEventsFor(500);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.ui().pushButton_captureBVH->text(), "STOP Capture BVH");
    EXPECT_EQ(err.find("PulseAudio"), std::string::npos) << err;
    EXPECT_EQ(err.find("QSound"), std::string::npos) << err;
    // The release stops the take before the test ends.
    emit w.ui().pushButton_captureBVH->released();
}
} // namespace
