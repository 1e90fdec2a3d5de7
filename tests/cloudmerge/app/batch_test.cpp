// Batches run from the window over ray-cast room captures: progress, highlights, check states,
// exports beside their files, capital suffixes and unreadable files, the emptied target after a
// batch that ran to its end, Stop during a file, closing the window during a batch (by its close
// button or a quit signal), and a Start pressed while the stopped batch still finishes its file
// (the window waits for the worker thread to end, then begins the new batch with the rows checked
// then; a Stop before that cancels it).
#include "windowfixture.h"

#include "consolecapture.h"
#include "scenefixture.h"
#include "filesizelimit.h"
#include "quit/quitsignals.h"
#include "quitways.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QScreen>
#include <QSet>

#include <atomic>
#include <csignal>
#include <optional>

#include <unistd.h>

namespace
{
const QColor kPlain(30, 30, 30);
const QColor kHighlight(30, 40, 90);
const QString kStopping = "Stopping after the file in hand";
const QString kWaiting = "Waiting for the stopped batch to finish its file";

// What the window showed as the worker reported; checked right after the window's own slots.
struct batchRecord
{
    QList<int> progress;
    QStringList highlighted;
    QStringList advanced;
    QStringList handedOver;        // to the exporter
    QHash<QString, bool> exported; // whether whole
    QStringList faults;
    QStringList status;
    QStringList shown;             // the status bar's message after each of the worker's
    QStringList shownWhileClosing; // the same, once closing
};

class BatchWindowTest : public windowtest::WindowTest
{
  protected:
    int RowOf(const QString& path) const
    {
        for (int row = 0; row < window->ui.tableWidget_fileList->rowCount(); ++row)
            if (Row(row)->text() == path)
                return row;
        return -1;
    }

    void Record()
    {
        QObject::connect(window->ui.progressBar, &QProgressBar::valueChanged, window.get(),
                         [this](int value) { record.progress << value; });
        QObject::connect(worker, &processor::HighlightFile, window.get(),
                         [this](QString path)
                         {
                             record.highlighted << path;
                             const int highlighted = RowOf(path);
                             for (int row = 0; row < window->ui.tableWidget_fileList->rowCount(); ++row)
                                 if (RowColour(row) != (row == highlighted ? kHighlight : kPlain))
                                     record.faults
                                         << QString("row %1 colour at highlight of %2").arg(row).arg(path);
                         });
        // A row shows a file done once it is processed and its export, if any, is whole.
        QObject::connect(worker, &processor::ExportHandedOver, window.get(),
                         [this](QString path) { record.handedOver << path; });
        QObject::connect(worker, &processor::AdvanceProgress, window.get(),
                         [this](QString path)
                         {
                             record.advanced << path;
                             if (!record.handedOver.contains(path))
                                 ExpectShown(path, true);
                             else if (record.exported.contains(path))
                                 ExpectShown(path, record.exported[path]);
                             else if (Row(RowOf(path))->checkState() == Qt::Unchecked)
                                 record.faults << "shown as done before its export was written: " + path;
                         });
        QObject::connect(worker, &processor::ExportFinished, window.get(),
                         [this](QString path, bool whole)
                         {
                             record.exported[path] = whole;
                             if (record.advanced.contains(path))
                                 ExpectShown(path, whole);
                         });
        QObject::connect(worker, &processor::SetStatusMessage, window.get(),
                         [this](QString text)
                         {
                             record.status << text;
                             record.shown << window->ui.statusBar->currentMessage();
                             if (!window->ui.centralWidget->isEnabled())
                                 record.shownWhileClosing << window->ui.statusBar->currentMessage();
                         });
    }

    void ExpectShown(const QString& path, bool done)
    {
        const bool checked = Row(RowOf(path))->checkState() != Qt::Unchecked;
        if (done && checked)
            record.faults << "still checked after its progress: " + path;
        if (!done && !checked)
            record.faults << "unchecked though its export failed: " + path;
    }

    // Start, then Stop once the worker holds its first file (HoldFirstFile before) and the window
    // has shown that file's highlight.
    void StopAtTheFirstFile()
    {
        Click(window->ui.pushButton_StartStop);
        ASSERT_TRUE(gui::WaitFor([&]() { return hold.held.load() == 1 && record.highlighted.size() == 1; }));
        Click(window->ui.pushButton_StartStop);
    }

    void QuickICP()
    {
        auto& ui = window->ui;
        ui.comboBox_RegistrationType->setCurrentIndex(1);
        ui.doubleSpinBox_leafsize->setValue(5.0);
        ui.spinBox_iterations->setValue(20);
    }

    void ExpectIdleAndPlain()
    {
        EXPECT_EQ(ButtonText(), "Start Processing");
        EXPECT_EQ(window->ui.progressBar->value(), window->ui.progressBar->minimum() - 1);
        for (int row = 0; row < window->ui.tableWidget_fileList->rowCount(); ++row)
            EXPECT_EQ(RowColour(row), kPlain) << row;
    }

    batchRecord record;
};

QString Exported(const QString& bin, const char* extension)
{
    return QString(bin).replace(".bin", extension);
}

TEST_F(BatchWindowTest, SequenceBatchShowsProgressAndHighlightsAndExportsBesideEachFile)
{
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f),
                               WriteCapture("b", 3, 2.0f)};
    AddFiles(paths);
    QuickICP();
    Record();
    fixtures::consoleCapture console;

    Click(window->ui.pushButton_StartStop);
    EXPECT_EQ(ButtonText(), "Stop Processing");
    EXPECT_EQ(window->ui.progressBar->maximum(), 2);
    ASSERT_TRUE(WaitForBatchEnd(0));
    const std::string text = console.Text();

    EXPECT_EQ(record.progress, QList<int>({0, 1, 2}));
    EXPECT_EQ(record.highlighted, paths);
    EXPECT_EQ(record.advanced, paths);
    EXPECT_TRUE(record.faults.isEmpty()) << record.faults.join("\n").toStdString();
    EXPECT_EQ(record.status.last(), "Done");
    EXPECT_EQ(window->ui.statusBar->currentMessage(), "Done");
    ExpectIdleAndPlain();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(Row(row)->checkState(), Qt::Unchecked) << row;
    for (const QString& path : paths)
        EXPECT_GT(QFileInfo(Exported(path, ".obj")).size(), 1000) << path.toStdString();

    size_t at = text.find("Skipping registration, no target cloud loaded");
    ASSERT_NE(at, std::string::npos) << text;
    at = text.find("Current cloud name: " + paths[1].toStdString() +
                       "\tTarget cloud name: " + paths[0].toStdString(),
                   at);
    ASSERT_NE(at, std::string::npos) << text;
    at = text.find("Current cloud name: " + paths[2].toStdString() +
                       "\tTarget cloud name: " + paths[1].toStdString(),
                   at);
    ASSERT_NE(at, std::string::npos) << text;
    // A batch that ran to its end leaves no target: the next one starts afresh. The window
    // empties it once it has seen the thread end, which may take it another look.
    EXPECT_TRUE(gui::WaitFor([&]() { return worker->aligner.GetTargetName().isEmpty(); }));

    Row(2)->setCheckState(Qt::Checked);
    Click(window->ui.pushButton_StartStop);
    EXPECT_EQ(window->ui.progressBar->maximum(), 0);
    ASSERT_TRUE(WaitForBatchEnd(1));
    const std::string again = console.Text();
    EXPECT_NE(again.find("Skipping registration, no target cloud loaded"), std::string::npos) << again;
    // A batch of one file ends by itself too.
    ExpectIdleAndPlain();
}

// The window as a user sees it on the screen after a sequence batch with ICP over six captures
// with their colour images: every row done, "Done", and the last cloud in the preview in its
// colours. The frame, taken from the X server (the preview is drawn by OpenGL), is the README's
// screenshot (scripts/screenshot-cloudmerge.sh).
TEST_F(BatchWindowTest, AfterASequenceBatchTheWindowShowsTheLastCloudInItsColours)
{
    QStringList paths;
    for (int frame = 1; frame <= 6; ++frame)
    {
        paths << WriteCapture("Halvid_Kinect_Captures", frame, float(frame - 1));
        const QString image = QString("%1/Halvid_Kinect_Captures/color_%2.png")
                                  .arg(folder.path())
                                  .arg(frame, 4, 10, QChar('0'));
        ASSERT_TRUE(fixtures::WriteColorImage(image.toStdString()));
    }
    folderAnswer = folder.path() + "/Halvid_Kinect_Captures";
    Click(window->ui.pushButton_addFolder);
    ASSERT_EQ(window->ui.tableWidget_fileList->rowCount(), 6);
    Click(window->ui.pushButton_Preset_ICP_Quick);
    ASSERT_EQ(window->ui.comboBox_RegistrationType->currentIndex(), 0)
        << "the presets are off without registration";
    window->ui.comboBox_RegistrationType->setCurrentIndex(1);
    Click(window->ui.pushButton_Preset_ICP_Quick);
    fixtures::consoleCapture console;
    Click(window->ui.pushButton_StartStop);
    ASSERT_TRUE(WaitForBatchEnd(0));
    console.Text();

    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Row(row)->checkState(), Qt::Unchecked) << row;
    EXPECT_EQ(window->ui.statusBar->currentMessage(), "Done");
    // The colour image's gradient (blue 128, red and green by row and column), not the grey
    // shades of a cloud without one nor the one colour of a solid image.
    const auto gradientPixels = [](const QImage& i)
    {
        int coloured = 0;
        QSet<QRgb> shades;
        for (int y = 0; y < i.height(); y += 2)
            for (int x = 0; x < i.width(); x += 2)
            {
                const QRgb p = i.pixel(x, y);
                if (qBlue(p) > 100 && qBlue(p) < 156 && qRed(p) != qGreen(p))
                {
                    ++coloured;
                    shades.insert(p);
                }
            }
        return shades.size() > 100 ? coloured : 0;
    };
    const QImage preview = gui::GrabWhen(*window->ui.widget_pointCloud,
                                         [&](const QImage& i) { return gradientPixels(i) > 2000; });
    gui::SaveFrame(preview, "window_after_batch_preview");
    EXPECT_GT(gradientPixels(preview), 2000);
    // The screen's frame is the screenshot only: other tests' windows on the shared X server may
    // lie over this one, so it is not checked.
    gui::Settle(200);
    gui::SaveFrame(window->screen()->grabWindow(window->winId()).toImage(), "window_after_batch");
}

TEST_F(BatchWindowTest, MasterBatchAlignsEveryFileToTheChosenMasterAndExportsPDC)
{
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("b", 2, 1.0f),
                               WriteCapture("b", 3, 2.0f)};
    AddFiles(paths);
    QuickICP();
    auto& ui = window->ui;
    ui.comboBox_AlignTo->setCurrentIndex(0);
    ui.comboBox_Master->setCurrentIndex(1);
    ui.comboBox_outputFormat->setCurrentIndex(2);
    Record();
    fixtures::consoleCapture console;

    Click(ui.pushButton_StartStop);
    ASSERT_TRUE(WaitForBatchEnd(0));
    const std::string text = console.Text();

    EXPECT_EQ(record.progress, QList<int>({0, 1, 2}));
    EXPECT_EQ(record.highlighted, paths);
    EXPECT_TRUE(record.faults.isEmpty()) << record.faults.join("\n").toStdString();
    ExpectIdleAndPlain();
    for (const QString& path : paths)
        EXPECT_GT(QFileInfo(Exported(path, ".pdc")).size(), 1000) << path.toStdString();
    EXPECT_NE(text.find("Current cloud name: " + paths[0].toStdString() +
                        "\tTarget cloud name: " + paths[1].toStdString()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Skipping registration, target cloud is the same as the current cloud"),
              std::string::npos);
    EXPECT_NE(text.find("Current cloud name: " + paths[2].toStdString() +
                        "\tTarget cloud name: " + paths[1].toStdString()),
              std::string::npos)
        << text;
    EXPECT_TRUE(record.status.contains("Loading master file: " + paths[1]));
}

// A folder as a user may have it: a capture whose suffix is in capitals is listed, read and
// exported like the others; a file that cannot be read is said on the console and its row stays
// checked, not shown as done, while the batch goes on to its end.
TEST_F(BatchWindowTest, AFolderBatchReadsCapitalSuffixesAndLeavesAnUnreadableFileChecked)
{
    const QString first = WriteCapture("c", 1, 0.0f);
    const QString upper = folder.path() + "/c/pointCloud_0002.BIN";
    ASSERT_TRUE(QFile::rename(WriteCapture("c", 2, 1.0f), upper));
    const QString unreadable = folder.path() + "/c/pointCloud_0003.bin";
    {
        QFile f(unreadable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a capture");
    }
    folderAnswer = folder.path() + "/c";
    Click(window->ui.pushButton_addFolder);
    ASSERT_EQ(window->ui.tableWidget_fileList->rowCount(), 3);
    ASSERT_EQ(Row(1)->text(), upper);
    Record();
    fixtures::consoleCapture console;

    Click(window->ui.pushButton_StartStop);
    ASSERT_TRUE(WaitForBatchEnd(0));
    const std::string text = console.Text();

    EXPECT_EQ(record.advanced, QStringList({first, upper, unreadable}));
    EXPECT_EQ(record.faults, QStringList({"still checked after its progress: " + unreadable}));
    EXPECT_EQ(Row(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Row(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Row(2)->checkState(), Qt::Checked);
    EXPECT_NE(text.find("Loading BIN file: " + upper.toStdString()), std::string::npos) << text;
    EXPECT_GT(QFileInfo(folder.path() + "/c/pointCloud_0002.obj").size(), 1000);
    EXPECT_NE(
        text.find("Skipping file " + unreadable.toStdString() + ": not a readable BIN point-cloud file"),
        std::string::npos)
        << text;
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/c/pointCloud_0003.obj"));
    EXPECT_EQ(window->ui.statusBar->currentMessage(), "Done");
    ExpectIdleAndPlain();
}

// An earlier run left its compressed BIN results in the capture folder: Add Folder lists only the
// captures (saying what it left out), and this run's results go past the earlier ones, which stay
// as they were.
TEST_F(BatchWindowTest, CompressedBINResultsGoPastAnEarlierRunsWhichAddFolderLeavesOut)
{
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f)};
    const QDir dir(folder.path() + "/a");
    for (int n = 0; n < 4; ++n)
    {
        QFile earlier(dir.filePath(QString("processed_pointCloud_%1.bin").arg(n)));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier result " + QByteArray::number(n));
    }
    const auto addFolder = [&]()
    {
        fixtures::consoleCapture console;
        folderAnswer = dir.path();
        Click(window->ui.pushButton_addFolder);
        return console.Text();
    };
    const std::string added = addFolder();
    ASSERT_EQ(window->ui.tableWidget_fileList->rowCount(), 2);
    EXPECT_EQ(Row(0)->text(), paths[0]);
    EXPECT_EQ(Row(1)->text(), paths[1]);
    EXPECT_NE(added.find("Add Folder left out 4 files this program exported (processed_pointCloud_N.bin)"),
              std::string::npos)
        << added;

    window->ui.comboBox_outputFormat->setCurrentIndex(3);
    std::string text;
    {
        fixtures::consoleCapture console;
        Click(window->ui.pushButton_StartStop);
        ASSERT_TRUE(WaitForBatchEnd(0));
        text = console.Text();
    }
    for (int n = 0; n < 4; ++n)
    {
        QFile earlier(dir.filePath(QString("processed_pointCloud_%1.bin").arg(n)));
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), "earlier result " + QByteArray::number(n));
    }
    for (int n : {4, 5})
    {
        const QString result = dir.filePath(QString("processed_pointCloud_%1.bin").arg(n));
        EXPECT_NE(text.find("Exporting .bin file \"" + result.toStdString() + "\" done"), std::string::npos)
            << text;
    }
    EXPECT_EQ(Row(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Row(1)->checkState(), Qt::Unchecked);

    const std::string again = addFolder();
    EXPECT_EQ(window->ui.tableWidget_fileList->rowCount(), 2);
    EXPECT_NE(again.find("left out 6 files"), std::string::npos) << again;
}

struct exportFailureCase
{
    const char* name;
    bool fullDisk;      // every write past a small size refused, as on a full disk
    QList<int> failing; // rows whose export cannot be written
    const char* line;   // how the console says so, before the file's name
};
// Test names stay the same from build to build.
void PrintTo(const exportFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExportFailure : public BatchWindowTest, public ::testing::WithParamInterface<exportFailureCase>
{
};

// A file whose export could not be written is not done: its console line says why and its row
// stays checked, so the next batch, once the cause is gone, redoes it and nothing else.
TEST_P(ExportFailure, ARowWhoseExportFailedStaysCheckedForTheNextBatch)
{
    const exportFailureCase& c = GetParam();
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f),
                               WriteCapture("a", 3, 2.0f)};
    AddFiles(paths);
    // A folder where the export is to go.
    for (int row : c.failing)
    {
        if (!c.fullDisk)
        {
            ASSERT_TRUE(QDir().mkdir(Exported(paths[row], ".obj")));
        }
    }
    Record();
    fixtures::consoleCapture console;
    {
        std::optional<fileSizeLimit> full;
        if (c.fullDisk)
            full.emplace(256 * 1024);
        Click(window->ui.pushButton_StartStop);
        ASSERT_TRUE(WaitForBatchEnd(0));
    }
    const std::string text = console.Text();
    EXPECT_TRUE(record.faults.isEmpty()) << record.faults.join("\n").toStdString();
    for (int row = 0; row < 3; ++row)
    {
        const bool fails = c.failing.contains(row);
        EXPECT_EQ(Row(row)->checkState(), fails ? Qt::Checked : Qt::Unchecked) << row;
        const std::string line = c.line + Exported(paths[row], ".obj").toStdString() + " (";
        EXPECT_EQ(text.find(line) != std::string::npos, fails) << text;
    }
    ExpectIdleAndPlain();

    for (int row : c.failing)
        QDir().rmdir(Exported(paths[row], ".obj"));
    record = batchRecord();
    Click(window->ui.pushButton_StartStop);
    ASSERT_EQ(ButtonText().toStdString(), "Stop Processing") << "nothing left to redo";
    ASSERT_TRUE(WaitForBatchEnd(1));
    console.Text();
    QStringList redone;
    for (int row : c.failing)
        redone << paths[row];
    EXPECT_EQ(record.highlighted, redone);
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ(Row(row)->checkState(), Qt::Unchecked) << row;
        EXPECT_GT(QFileInfo(Exported(paths[row], ".obj")).size(), 1000) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ExportFailure,
    ::testing::Values(
        exportFailureCase{"AFolderHasTheExportsName", false, {1}, "Cannot open file for writing: "},
        exportFailureCase{"TheDiskIsFull", true, {0, 1, 2}, "Cannot write file: "}),
    [](const ::testing::TestParamInfo<exportFailureCase>& info) { return info.param.name; });

class ClosingDuringABatch : public BatchWindowTest, public ::testing::WithParamInterface<quitCase>
{
  protected:
    // Asks the window to close as the case says, and waits until it has heard.
    void AskToClose()
    {
        switch (GetParam().way)
        {
        case quitWay::closeButton:
            EXPECT_FALSE(window->close());
            return;
        case quitWay::fileExit:
            window->ui.actionExit->trigger();
            break;
        case quitWay::terminate:
        case quitWay::interrupt:
            ::kill(::getpid(), SignalOf(GetParam().way));
            break;
        }
        // A signal reaches the window through its event loop.
        EXPECT_TRUE(gui::WaitFor([&]() { return !window->ui.centralWidget->isEnabled(); }));
    }
};

// Closing during a batch, by the close button, File > Exit, or SIGTERM or SIGINT as the program
// hears them: the window stays up, its controls off, saying that it finishes the file in hand; it closes once
// that file's export is whole, and nothing further is processed.
TEST_P(ClosingDuringABatch, WaitsInTheWindowForTheFileInHand)
{
    quitSignalsRestored restored;
    HoldQuitSignals();
    window->CloseOnQuitSignals();
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f)};
    AddFiles(paths);
    Record();
    HoldFirstFile();
    fixtures::consoleCapture console;
    // What had been written when the window went away.
    struct hideRecord : QObject
    {
        QString exported;
        bool hidden = false, workerEnded = false, exporting = true;
        qint64 size = -1;
        processor* worker = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide && !hidden)
            {
                hidden = true;
                workerEnded = worker->RunEnded();
                exporting = worker->exporting;
                size = QFileInfo(exported).size();
            }
            return false;
        }
    } atHide;
    atHide.exported = Exported(paths[0], ".obj");
    atHide.worker = worker;
    window->installEventFilter(&atHide);

    Click(window->ui.pushButton_StartStop);
    ASSERT_TRUE(gui::WaitFor([&]() { return hold.held.load() == 1 && record.highlighted.size() == 1; }));
    AskToClose();
    window->ui.actionExit->trigger(); // asked again: still waiting
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->ui.centralWidget->isEnabled());
    QStringList notices;
    for (const QLabel* label : window->ui.statusBar->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
        {
            notices << label->text();
            EXPECT_GE(label->width(), label->sizeHint().width()) << "the notice reads whole";
        }
    EXPECT_EQ(notices.join("|").toStdString(), "Finishing the current file before closing");
    // The notice alone: no message beside it, neither what came before nor a status tip now.
    EXPECT_EQ(window->ui.statusBar->currentMessage().toStdString(), "");
    window->ui.statusBar->showMessage("a status tip");
    EXPECT_EQ(window->ui.statusBar->currentMessage().toStdString(), "");
    gui::SaveFrame(window->grab().toImage(), "window_closing_during_batch");

    hold.Open();
    ASSERT_TRUE(gui::WaitFor([&]() { return !window->isVisible(); }, 600000));
    EXPECT_TRUE(atHide.workerEnded);
    EXPECT_FALSE(atHide.exporting);
    EXPECT_GT(atHide.size, 1000);
    console.Text();
    EXPECT_EQ(QFileInfo(atHide.exported).size(), atHide.size);
    EXPECT_EQ(record.highlighted, QStringList({paths[0]}));
    EXPECT_FALSE(QFileInfo::exists(Exported(paths[1], ".obj")));
    EXPECT_FALSE(QFileInfo::exists(Exported(paths[0], ".obj.part")));
    // The worker's steps of the file in hand came while the notice showed, and none beside it.
    EXPECT_FALSE(record.shownWhileClosing.isEmpty());
    for (const QString& shown : record.shownWhileClosing)
        EXPECT_EQ(shown.toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Window, ClosingDuringABatch, ::testing::ValuesIn(kQuitWays),
                         [](const ::testing::TestParamInfo<quitCase>& info) { return info.param.name; });

class QuitSignalDuringABatch : public BatchWindowTest, public ::testing::WithParamInterface<quitCase>
{
};

// The signal stops the batch when it comes, not when the window's thread next turns its event
// loop: with that thread busy (a paint of a whole cloud on a software renderer takes long), the
// file in hand is the last one begun, as the close button's would be; the window then closes
// once that file's export is whole.
TEST_P(QuitSignalDuringABatch, StopsTheBatchAtOnceWhileTheWindowIsBusy)
{
    quitSignalsRestored restored;
    HoldQuitSignals();
    window->CloseOnQuitSignals();
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f),
                               WriteCapture("a", 3, 2.0f)};
    AddFiles(paths);
    std::atomic<int> begun{0};
    QObject::connect(
        worker, &processor::HighlightFile, worker, [&begun]() { ++begun; }, Qt::DirectConnection);
    HoldFirstFile();
    fixtures::consoleCapture console;
    Click(window->ui.pushButton_StartStop);
    ASSERT_TRUE(gui::WaitFor([&]() { return hold.held.load() == 1; }));

    // From here until the worker has ended or begun another file, the window's thread does not
    // turn its event loop.
    ::kill(::getpid(), SignalOf(GetParam().way));
    QDeadlineTimer bound(600000);
    while (!QuitSignalHeard().load() && !bound.hasExpired())
        QThread::msleep(1);
    hold.Open();
    while (!worker->RunEnded() && begun.load() == 1 && !bound.hasExpired())
        QThread::msleep(2);
    EXPECT_EQ(begun.load(), 1) << "a file begun after the signal";
    EXPECT_TRUE(worker->RunEnded());

    ASSERT_TRUE(gui::WaitFor([&]() { return !window->isVisible(); }, 600000));
    console.Text();
    EXPECT_GT(QFileInfo(Exported(paths[0], ".obj")).size(), 1000);
    EXPECT_FALSE(QFileInfo::exists(Exported(paths[1], ".obj")));
}

INSTANTIATE_TEST_SUITE_P(Window, QuitSignalDuringABatch, ::testing::Values(kQuitWays[2], kQuitWays[3]),
                         [](const ::testing::TestParamInfo<quitCase>& info) { return info.param.name; });

struct stopCase
{
    const char* name;
    bool stopAgain;              // Stop pressed again before the stopped batch has finished its file
    QList<int> uncheckedWaiting; // rows unchecked while the Start waits
    QList<int> deferred;         // rows the waiting batch then runs
};
// Test names stay the same from build to build (gtest would print the bytes of the pointer).
void PrintTo(const stopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopStartTest : public BatchWindowTest, public ::testing::WithParamInterface<stopCase>
{
};

TEST_P(StopStartTest, StopShowsStartAtOnceAndTheWorkerFinishesItsFile)
{
    const stopCase& c = GetParam();
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f),
                               WriteCapture("a", 3, 2.0f)};
    AddFiles(paths);
    auto& ui = window->ui;
    Record();
    HoldFirstFile();
    fixtures::consoleCapture console;

    ASSERT_NO_FATAL_FAILURE(StopAtTheFirstFile());
    ExpectIdleAndPlain();

    // Start while the stopped batch is still on its file: the window waits for the thread.
    Click(ui.pushButton_StartStop);
    EXPECT_EQ(ButtonText(), "Stop Processing");
    EXPECT_TRUE(window->StartPending());
    EXPECT_EQ(ui.statusBar->currentMessage(), kWaiting);
    EXPECT_TRUE(worker->isRunning());
    if (c.stopAgain)
    {
        Click(ui.pushButton_StartStop);
        EXPECT_FALSE(window->StartPending());
        EXPECT_EQ(ButtonText(), "Start Processing");
    }
    for (int row : c.uncheckedWaiting)
        Row(row)->setCheckState(Qt::Unchecked);
    hold.Open();
    ASSERT_TRUE(WaitForBatchEnd(0));
    console.Text();

    // The stopped batch finished the file it was on, and only that one; its steps and its end
    // came while the notice of the waiting Start (or of the stop) stood.
    EXPECT_TRUE(QFileInfo::exists(Exported(paths[0], ".obj")));
    EXPECT_TRUE(record.faults.isEmpty()) << record.faults.join("\n").toStdString();
    const int end = record.status.indexOf("Stopped after 1 of 3 files");
    ASSERT_GE(end, 1) << record.status.join("|").toStdString();
    for (int i = 0; i <= end; ++i)
        EXPECT_EQ(record.shown[i], c.stopAgain ? kStopping : kWaiting) << record.status[i].toStdString();
    QStringList deferred;
    for (int row : c.deferred)
        deferred << paths[row];
    if (deferred.isEmpty())
    {
        gui::Settle(300);
        EXPECT_EQ(record.highlighted, QStringList({paths[0]}));
        EXPECT_EQ(record.advanced, QStringList({paths[0]}));
        EXPECT_FALSE(worker->isRunning());
        EXPECT_FALSE(window->StartPending());
        EXPECT_FALSE(QFileInfo::exists(Exported(paths[1], ".obj")));
        EXPECT_EQ(Row(0)->checkState(), Qt::Unchecked);
        if (c.uncheckedWaiting.isEmpty())
        {
            EXPECT_EQ(Row(1)->checkState(), Qt::Checked);
        }
        ExpectIdleAndPlain();
        // No batch follows: the stopped one's end shows.
        EXPECT_TRUE(
            gui::WaitFor([&]() { return ui.statusBar->currentMessage() == "Stopped after 1 of 3 files"; }))
            << ui.statusBar->currentMessage().toStdString();
        return;
    }
    // Then the waiting batch, with the rows checked when it begins: the file the stopped batch
    // finished is not taken again.
    ASSERT_TRUE(WaitForBatchEnd(1));
    EXPECT_EQ(record.highlighted, QStringList({paths[0]}) + deferred);
    EXPECT_EQ(record.advanced, record.highlighted);
    QList<int> progress;
    for (int i = 0; i < deferred.size(); ++i)
        progress << i;
    EXPECT_EQ(record.progress, progress);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(QFileInfo::exists(Exported(paths[row], ".obj")), row == 0 || c.deferred.contains(row))
            << row;
    EXPECT_FALSE(window->StartPending());
    ExpectIdleAndPlain();
    EXPECT_EQ(ui.statusBar->currentMessage(), "Done");
}

INSTANTIATE_TEST_SUITE_P(Window, StopStartTest,
                         ::testing::Values(stopCase{"StartWaitsForTheThread", false, {}, {1, 2}},
                                           stopCase{"RowsUncheckedWhileWaitingStayOut", false, {2}, {1}},
                                           stopCase{"NothingLeftCheckedStartsNothing", false, {1, 2}, {}},
                                           stopCase{"StopCancelsTheWaitingStart", true, {}, {}}),
                         [](const ::testing::TestParamInfo<stopCase>& info) { return info.param.name; });

struct stopStatusCase
{
    const char* name;
    int files;
    const char* end; // the status once the stopped batch has ended
};
// Test names stay the same from build to build.
void PrintTo(const stopStatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopStatusTest : public BatchWindowTest, public ::testing::WithParamInterface<stopStatusCase>
{
};

// Stop while the worker has its first file in hand: the status bar says the stop at once and
// keeps saying it while that file is finished (none of its steps shows), then says how many of
// the batch's files were done; "Done" only where the file in hand was the last.
TEST_P(StopStatusTest, AStopIsSaidAtOnceAndItsEndSaysHowManyFilesWereDone)
{
    const stopStatusCase& c = GetParam();
    QStringList paths;
    for (int i = 0; i < c.files; ++i)
        paths << WriteCapture("a", i + 1, float(i));
    AddFiles(paths);
    QuickICP();
    auto& ui = window->ui;
    Record();
    HoldFirstFile();
    fixtures::consoleCapture console;

    ASSERT_NO_FATAL_FAILURE(StopAtTheFirstFile());
    EXPECT_EQ(ButtonText(), "Start Processing");
    EXPECT_EQ(ui.statusBar->currentMessage(), kStopping);
    gui::SaveFrame(window->grab().toImage(), QString("window_stopping_%1").arg(c.name));
    hold.Open();
    ASSERT_TRUE(WaitForBatchEnd(0));
    console.Text();

    EXPECT_TRUE(gui::WaitFor([&]() { return ui.statusBar->currentMessage() == c.end; }))
        << ui.statusBar->currentMessage().toStdString();
    gui::SaveFrame(window->grab().toImage(), QString("window_stopped_%1").arg(c.name));
    ASSERT_FALSE(record.status.isEmpty());
    EXPECT_EQ(record.status.last(), c.end) << "the worker's own last word";
    EXPECT_TRUE(record.status.contains("Aligning cloud " + paths[0] + "  with  ")) << "the file was finished";
    for (int i = 0; i < record.status.size(); ++i)
        EXPECT_EQ(record.shown[i], kStopping) << record.status[i].toStdString();
    EXPECT_EQ(record.advanced, QStringList({paths[0]}));
}

INSTANTIATE_TEST_SUITE_P(Window, StopStatusTest,
                         ::testing::Values(stopStatusCase{"DuringTheFirstOfThreeFiles", 3,
                                                          "Stopped after 1 of 3 files"},
                                           stopStatusCase{"DuringTheOnlyFile", 1, "Done"}),
                         [](const ::testing::TestParamInfo<stopStatusCase>& info)
                         { return info.param.name; });
} // namespace
