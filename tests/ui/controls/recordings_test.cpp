// Nothing a user records is lost or replaced, through the window over the virtual sensor: a take
// still recording when the program is asked to end is finished first, a countdown at quit records
// nothing, the archive button leaves a take being written and the user's files, and captures
// into a folder of earlier captures (typed in or browsed to, single, continuous and BVH) go on
// past them, a second archive within one second moves its captures too, a take left for later is
// said once, and a quit (a signal during the start-up pass, a window closed while the finisher
// works) never waits for left takes.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QThread>

#include "app/capturearchive.h"
#include "quit/quitsignals.h"
#include "quitways.h"
#include "capturefolder.h" // stdoutCapture
#include "controlswindow.h"
#include "core/skeletondata.h"
#include "filesizelimit.h"
#include "formats/regularfiles.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhrecorder.h"

namespace
{
// The take's frame count when the file is whole (header, the count it says, that many motion
// lines), else -1.
int WholeTakeFrames(const QString& path)
{
    const QStringList lines = ReadLines(path);
    if (lines.size() < 115 || lines[0] != "HIERARCHY" || lines[111] != "MOTION" ||
        !lines[112].startsWith("Frames:\t"))
        return -1;
    const int frames = lines[112].mid(8).toInt();
    // The motion lines, and a last empty piece after the final line end.
    return lines.size() == 114 + frames + 1 && lines.last().isEmpty() ? frames : -1;
}

void WriteFiles(const QString& folder, const QStringList& names)
{
    for (const QString& name : names)
    {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
}

// Every file still holds what WriteFiles put there.
void ExpectUnchanged(const QString& folder, const QStringList& names)
{
    for (const QString& name : names)
    {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == name.toUtf8()) << qPrintable(name);
    }
}

// The console's lines that hold part, in order.
std::vector<std::string> LinesWith(const std::string& console, const std::string& part)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < console.size(); at = end + 1)
    {
        end = std::min(console.find('\n', at), console.size());
        if (console.find(part, at) < end)
            lines.push_back(console.substr(at, end - at));
    }
    return lines;
}

// The call made with every new file put back (to none) once every thread that could make it is
// gone.
struct newFileCallRestored
{
    ~newFileCallRestored()
    {
        formats::BeforeNewFileLock() = [] {};
    }
};

class RecordingsTest : public ControlsTest
{
  protected:
    // A take from the button (no delay) that has written a few frames into folder.
    void StartTake(halvidKinectProbe& w, const QString& folder)
    {
        QPushButton* button = w.ui().pushButton_captureBVH;
        w.ui().spinBox_BVHstartDelay->setValue(0);
        ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); })) << "the visitor was not tracked";
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return button->text() == "STOP Capture BVH"; }));
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(folder + "/capturing.bvh"); }));
        ASSERT_TRUE(WaitForFrames(w, 10));
    }

    // The stop as the button's signal would bring it (the button may be off for a moment).
    static void StopTake(halvidKinectProbe& w) { emit w.ui().pushButton_captureBVH->released(); }
};

class QuitDuringATake : public RecordingsTest, public ::testing::WithParamInterface<quitCase>
{
};

TEST_P(QuitDuringATake, FinishesTheTakeAsTheStopButtonDoesBeforeTheEngineStops)
{
    halvidKinectProbe w = Open("course");
    StartTake(w, captures.path());
    if (HasFatalFailure())
        return;
    quitSignalsRestored restored;
    switch (GetParam().way)
    {
    case quitWay::closeButton:
        window->close();
        break;
    case quitWay::fileExit:
        w.ui().actionExit->trigger();
        break;
    case quitWay::terminate:
    case quitWay::interrupt:
        HoldQuitSignals();
        CloseWindowOnQuitSignals(window);
        ::kill(::getpid(), SignalOf(GetParam().way));
        break;
    }
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    // The engine still runs: the window is closed, not yet destroyed.
    EXPECT_TRUE(w.openNI()->isRunning());
    EXPECT_FALSE(w.openNI()->recordingBVH.load());
    EXPECT_EQ(CaptureFiles(), QStringList{"capture_0000.bvh"});
    EXPECT_GT(WholeTakeFrames(captures.path() + "/capture_0000.bvh"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringATake, ::testing::ValuesIn(kQuitWays),
                         [](const ::testing::TestParamInfo<quitCase>& info) { return info.param.name; });

TEST_F(RecordingsTest, ACountdownRunningAtQuitRecordsNothing)
{
    halvidKinectProbe w = Open("course");
    QPushButton* button = w.ui().pushButton_captureBVH;
    w.ui().spinBox_BVHstartDelay->setValue(2);
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); })) << "the visitor was not tracked";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(button->text(), "Delay 2 secs");

    stdoutCapture out;
    window->close();
    const std::string text = out.Text();
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    EXPECT_FALSE(w.bvhCountdownTimer()->isActive());
    // Longer than the countdown would have taken: the take never starts.
    RunEventsFor(3000);
    EXPECT_FALSE(w.openNI()->recordingBVH.load());
    EXPECT_TRUE(CaptureFiles().isEmpty());
}

// Pressed while a take records: the take's temporary file, a write in progress and the user's
// own file stay; the capture made before moves; the take then finishes whole.
TEST_F(RecordingsTest, ArchivingDuringATakeLeavesWhatIsBeingWrittenAndTheUsersFiles)
{
    halvidKinectProbe w = Open("course");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(9); // TGA RLE
    ui.comboBox_depth_exportFormat->setCurrentIndex(0);
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(0);
    ASSERT_TRUE(WaitForFrames(w, 3));
    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() == 1; }));
    // A point cloud being written has only its temporary name so far.
    WriteFiles(captures.path(), {"notes.txt", "pointCloud_0003.bin.part"});
    StartTake(w, captures.path());
    if (HasFatalFailure())
        return;

    QTest::mouseClick(ui.pushButton_archiveFiles, Qt::LeftButton);
    EXPECT_EQ(CaptureFiles(), QStringList({"capturing.bvh", "notes.txt", "pointCloud_0003.bin.part"}));
    const QStringList folders = QDir(captures.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(QDir(captures.path() + "/" + folders[0]).entryList(QDir::Files), QStringList{"color_0000.tga"});

    ASSERT_TRUE(WaitForFrames(w, 10));
    testing::internal::CaptureStdout();
    StopTake(w);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(CaptureFiles(), QStringList({"capture_0000.bvh", "notes.txt", "pointCloud_0003.bin.part"}));
    EXPECT_GT(WholeTakeFrames(captures.path() + "/capture_0000.bvh"), 0);
    ExpectUnchanged(captures.path(), {"notes.txt", "pointCloud_0003.bin.part"});
}

// The archive folders are named for one second while it lives, however long the test takes.
struct archiveClockHeld
{
    archiveClockHeld() : previous(ArchiveClock())
    {
        ArchiveClock() = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    }
    ~archiveClockHeld() { ArchiveClock() = previous; }
    archiveClock previous;
};

// Pressed twice within one second: the second press moves its captures into that second's
// folder beside the first ones.
TEST_F(RecordingsTest, ArchivingTwiceWithinOneSecondMovesBothTimes)
{
    archiveClockHeld clock;
    halvidKinectProbe w = Open("empty");
    const QStringList first = {"color_0000.tga", "pointCloud_0000.bin"};
    const QStringList second = {"color_0001.tga", "pointCloud_0001.bin"};
    WriteFiles(captures.path(), first);
    QTest::mouseClick(w.ui().pushButton_archiveFiles, Qt::LeftButton);
    ASSERT_TRUE(CaptureFiles().isEmpty());
    WriteFiles(captures.path(), second);

    stdoutCapture out;
    QTest::mouseClick(w.ui().pushButton_archiveFiles, Qt::LeftButton);
    const std::string text = out.Text();
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    EXPECT_TRUE(CaptureFiles().isEmpty());
    const QStringList folders = QDir(captures.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << qPrintable(folders.join(", "));
    const QString archive = captures.path() + "/" + folders[0];
    QStringList all = first + second;
    all.sort();
    EXPECT_EQ(QDir(archive).entryList(QDir::Files, QDir::Name), all);
    ExpectUnchanged(archive, all);
}

// The numbers of the files in folder that are not among earlier, by name pattern.
QList<int> NewNumbers(const QString& folder, const QStringList& earlier, const QString& pattern)
{
    QList<int> numbers;
    const QRegularExpression name("^" + pattern + "$");
    for (const QString& file : QDir(folder).entryList(QDir::Files, QDir::Name))
    {
        const QRegularExpressionMatch match = name.match(file);
        if (match.hasMatch() && !earlier.contains(file))
            numbers << match.captured(1).toInt();
    }
    return numbers;
}

// The colour and point-cloud numbers of the captures made in folder: in step, past every
// earlier capture, each earlier file as it was.
void ExpectCapturesPast(const QString& folder, const QStringList& earlier, int firstFree)
{
    SCOPED_TRACE(qPrintable(folder));
    const QList<int> colours = NewNumbers(folder, earlier, "color_(\\d{4,})\\.tga");
    const QList<int> clouds = NewNumbers(folder, earlier, "pointCloud_(\\d{4,})\\.bin");
    EXPECT_FALSE(colours.isEmpty());
    EXPECT_EQ(colours, clouds) << "in step";
    for (int number : colours)
        EXPECT_GE(number, firstFree);
    ExpectUnchanged(folder, earlier);
}

// The disk fills during a take: the frame that does not fit ends the take as the stop button
// would, with every whole frame before it, and the button is back at its start.
TEST_F(RecordingsTest, ADiskThatFillsDuringATakeEndsItWithItsWholeFrames)
{
    halvidKinectProbe w = Open("course");
    StartTake(w, captures.path());
    if (HasFatalFailure())
        return;
    QPushButton* button = w.ui().pushButton_captureBVH;
    stdoutCapture console;
    {
        const fileSizeLimit full(QFileInfo(captures.path() + "/capturing.bvh").size() + 2000);
        ASSERT_TRUE(WaitUntil([&] { return button->text() == "Start Capture BVH"; }));
    }
    const std::string text = console.Text();
    EXPECT_NE(text.find("Error writing temp BVH file: " + captures.path().toStdString() +
                        "/capturing.bvh (File too large): the take ends after "),
              std::string::npos)
        << text;
    EXPECT_FALSE(w.openNI()->recordingBVH.load());
    // The finisher makes the final file on its own thread, once there is room for it.
    EXPECT_TRUE(WaitUntil([&] { return CaptureFiles() == QStringList{"capture_0000.bvh"}; }))
        << CaptureFiles().join(" ").toStdString();
    EXPECT_GT(WholeTakeFrames(captures.path() + "/capture_0000.bvh"), 10);
}

// A take a killed run left behind is finished at the next start, before the archive moves it:
// importers find the frames it holds.
TEST_F(RecordingsTest, ATakeCutShortIsFinishedAtStartUpBeforeTheArchive)
{
    const skeletonData still = InitialSkeletonData();
    const std::string line = BVHMotionLine(still, false, false) + "\n";
    {
        QFile take(captures.path() + "/capturing.bvh");
        ASSERT_TRUE(take.open(QIODevice::WriteOnly));
        take.write((BVHHeaderText(still, 0, false) + line + line + line + line.substr(0, 9)).c_str());
    }
    stdoutCapture console;
    Open("empty");
    const std::string text = console.Text();
    const QStringList archives = QDir(captures.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(archives.size(), 1) << text;
    const QString archive = captures.path() + "/" + archives[0];
    EXPECT_EQ(QDir(archive).entryList(QDir::Files),
              QStringList({"capture_0000.bvh", "capturing_0000.bvh.damaged"}));
    EXPECT_EQ(WholeTakeFrames(archive + "/capture_0000.bvh"), 3);
    EXPECT_TRUE(CaptureFiles().isEmpty());
    const std::string folder = captures.path().toStdString();
    const std::string finished = "Unfinished BVH take " + folder + "/capturing.bvh finished as: " + folder +
                                 "/capture_0000.bvh (3 frames); the 9 bytes after its last whole frame are "
                                 "left out; the take as it was is kept as: " +
                                 folder + "/capturing_0000.bvh.damaged\n";
    EXPECT_NE(text.find(finished), std::string::npos) << text;
    EXPECT_LT(text.find(finished), text.find("Moving file:")) << text;
}

// A take that cannot be finished at start-up (its final file cannot be written) is never archived
// unfinished: it stays in the capture folder, said once with what it waits for (not again by the
// archive nor by the finisher's first pass), and is finished in the background once that comes
// (here the folder's permissions change); the archive button then moves it. A take another copy
// of the program is recording stays.
TEST_F(RecordingsTest, ATakeThatCannotBeFinishedYetStaysUntilWhatItWaitsForComes)
{
    const skeletonData still = InitialSkeletonData();
    const std::string line = BVHMotionLine(still, false, false) + "\n";
    const std::string take = BVHHeaderText(still, 0, false) + line + line + line;
    {
        QFile file(captures.path() + "/capturing.bvh");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(take.c_str());
    }
    const std::string folder = captures.path().toStdString();
    std::string text;
    {
        const fileSizeLimit limit(take.size() - 1); // the final file is as long as the take
        stdoutCapture console;
        halvidKinectProbe w = Open("empty");
        ASSERT_TRUE(w.openNI()->skeleton.TakeFinisher().WaitForPass(120));
        text = console.Text();
        EXPECT_EQ(CaptureFiles(), QStringList{"capturing_0000.bvh"});
    }
    EXPECT_EQ(LinesWith(text, "capturing"),
              std::vector<std::string>(
                  {"Unfinished BVH take " + folder + "/capturing.bvh stays as it is: cannot write " + folder +
                       "/capture_0000.bvh (File too large); it is tried again when room is freed, "
                       "its folder changes or the program starts again",
                   "Unfinished BVH take kept as: " + folder + "/capturing_0000.bvh"}))
        << text;
    EXPECT_TRUE(QDir(captures.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    QFile::setPermissions(captures.path(), QFile::permissions(captures.path()) ^ QFileDevice::ExeOther);
    ASSERT_TRUE(WaitUntil([&] { return CaptureFiles() == QStringList{"capture_0000.bvh"}; }))
        << CaptureFiles().join(" ").toStdString();
    EXPECT_EQ(WholeTakeFrames(captures.path() + "/capture_0000.bvh"), 3);

    bvhRecorder otherCopy;
    otherCopy.StartBVH(captures.path(), false);
    ASSERT_EQ(otherCopy.WriteFrame(still, 0, false), bvhFrame::WRITTEN);
    QTest::mouseClick(halvidKinectProbe(*window).ui().pushButton_archiveFiles, Qt::LeftButton);
    EXPECT_EQ(CaptureFiles(), QStringList{"capturing.bvh"});
    const QStringList archives = QDir(captures.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(archives.size(), 1);
    EXPECT_EQ(QDir(captures.path() + "/" + archives[0]).entryList(QDir::Files),
              QStringList{"capture_0000.bvh"});
    ASSERT_TRUE(otherCopy.FinishBVH());
    EXPECT_EQ(CaptureFiles(), QStringList{"capture_0000.bvh"});
}

// SIGTERM during the start-up pass over left takes (here as the first take's final file is made)
// ends the pass there: that finish is dropped and no other take is looked at, neither before the
// window nor by the finisher after; the window closes as soon as it shows, and every take waits
// as it was for the next start.
void QuitAsTheFileIsMade()
{
    static std::atomic<bool> once{false};
    if (!once.exchange(true))
        std::raise(SIGTERM);
}

TEST_F(RecordingsTest, AQuitSignalAtStartUpEndsThePassOverLeftTakesAtOnce)
{
    const skeletonData still = InitialSkeletonData();
    const std::string line = BVHMotionLine(still, false, false) + "\n";
    // Takes of 100, 101 and 102 frames: none a copy of another.
    const auto take = [&](int t)
    {
        std::string text = BVHHeaderText(still, 0, false);
        for (int i = 0; i < 100 + t; ++i)
            text += line;
        return text;
    };
    const QStringList takes{"capturing_0000.bvh", "capturing_0001.bvh", "capturing_0002.bvh"};
    for (int t = 0; t < takes.size(); ++t)
    {
        QFile file(captures.path() + "/" + takes[t]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(take(t).c_str());
    }
    quitSignalsRestored restored;
    newFileCallRestored hook;
    HoldQuitSignals();
    formats::BeforeNewFileLock() = &QuitAsTheFileIsMade;
    stdoutCapture console;
    Open("empty");
    CloseWindowOnQuitSignals(window);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    delete window;
    window = nullptr;
    const std::string text = console.Text();

    const std::string folder = captures.path().toStdString();
    EXPECT_EQ(
        LinesWith(text, "capturing_000"),
        std::vector<std::string>{"Unfinished BVH take " + folder +
                                 "/capturing_0000.bvh is left as it was, to be finished at the next start"})
        << text;
    EXPECT_LT(text.find("is left as it was"), text.find("using OpenNI")) << "before the engine:\n" << text;
    EXPECT_EQ(CaptureFiles().join(" ").toStdString(), takes.join(" ").toStdString());
    for (int t = 0; t < takes.size(); ++t)
    {
        QFile file(captures.path() + "/" + takes[t]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), take(t)) << t;
    }
}

// A window closed while the finisher works on a left take (here held as its final file is made,
// until the close) stops the finisher before anything else: the finish is dropped while the
// engine still runs, the take stays as it was for the next start, and nothing of its final file
// is left.
std::atomic<bool> finishHeld{false}, windowClosed{false};

void HoldTheFinishUntilTheClose()
{
    if (finishHeld.exchange(true))
        return;
    while (!windowClosed.load())
        QThread::msleep(1);
}

TEST_F(RecordingsTest, AClosedWindowStopsTheFinishOfALeftTakeFirst)
{
    const skeletonData still = InitialSkeletonData();
    std::string take = BVHHeaderText(still, 0, false);
    for (int i = 0; i < 1000; ++i)
        take += BVHMotionLine(still, false, false) + "\n";
    const QString left = captures.path() + "/capturing_0000.bvh";
    {
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(take.c_str());
    }
    // Another program has the take in hand through the start, so the finisher comes to it.
    const int held = ::open(QFile::encodeName(left).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(formats::LockWholeFile(held, true));
    newFileCallRestored hook;
    formats::BeforeNewFileLock() = &HoldTheFinishUntilTheClose;
    stdoutCapture console;
    halvidKinectProbe w = Open("empty");
    ::close(held);
    w.openNI()->SetCaptureFolder(captures.path()); // looked at again now
    ASSERT_TRUE(WaitUntil([] { return finishHeld.load(); }));
    window->close();
    windowClosed = true;
    ASSERT_TRUE(w.openNI()->skeleton.TakeFinisher().WaitForPass(120));
    EXPECT_TRUE(w.openNI()->isRunning());
    delete window;
    window = nullptr;
    const std::string text = console.Text();

    EXPECT_EQ(CaptureFiles().join(" ").toStdString(), "capturing_0000.bvh");
    QFile file(left);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), take);
    EXPECT_NE(text.find("Unfinished BVH take " + left.toStdString() +
                        " is left as it was, to be finished at the next start\n"),
              std::string::npos)
        << text;
}

TEST_F(RecordingsTest, CapturesIntoAFolderOfEarlierCapturesGoPastThemAndReplaceNone)
{
    halvidKinectProbe w = Open("course");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(9);      // TGA RLE
    ui.comboBox_depth_exportFormat->setCurrentIndex(0);      // None
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(1); // BIN
    QTemporaryDir typed, browsed;
    const QStringList typedEarlier = {"color_0000.tga",      "color_0001.tga",   "pointCloud_0000.bin",
                                      "pointCloud_0001.bin", "capture_0000.bvh", "capture_0001.bvh"};
    QStringList browsedEarlier;
    for (int n = 0; n <= 5; ++n)
        browsedEarlier << QString("color_%1.tga").arg(n, 4, 10, QChar('0'))
                       << QString("pointCloud_%1.bin").arg(n, 4, 10, QChar('0'));
    WriteFiles(typed.path(), typedEarlier);
    WriteFiles(browsed.path(), browsedEarlier);

    // Typed into the folder box, then a single capture.
    ui.lineEdit_captureFolder->selectAll();
    QTest::keyClicks(ui.lineEdit_captureFolder, typed.path());
    ASSERT_EQ(ui.lineEdit_captureFolder->text(), typed.path());
    ASSERT_TRUE(WaitForFrames(w, 3));
    QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() == 1; }));
    EXPECT_TRUE(QFile::exists(typed.path() + "/color_0002.tga"));
    EXPECT_TRUE(QFile::exists(typed.path() + "/pointCloud_0002.bin"));

    // A take there.
    StartTake(w, typed.path());
    if (HasFatalFailure())
        return;
    StopTake(w);
    EXPECT_GT(WholeTakeFrames(typed.path() + "/capture_0002.bvh"), 0);

    // Continuous capture, moved to the browsed folder while it runs.
    QTest::mouseClick(ui.pushButton_captureContinous, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() >= 3; }));
    AnswerFolderDialog(browsed.path());
    QTest::mouseClick(ui.pushButton_browse_captureFolder, Qt::LeftButton);
    ASSERT_EQ(w.openNI()->CaptureFolder(), browsed.path());
    const int atBrowse = ui.spinBox_captureCount->value();
    ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() >= atBrowse + 3; }));
    QTest::mouseClick(ui.pushButton_captureContinous, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.openNI()->capturing.load(); }));

    ExpectCapturesPast(typed.path(), typedEarlier, 2);
    ExpectCapturesPast(browsed.path(), browsedEarlier, 6);
    EXPECT_FALSE(QFile::exists(typed.path() + "/capturing.bvh"));
}
} // namespace
