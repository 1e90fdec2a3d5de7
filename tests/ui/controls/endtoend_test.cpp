// End to end on the virtual sensor, through the window's buttons: single and continuous captures
// into the capture folder, a BVH take of the tracked visitor, archiving, and the BVH button
// following the tracking.
#include <QImage>
#include <QRegularExpression>
#include <QTextStream>

#include "controlswindow.h"

namespace
{
// The capture count once it has stopped changing for a whole pause.
int SettledCount(QSpinBox* counter, int pauseMs = 1000)
{
    int settled = -1;
    for (int round = 0; round < 30 && settled != counter->value(); ++round)
    {
        settled = counter->value();
        RunEventsFor(pauseMs);
    }
    return settled;
}

TEST_F(ControlsTest, CaptureFrameWritesTheChosenFilesCountsOneAndChimes)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(6);      // PNG fastest compression
    ui.comboBox_depth_exportFormat->setCurrentIndex(1);      // EXR greyscale
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(2); // BIN compressed
    ASSERT_TRUE(WaitForFrames(w, 3));

    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    EXPECT_FALSE(ui.pushButton_capture->isEnabled());
    EXPECT_FALSE(ui.comboBox_color_exportFormat->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() == 1; }));
    EXPECT_EQ(SettledCount(ui.spinBox_captureCount, 500), 1);
    EXPECT_TRUE(ui.pushButton_capture->isEnabled());
    EXPECT_TRUE(ui.comboBox_drawingMode->isEnabled());
    EXPECT_EQ(cueLog::Get().Count("sound/export_done.wav"), 1);

    EXPECT_EQ(CaptureFiles(), QStringList({"color_0000.png", "depth_grey_0000.exr", "pointCloud_0000.bin"}));
    const QImage colour(captures.path() + "/color_0000.png");
    EXPECT_EQ(colour.size(), QSize(640, 480));
    QFile bin(captures.path() + "/pointCloud_0000.bin");
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    EXPECT_EQ(bin.read(39), QByteArray("Halvid Kinect DepthProbe BIN file v0.15"));
}

TEST_F(ControlsTest, ContinuousCaptureWritesUntilStoppedWithoutACuePerFile)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(6);
    ui.comboBox_depth_exportFormat->setCurrentIndex(0);
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(0);
    ASSERT_TRUE(WaitForFrames(w, 3));

    QPushButton* button = ui.pushButton_captureContinous;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(button->text(), "STOP Continuous Capture");
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() >= 3; }));
    EXPECT_EQ(cueLog::Get().Count("sound/export_done.wav"), 0) << "no cue per file";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Start Continuous Capture");
    // A capture under way when stopped still completes; then the engine is idle.
    ASSERT_TRUE(WaitUntil([&] { return !w.openNI()->capturing.load(); }));
    const int captured = SettledCount(ui.spinBox_captureCount, 500);
    EXPECT_GE(captured, 3);

    // One colour file per completed capture, numbered from 0000.
    const QStringList files = CaptureFiles();
    EXPECT_EQ(files.size(), captured);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i], QString("color_%1.png").arg(i, 4, 10, QChar('0')));
    // Only completions that reach the window after the stop chime (one queued, one in flight).
    EXPECT_LE(cueLog::Get().Count("sound/export_done.wav"), 2);
    EXPECT_TRUE(ui.pushButton_capture->isEnabled());
}

TEST_F(ControlsTest, ABvhTakeFromTheButtonWritesTheChosenPreset)
{
    halvidKinectProbe w = Open("course");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_BVHtype->setCurrentIndex(1); // Biped (3DMax)
    ui.spinBox_BVHstartDelay->setValue(0);
    QPushButton* button = ui.pushButton_captureBVH;
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); })) << "the visitor was not tracked";

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Delay 0 secs");
    ASSERT_TRUE(WaitUntil([&] { return button->text() == "STOP Capture BVH"; }));
    EXPECT_EQ(cueLog::Get().Count("sound/bvh_start.wav"), 1);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(captures.path() + "/capturing.bvh"); }));
    ASSERT_TRUE(WaitForFrames(w, 10));
    // The visitor walks off after the wave, which disables the button: the stop comes as its
    // signal would.
    emit button->released();
    EXPECT_EQ(button->text(), "Start Capture BVH");

    EXPECT_EQ(CaptureFiles(), QStringList({"capture_0000.bvh"}));
    const QStringList lines = ReadLines(captures.path() + "/capture_0000.bvh");
    ASSERT_GT(lines.size(), 114);
    EXPECT_EQ(lines[0], "HIERARCHY");
    EXPECT_EQ(lines[1], "ROOT Hips");
    EXPECT_TRUE(lines.contains("  JOINT LeftHip"));
    EXPECT_TRUE(lines.contains("    JOINT LeftKnee"));
    EXPECT_TRUE(lines.contains("    CHANNELS 3 Zrotation Xrotation Yrotation")) << "positions off";
    EXPECT_EQ(lines[111], "MOTION");
    ASSERT_TRUE(lines[112].startsWith("Frames:\t"));
    const int frames = lines[112].mid(8).toInt();
    EXPECT_GE(frames, 1);
    // The motion lines, and a last empty piece after the final line end.
    EXPECT_EQ(lines.size(), 114 + frames + 1);
}

TEST_F(ControlsTest, ArchiveFilesMovesTheCapturesIntoADatedFolder)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(9);
    ui.comboBox_depth_exportFormat->setCurrentIndex(0);
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(1);
    ASSERT_TRUE(WaitForFrames(w, 3));
    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() == 1; }));
    const QStringList written = CaptureFiles();
    ASSERT_EQ(written, QStringList({"color_0000.tga", "pointCloud_0000.bin"}));

    QTest::mouseClick(ui.pushButton_archiveFiles, Qt::LeftButton);
    EXPECT_TRUE(CaptureFiles().isEmpty());
    const QStringList folders = QDir(captures.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\(\\S+\\)  \\d\\d\\.\\d\\d\\.\\d\\d$")
                    .match(folders[0])
                    .hasMatch())
        << folders[0].toStdString();
    EXPECT_EQ(QDir(captures.path() + "/" + folders[0]).entryList(QDir::Files, QDir::Name), written);
}

// The empty room never enables it (the countdown test); here the visitor is tracked, leaves and
// is lost, and the button follows each change within a refresh. The scene holds at each change
// until the window has shown it, however slowly the window refreshes.
TEST_F(ControlsTest, TheBvhButtonIsEnabledExactlyWhileAUserIsTracked)
{
    halvidKinectProbe w = Open("loop");
    QPushButton* button = w.ui().pushButton_captureBVH;
    hOpenNI* engine = w.openNI();
    sceneHold hold(*engine);
    ASSERT_TRUE(hold.WaitHeld([engine] { return engine->IsAnyUserTracked(); })) << "never tracked";
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }));
    ASSERT_TRUE(hold.WaitHeld([engine] { return !engine->IsAnyUserTracked(); }));
    ASSERT_TRUE(WaitUntil([&] { return !button->isEnabled(); }));
    ASSERT_TRUE(hold.WaitHeld([engine] { return engine->IsAnyUserTracked(); })) << "the visitor comes back";
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }));
    hold.Release();
}
} // namespace
