// The main window over the virtual sensor in a real X server: first start, settings kept across
// a close and a second start, the start-up push into the engine, the version gates, archiving at
// start-up, live views and read-outs, and the orderly stop of every thread.
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVector>

#include "app/startupprobes.h"
#include "capturefolder.h" // stdoutCapture
#include "export/imageexporter.h"
#include "export/pointcloudexporter.h"
#include "formvalues.h"
#include "ledrecorderusb.h"
#include "pointcloud/pointcloudprocessor.h"
#include "signalcounter.h"
#include "skeleton/skeletonprocessor.h"
#include "streaming/tcpserver.h"
#include "windowfixture.h"

namespace
{

using Window = freshUser;

struct threadEntry
{
    int id;
    QString name;
};

// This process's threads (Qt names each QThread after its class, cut to 15 bytes).
QVector<threadEntry> Threads()
{
    QVector<threadEntry> threads;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            threads.append({task.toInt(), QString::fromUtf8(comm.readAll()).trimmed()});
    }
    return threads;
}

QStringList ThreadNames()
{
    QStringList names;
    for (const threadEntry& t : Threads())
        names << t.name;
    return names;
}

QSet<int> ThreadIds()
{
    QSet<int> ids;
    for (const threadEntry& t : Threads())
        ids.insert(t.id);
    return ids;
}

// TBB's workers take the name of the processor thread that started them and stay in TBB's pool,
// past the window that started them.
const QString PROCESSOR_THREAD = "pointCloudProce";
const QStringList ENGINE_THREADS = {"hOpenNI", PROCESSOR_THREAD, "imageExporter", "pointcloudExpor",
                                    "TCPserver"};

// The engine's own threads by id, those in earlier left out. The processor thread is the first
// of its name that is not in earlier: the TBB workers it starts come after it.
QSet<int> EngineThreads(const QSet<int>& earlier)
{
    QSet<int> ids;
    int processor = 0;
    for (const threadEntry& t : Threads())
    {
        if (earlier.contains(t.id))
            continue;
        if (t.name == PROCESSOR_THREAD)
            processor = processor == 0 ? t.id : std::min(processor, t.id);
        else if (ENGINE_THREADS.contains(t.name))
            ids.insert(t.id);
    }
    if (processor)
        ids.insert(processor);
    return ids;
}

bool AnyAlive(const QSet<int>& ids)
{
    for (int id : ids)
        if (QFile::exists("/proc/self/task/" + QString::number(id)))
            return true;
    return false;
}

// Counts the paints a widget receives.
class paintCounter : public QObject
{
  public:
    explicit paintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// The view's buffer-swap switch, reached through a pointer to the protected member.
struct bufferSwapAccess : QGLWidget
{
    static constexpr void (QGLWidget::*autoSwap)(bool) = &bufferSwapAccess::setAutoBufferSwap;
};

// What a GL view draws, read back from its back buffer right after a paint (before a swap
// leaves it undefined).
QImage RenderView(QGLWidget* view)
{
    (view->*bufferSwapAccess::autoSwap)(false);
    view->updateGL();
    QImage image = view->grabFrameBuffer();
    (view->*bufferSwapAccess::autoSwap)(true);
    return image;
}

// Share of pixels that differ from `background` by more than a little in some channel.
double ShareUnlike(const QImage& image, QRgb background)
{
    if (image.isNull())
        return 0;
    long unlike = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            unlike +=
                (std::abs(qRed(p) - qRed(background)) > 8 || std::abs(qGreen(p) - qGreen(background)) > 8 ||
                 std::abs(qBlue(p) - qBlue(background)) > 8)
                    ? 1
                    : 0;
        }
    return double(unlike) / (double(image.width()) * image.height());
}

TEST_F(Window, FirstStartShowsTheDefaultsAndTheFormsDocks)
{
    halvidKinect window;
    halvidKinectProbe probe(&window);
    Ui_Scanner& ui = probe.ui();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), "Halvid Kinect v0.50");
    ExpectValues(FormValues(ui), FirstRunValues(DefaultCaptureFolder()), "first start");
    EXPECT_TRUE(ui.spinBox_pointSize->isEnabled());
    EXPECT_FALSE(ui.doubleSpinBox_stretchFilter->isEnabled());
    EXPECT_EQ(ui.comboBox_drawingMode->currentText(), "Points");
    // The sliders follow their spin boxes once the values are pushed.
    EXPECT_EQ(ui.horizontalSlider_skeletonSmoothing->value(), 600);
    EXPECT_EQ(ui.horizontalSlider_maxDepth->value(), 10000);

    EXPECT_EQ(window.dockWidgetArea(ui.dockWidget_Capture), Qt::TopDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(ui.dockWidget_PointcloudSettings), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(ui.dockWidget_CPU), Qt::RightDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(ui.dockWidget_Color), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(ui.dockWidget_Depth), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window.corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
    // Colour and depth side by side: the colour dock left of the depth dock, level with it.
    EXPECT_LT(ui.dockWidget_Color->geometry().right(), ui.dockWidget_Depth->geometry().left());
    EXPECT_EQ(ui.dockWidget_Color->geometry().top(), ui.dockWidget_Depth->geometry().top());
    EXPECT_EQ(ui.dockWidget_CPU->width(), 110);
    EXPECT_EQ(ui.dockWidget_Capture->height(), 112);
    ASSERT_TRUE(WaitUntil([&] { return ui.actionCPU->isChecked(); })) << "the Window menu follows the docks";
    for (QAction* action : {ui.actionColor, ui.actionDepth, ui.actionCapture, ui.actionPointcloud_Settings})
        EXPECT_TRUE(action->isChecked()) << qPrintable(action->text());

    // OpenNI 1.5 saves calibrations to disk.
    EXPECT_FALSE(ui.checkBox_userCalibToDisk->isHidden());
    EXPECT_TRUE(ui.checkBox_userCalibToDisk->isEnabled());

    // The default capture folder now exists, and being empty it got no archive folder.
    EXPECT_TRUE(QDir(DefaultCaptureFolder()).exists());
    EXPECT_TRUE(QDir(DefaultCaptureFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Window, ClosingSavesTheSettingsAndTheNextStartRestoresLayoutAndValues)
{
    QRect geometry;
    {
        halvidKinect window;
        halvidKinectProbe probe(&window);
        Ui_Scanner& ui = probe.ui();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(30, 40, 1100, 760);
        window.addDockWidget(Qt::LeftDockWidgetArea, ui.dockWidget_CPU);
        ui.dockWidget_Depth->hide();
        ui.spinBox_pointSize->setValue(5);
        ui.comboBox_drawingMode->setCurrentIndex(1);
        ui.actionDark_Skin->setChecked(false);
        ProcessEventsFor(300);
        geometry = window.geometry();
        EXPECT_TRUE(window.close());
    }
    {
        QSettings settings("Halvid", "Kinect");
        EXPECT_EQ(settings.value("mainWindow/Point Size").toInt(), 6);
        EXPECT_EQ(settings.value("mainWindow/Drawing Mode").toInt(), 2);
        EXPECT_EQ(settings.value("mainWindow/Dark Skin").toInt(), 1);
    }

    halvidKinect window;
    halvidKinectProbe probe(&window);
    Ui_Scanner& ui = probe.ui();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.geometry().size(), geometry.size());
    EXPECT_EQ(window.dockWidgetArea(ui.dockWidget_CPU), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(ui.dockWidget_Depth->isHidden());
    EXPECT_FALSE(ui.dockWidget_Color->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return !ui.actionDepth->isChecked(); }));
    EXPECT_EQ(ui.spinBox_pointSize->value(), 5);
    EXPECT_FALSE(ui.spinBox_pointSize->isEnabled());
    EXPECT_TRUE(ui.doubleSpinBox_stretchFilter->isEnabled());
    EXPECT_FALSE(ui.actionDark_Skin->isChecked());
    EXPECT_EQ(ui.widget_pointCloud->drawingMode, 1);
}

TEST_F(Window, StartUpPushReachesTheEngineBeforeAnyControlIsTouched)
{
    Store({{"Max Continuous FPS", 11.0},
           {"Do PointCloud", 1},
           {"Extensions Enable Wrists", 2},
           {"Calculation Method", 1},
           {"Pointcloud Format", 4},
           {"Color Export Format", 4},
           {"Depth Export Format", 3},
           {"BVH Type", 3},
           {"Point Size", 4},
           {"Stretch Filter", 1.5},
           {"Min Depth", 1.5},
           {"Wrist Search Radius", 1.25},
           {"BVH Write Positions", 2},
           {"Reuse Calib Data", 2}});
    halvidKinect window;
    halvidKinectProbe probe(&window);
    Ui_Scanner& ui = probe.ui();
    hOpenNI* openNI = probe.openNI();
    ASSERT_NE(openNI, nullptr);
    ASSERT_TRUE(openNI->IsStarted());

    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_maxContinuousFPS->value(), 10.0);
    EXPECT_DOUBLE_EQ(openNI->colorExporter->maxContinuousFPS, 10.0);
    EXPECT_DOUBLE_EQ(openNI->depthExporter->maxContinuousFPS, 10.0);
    ASSERT_NE(openNI->cloudProcessor->Exporter(), nullptr);
    EXPECT_DOUBLE_EQ(openNI->cloudProcessor->Exporter()->maxContinuousFPS, 10.0);

    // Point cloud off with the wrist extension on: no wrists in the 3D view.
    pointCloud* view = ui.widget_pointCloud;
    EXPECT_FALSE(openNI->doPointCloud);
    EXPECT_TRUE(openNI->skeleton.doWrists);
    EXPECT_TRUE(openNI->tcpServer->doWrists);
    EXPECT_FALSE(view->showWrists);
    ui.checkBox_enablePointCloud->setChecked(true);
    EXPECT_TRUE(view->showWrists);
    ui.groupBox_Extensions_Wrists->setChecked(false);
    EXPECT_FALSE(view->showWrists);
    EXPECT_FALSE(openNI->skeleton.doWrists);

    EXPECT_EQ(openNI->cloudProcessor->calcMode, 0);
    EXPECT_EQ(openNI->cloudProcessor->Exporter()->format, CLOUD_OBJ);
    EXPECT_DOUBLE_EQ(openNI->cloudProcessor->stretchFilter, 0.5);
    EXPECT_DOUBLE_EQ(openNI->cloudProcessor->minDepth, 0.5);
    EXPECT_DOUBLE_EQ(openNI->cloudProcessor->maxDepth, 10.0);
    EXPECT_EQ(openNI->colorExportFormat, 3);
    EXPECT_EQ(openNI->depthExportFormat, 2);
    EXPECT_EQ(openNI->skeleton.bvhType, 2);
    EXPECT_FLOAT_EQ(openNI->skeleton.wristSearchRadius, 0.25f);
    EXPECT_TRUE(openNI->bvhWritePositions);
    EXPECT_EQ(openNI->updateMethod, 0);
    EXPECT_EQ(openNI->CaptureFolder(), DefaultCaptureFolder());
    EXPECT_FLOAT_EQ(view->pointSize, 3.0f);
    EXPECT_TRUE(view->autoRotate);
    EXPECT_FLOAT_EQ(view->autoRotSpeed, 0.04f);
    EXPECT_FLOAT_EQ(view->autoRotAmount, 5.0f);
    EXPECT_EQ(ui.horizontalSlider_minDepth->value(), 500);
    EXPECT_EQ(ui.widget_depth->depthNode, &openNI->depthGenerator);
    EXPECT_EQ(ui.widget_depth->userNode, &openNI->userGenerator);

    // A control changed after start-up reaches the engine through its slot.
    ui.doubleSpinBox_maxContinuousFPS->setValue(12.0);
    EXPECT_DOUBLE_EQ(openNI->colorExporter->maxContinuousFPS, 12.0);
    EXPECT_DOUBLE_EQ(openNI->cloudProcessor->Exporter()->maxContinuousFPS, 12.0);
    ui.horizontalSlider_maxDepth->setValue(4200);
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_maxDepth->value(), 4.2);
    EXPECT_DOUBLE_EQ(openNI->cloudProcessor->maxDepth, 4.2);

    // No motor on this machine: the tilt controls are off.
    EXPECT_FALSE(openNI->motorAvailable);
    EXPECT_FALSE(ui.verticalSlider_tilt->isEnabled());
    EXPECT_FALSE(ui.label_tilt->isEnabled());
    EXPECT_FALSE(ui.spinBox_tilt->isEnabled());
}

TEST_F(Window, OpenNIBelow11Build41HidesCalibrationsOnDisk)
{
    struct gateCase
    {
        openNIVersionNumber version;
        bool supported;
    };
    const gateCase cases[] = {
        {{1, 1, 0, 40}, false}, {{1, 1, 0, 41}, true}, {{1, 2, 0, 0}, true},  {{1, 0, 0, 99}, false},
        {{0, 9, 0, 99}, false}, {{1, 5, 4, 0}, true},  {{2, 1, 0, 0}, false}, {{1, 1, 2, 12}, false},
    };
    for (const gateCase& c : cases)
        EXPECT_EQ(CalibrationToDiskSupported(c.version), c.supported)
            << c.version.major << "." << c.version.minor << " build " << c.version.build;

    Store({{"SaveLoad Calib Data", 2}});
    static openNIVersionNumber fed;
    StartupProbes().openNIVersion = [](const openNIVersionNumber&) { return fed; };
    for (int build : {40, 41})
    {
        fed = {1, 1, 0, build};
        stdoutCapture console;
        halvidKinect window;
        const std::string text = console.Text();
        halvidKinectProbe probe(&window);
        QCheckBox* toDisk = probe.ui().checkBox_userCalibToDisk;
        const bool shown = build == 41;
        EXPECT_EQ(!toDisk->isHidden(), shown) << build;
        EXPECT_EQ(toDisk->isEnabled(), shown) << build;
        EXPECT_TRUE(toDisk->isChecked()) << "the loaded state stays";
        const bool warned =
            text.find("\nWarning:\tOpenNI build is too low\n\t\tSaving/loading of User "
                      "Calibrations to/from disk is not possible\n\t\tYou may want to consider "
                      "upgrading\n") != std::string::npos;
        EXPECT_EQ(warned, !shown) << text;
    }
    StartupProbes().openNIVersion = nullptr;
}

// With a motor the tilt controls stay enabled and the read-out moves half-way to the tilt sent
// on every refresh, truncated toward zero, until it rests one short of it.
TEST_F(Window, TiltReadOutMovesHalfWayToTheMotorsTiltEachRefresh)
{
    ledRecorderUsb motor;
    StartupProbes().motorLayer = &motor;
    {
        halvidKinect window;
        halvidKinectProbe probe(&window);
        Ui_Scanner& ui = probe.ui();
        ASSERT_TRUE(probe.openNI()->motorAvailable);
        EXPECT_TRUE(ui.verticalSlider_tilt->isEnabled());
        EXPECT_TRUE(ui.spinBox_tilt->isEnabled());
        ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_tilt->value() == 0; }));

        struct tiltCase
        {
            int tilt;
            std::vector<int> shown; // every value the read-out takes, in order
        };
        const tiltCase cases[] = {
            {10, {5, 7, 8, 9}},
            {-10, {0, -5, -7, -8, -9}},
            {-9, {}}, // already there
            {27, {9, 18, 22, 24, 25, 26}},
        };
        for (const tiltCase& c : cases)
        {
            std::vector<int> shown;
            QMetaObject::Connection watch =
                QObject::connect(ui.spinBox_tilt, QOverload<int>::of(&QSpinBox::valueChanged),
                                 [&](int v) { shown.push_back(v); });
            ui.verticalSlider_tilt->setValue(c.tilt);
            EXPECT_EQ(probe.openNI()->motor.Tilt(), c.tilt);
            const int rest = c.shown.empty() ? ui.spinBox_tilt->value() : c.shown.back();
            EXPECT_TRUE(WaitUntil([&] { return ui.spinBox_tilt->value() == rest; }));
            ProcessEventsFor(200); // five more refreshes: the read-out stays put
            QObject::disconnect(watch);
            EXPECT_EQ(shown, c.shown) << "tilt " << c.tilt;
        }
    }
    StartupProbes().motorLayer = nullptr;
}

// What the program writes moves into the dated folder; the user's files and links stay where
// they are, and so do names that only look like the program's. Files under a take's name that
// are no take are kept aside and archived; the temporary files of writes a kill cut short go.
TEST_F(Window, StartUpMovesTheProgramsFilesIntoADatedArchiveFolderAndNothingElse)
{
    const QStringList programs = {"color_0001.tga",
                                  "color_0002.jpg",
                                  "color_10000.tiff",
                                  "depth_grey_0001.exr",
                                  "depth_rgbxyz_0001.tif",
                                  "pointCloud_0001.bin",
                                  "pointCloud_points_0002.obj",
                                  "pointCloud_quads_0003.ply",
                                  "pointCloud_points_0004.off",
                                  "particleShape1.0200.pdc",
                                  "capture_0000.bvh"};
    const QStringList notTakes = {"capturing.bvh", "capturing_0000.bvh"};
    const QStringList leftByAKill = {"color_0001.tga.part", "pointCloud_0001.bin.part1"};
    const QStringList users = {"thesis.doc",
                               "notes.txt",
                               "cloud_0001.bin",
                               "color_12.png",
                               "Color_0001.tga",
                               "color_0001.jpeg",
                               "mycolor_0001.tga",
                               "notes.txt.part",
                               "pointCloud_0001.bin.partial",
                               "capture_0000.bvh.bak",
                               "depth_grey_0001.tiff",
                               "capturing.bvh~"};
    const QString captures = home.path() + "/captures";
    ASSERT_TRUE(QDir().mkpath(captures + "/earlier"));
    for (const QString& name : programs + notTakes + leftByAKill + users + QStringList{"earlier/old.bin"})
    {
        QFile file(captures + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    // Links stay, whatever they are called, and keep pointing at what they did.
    ASSERT_TRUE(QFile::link(captures + "/notes.txt", captures + "/notes-link.txt"));
    ASSERT_TRUE(QFile::link(captures + "/thesis.doc", captures + "/color_0009.png"));
    Store({{"Capture Folder", captures}});
    stdoutCapture console;
    halvidKinect window;
    const std::string text = console.Text();

    QDir dir(captures);
    QStringList stayed = users + QStringList{"color_0009.png", "notes-link.txt"};
    stayed.sort();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::System, QDir::Name), stayed);
    QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 2) << qPrintable(folders.join(", "));
    folders.removeAll("earlier");
    const QString archive = folders.value(0);
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\(\\S+\\)  \\d\\d\\.\\d\\d\\.\\d\\d$")
                    .match(archive)
                    .hasMatch())
        << qPrintable(archive);
    QStringList moved = programs + QStringList{"capturing_0000.bvh.damaged", "capturing_0001.bvh.damaged"};
    moved.sort();
    EXPECT_EQ(QDir(captures + "/" + archive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              moved);
    EXPECT_TRUE(QFile::exists(captures + "/earlier/old.bin"));
    EXPECT_EQ(QFileInfo(captures + "/notes-link.txt").symLinkTarget(), captures + "/notes.txt");
    EXPECT_TRUE(QFileInfo(captures + "/notes-link.txt").exists()) << "the link still leads to its file";
    const std::string line =
        "Moving file: " +
        (captures + "/color_0001.tga\tto: " + captures + "/" + archive + "/color_0001.tga\n").toStdString();
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("notes.txt"), std::string::npos) << text;
    for (const QString& left : leftByAKill)
        EXPECT_NE(text.find("Removed the file an earlier run left unfinished: " +
                            (captures + "/" + left).toStdString()),
                  std::string::npos)
            << text;
    // Kept aside as it was, never truncated.
    QFile kept(captures + "/" + archive + "/capturing_0001.bvh.damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "capturing.bvh");
}

// Shows the window as a user sees it, waits for frames and presses "Capture Frame" once; fails
// unless that capture completes, counted when its files are written and not counted otherwise.
::testing::AssertionResult ShowAndCaptureOnce(halvidKinect& window, bool written = true)
{
    halvidKinectProbe probe(&window);
    Ui_Scanner& ui = probe.ui();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return ::testing::AssertionFailure() << "the window is not shown";
    if (!probe.openNI()->IsStarted() || !WaitFor([&] { return probe.openNI()->depthFrameCount >= 3; }, 60000))
        return ::testing::AssertionFailure() << "no frames: the sensor is not updated";
    const int count = ui.spinBox_captureCount->value();
    signalCounter completions(probe.openNI(), &hOpenNI::ExportDone);
    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    if (!WaitFor([&] { return completions.count() == 1; }, 60000))
        return ::testing::AssertionFailure() << "the capture never completes";
    // The completion enables the button and counts in one step.
    if (!WaitFor([&] { return ui.pushButton_capture->isEnabled(); }, 60000))
        return ::testing::AssertionFailure() << "the capture button stays disabled";
    if (ui.spinBox_captureCount->value() != count + (written ? 1 : 0))
        return ::testing::AssertionFailure()
               << "the capture count went from " << count << " to " << ui.spinBox_captureCount->value();
    return ::testing::AssertionSuccess();
}

// Stored indices that no list has: the window starts on the defaults, saying so per key; the
// engine updates the sensor, and a capture writes a picture of the room and completes.
TEST_F(Window, StoredIndicesOutsideTheirListsStartOnTheDefaultsAndTheCaptureCompletes)
{
    const QString captures = home.path() + "/captures";
    Store({{"Update Method", 11},
           {"Pointcloud Format", 51},
           {"Color Export Format", 101},
           {"Depth Export Format", -2},
           {"Capture Folder", captures}});
    stdoutCapture console;
    {
        halvidKinect window;
        halvidKinectProbe probe(&window);
        Ui_Scanner& ui = probe.ui();
        hOpenNI* openNI = probe.openNI();
        ASSERT_TRUE(openNI->IsStarted());
        EXPECT_EQ(openNI->updateMethod, 0);
        EXPECT_EQ(openNI->colorExportFormat, 9);
        EXPECT_EQ(openNI->depthExportFormat, 0);
        EXPECT_EQ(openNI->cloudProcessor->Exporter()->format, CLOUD_BIN_COMPRESSED);
        for (QComboBox* box : {ui.comboBox_updateMethod, ui.comboBox_pointCloud_exportFormat,
                               ui.comboBox_color_exportFormat, ui.comboBox_depth_exportFormat})
            EXPECT_FALSE(box->currentText().isEmpty()) << qPrintable(box->objectName());
        ASSERT_TRUE(ShowAndCaptureOnce(window));
    }
    const std::string text = console.Text();
    for (const char* key :
         {"Update Method", "Pointcloud Format", "Color Export Format", "Depth Export Format"})
    {
        const std::string line = std::string("Stored \"") + key + "\" index ";
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << key << "\n" << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << key << " said twice";
    }
    EXPECT_EQ(QDir(captures).entryList(QDir::Files, QDir::Name),
              QStringList({"color_0000.tga", "pointCloud_0000.bin"}));
    // The picture shows the room, not a black frame.
    FIBITMAP* picture = FreeImage_Load(FIF_TARGA, qPrintable(captures + "/color_0000.tga"));
    ASSERT_NE(picture, nullptr);
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(picture);
    long lit = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(rgb); ++y)
    {
        const BYTE* line = FreeImage_GetScanLine(rgb, int(y));
        for (unsigned x = 0; x < FreeImage_GetWidth(rgb); ++x)
            lit += (line[3 * x] | line[3 * x + 1] | line[3 * x + 2]) > 16 ? 1 : 0;
    }
    EXPECT_GT(lit, 640 * 480 / 2);
    FreeImage_Unload(rgb);
    FreeImage_Unload(picture);
}

// A capture folder no capture can use is said once, at start-up; the capture itself then
// reports its own failure and completes.
TEST_F(Window, UnusableCaptureFolderIsSaidOnceAtStartUp)
{
    const QString blocked = home.path() + "/captures";
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Store({{"Capture Folder", blocked}, {"Color Export Format", 7}, {"Pointcloud Format", 1}});
    stdoutCapture console;
    {
        halvidKinect window;
        // Neither file is written: the capture completes uncounted.
        ASSERT_TRUE(ShowAndCaptureOnce(window, false));
    }
    const std::string text = console.Text();
    const std::string line =
        "Capture folder \"" + blocked.toStdString() + "\" cannot be created: a file is in its place\n";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said again at the capture\n" << text;
    EXPECT_LT(at, text.find("User Calibration file:")) << "said at start-up";
    EXPECT_NE(text.find("Error saving FreeImage bitmap! " + blocked.toStdString() + "/color_0000.png ("),
              std::string::npos)
        << text;
}

// A folder typed into the capture folder field: "~" at its start is the home folder, as in a
// shell, and a relative one lies in the documents folder, never in the working folder. Each
// folder the captures move to, and one that Archive Files empties, numbers its captures past its
// own files, whatever the folder before had counted.
TEST_F(Window, TypedCaptureFoldersAreTheHomeAndDocumentsFoldersAndNumberedByTheirOwnFiles)
{
    struct workingFolder
    {
        const QString before = QDir::currentPath();
        ~workingFolder() { QDir::setCurrent(before); }
    } restore;
    const QString working = home.path() + "/working";
    ASSERT_TRUE(QDir().mkpath(working) && QDir::setCurrent(working));
    const QString typed = DocumentsFolder() + "/sub/caps";
    ASSERT_TRUE(QDir().mkpath(typed));
    {
        QFile earlier(typed + "/color_0004.png");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    }
    Store({{"Capture Folder", home.path() + "/captures"}});
    halvidKinect window;
    Ui_Scanner& ui = halvidKinectProbe(&window).ui();
    const auto typeFolder = [&](const QString& text)
    {
        ui.lineEdit_captureFolder->clear();
        QTest::keyClicks(ui.lineEdit_captureFolder, text);
    };
    const auto files = [](const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); };
    for (int capture = 0; capture < 3; ++capture)
        ASSERT_TRUE(ShowAndCaptureOnce(window));
    ASSERT_EQ(files(home.path() + "/captures").size(), 6);

    typeFolder("~/caps");
    ASSERT_TRUE(ShowAndCaptureOnce(window));
    EXPECT_EQ(files(home.path() + "/caps"), QStringList({"color_0000.tga", "pointCloud_0000.bin"}));

    typeFolder("sub/caps");
    ASSERT_TRUE(ShowAndCaptureOnce(window));
    EXPECT_EQ(files(typed), QStringList({"color_0004.png", "color_0005.tga", "pointCloud_0005.bin"}));
    EXPECT_EQ(QDir(working).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "nothing made in the working folder";

    QTest::mouseClick(ui.pushButton_archiveFiles, Qt::LeftButton);
    ASSERT_EQ(files(typed), QStringList()) << "archived";
    ASSERT_TRUE(ShowAndCaptureOnce(window));
    EXPECT_EQ(files(typed), QStringList({"color_0000.tga", "pointCloud_0000.bin"}));
}

TEST_F(Window, RunsOnTheVirtualSensorAndStopsEveryThreadWhenDestroyed)
{
    // Earlier tests of this process leave TBB's pool and nothing else of the engine.
    for (const threadEntry& t : Threads())
        EXPECT_TRUE(t.name == PROCESSOR_THREAD || !ENGINE_THREADS.contains(t.name)) << qPrintable(t.name);
    const QSet<int> earlier = ThreadIds();
    auto* window = new halvidKinect;
    halvidKinectProbe probe(window);
    Ui_Scanner& ui = probe.ui();
    hOpenNI* openNI = probe.openNI();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(openNI->IsStarted());
    const QSet<int> engineThreads = EngineThreads(earlier);
    EXPECT_EQ(engineThreads.size(), 6) << qPrintable(ThreadNames().join(", "));

    ASSERT_TRUE(WaitFor([&] { return openNI->depthFrameCount >= 30; }, 180000)) << "frames flow";
    // The read-out settles on the views' paint rate (it moves 5 % of the way every 40 ms).
    ProcessEventsFor(3000);
    paintCounter cloudPaints(ui.widget_pointCloud), colorPaints(ui.widget_color),
        depthPaints(ui.widget_depth);
    QElapsedTimer clock;
    clock.start();
    // Four seconds, and on until every view has painted twice however slow its paints are.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return clock.elapsed() >= 4000 && cloudPaints.paints >= 2 && colorPaints.paints >= 2 &&
                   depthPaints.paints >= 2;
        },
        300000))
        << "paints: 3D view " << cloudPaints.paints << ", colour " << colorPaints.paints << ", depth "
        << depthPaints.paints;
    const double seconds = clock.elapsed() / 1000.0;
    const double cloudRate = cloudPaints.paints / seconds;
    const double shown = ui.doubleSpinBox_FPS_pointCloud->value();
    printf("paints per second: 3D view %.1f, colour %.1f, depth %.1f; read-out %.2f\n", cloudRate,
           colorPaints.paints / seconds, depthPaints.paints / seconds, shown);
    EXPECT_GT(cloudPaints.paints, 0);
    EXPECT_GT(colorPaints.paints, 0);
    EXPECT_GT(depthPaints.paints, 0);
    EXPECT_NEAR(shown, probe.SmoothedFPS(), 0.006);
    // Each paint's rate is 1 / the time since the one before: its mean is at least the count's rate.
    EXPECT_GE(shown, cloudRate * 0.6 - 1.0);
    EXPECT_LE(shown, cloudRate * 2.5 + 2.0);
    const QString style = ui.doubleSpinBox_FPS_pointCloud->styleSheet();
    if (probe.SmoothedFPS() < 25)
        EXPECT_EQ(style, "background-color: rgb(255, 0, 0);\n");
    else if (probe.SmoothedFPS() >= 30)
        EXPECT_EQ(style, "");
    else
        EXPECT_TRUE(style.startsWith("background-color: rgb(")) << qPrintable(style);

    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_CPU->value() > 0; })) << "the CPU read-out shows a value";
    EXPECT_LE(ui.spinBox_CPU->value(), 100);
    EXPECT_EQ(ui.spinBox_CPU->suffix(), "%");

    // What the views draw: the colour and depth images fill their rectangles; the 3D view shows
    // points over its background.
    const QImage colour = RenderView(ui.widget_color);
    const QImage depth = RenderView(ui.widget_depth);
    // A paint that meets the processor rewriting its arrays draws nothing, by design: the 3D view
    // is read back until a paint finds them whole (a slow machine meets more rewrites).
    QImage cloud;
    WaitFor(
        [&]
        {
            cloud = RenderView(ui.widget_pointCloud);
            return !cloud.isNull() && ShareUnlike(cloud, cloud.pixel(0, 0)) > 0.02;
        },
        60000);
    colour.save(DC_BINARY_DIR "/ui_app_window_color.png");
    depth.save(DC_BINARY_DIR "/ui_app_window_depth.png");
    cloud.save(DC_BINARY_DIR "/ui_app_window_pointcloud.png");
    window->screen()->grabWindow(window->winId()).save(DC_BINARY_DIR "/ui_app_window.png");
    EXPECT_GT(ShareUnlike(colour, qRgb(0, 0, 0)), 0.3);
    EXPECT_GT(ShareUnlike(depth, qRgb(0, 0, 0)), 0.1);
    ASSERT_FALSE(cloud.isNull());
    EXPECT_GT(ShareUnlike(cloud, cloud.pixel(0, 0)), 0.02);

    window->close();
    delete window;
    EXPECT_FALSE(AnyAlive(engineThreads)) << qPrintable(ThreadNames().join(", "));
}

// Below OpenGL 1.5 the window says so in a message box and the process ends with code 0
// before the settings are read (the capture folder they name is never made).
TEST_F(Window, OpenGLBelow15ShowsTheMessageAndExitsBeforeTheSettings)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it finds the parent's folder here.
    if (!getenv("DC_TEST_UNMADE_FOLDER"))
        setenv("DC_TEST_UNMADE_FOLDER", qPrintable(home.path() + "/never_made"), 1);
    const QString unmade = getenv("DC_TEST_UNMADE_FOLDER");
    EXPECT_EXIT(
        {
            dup2(2, 1); // the console line too
            Store({{"Capture Folder", unmade}});
            StartupProbes().openGLVersion = [] { return 1.4; };
            QTimer boxCloser;
            QObject::connect(&boxCloser, &QTimer::timeout,
                             []
                             {
                                 if (auto* box =
                                         qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                                 {
                                     fprintf(stderr, "box: %s\n", qPrintable(box->text()));
                                     box->accept();
                                 }
                             });
            boxCloser.start(50);
            new halvidKinect;
            fprintf(stderr, "the constructor returned\n");
            _exit(3);
        },
        ::testing::ExitedWithCode(0),
        "OpenGL version supported up to:\t1\\.4\n.*box: OpenGL 1\\.5 not supported by hardware!\n\nPlease "
        "try "
        "upgrading your graphics card and/or drivers\n");
    EXPECT_FALSE(QDir(unmade).exists());
}

} // namespace
