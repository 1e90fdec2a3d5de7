/*
 * Builds a shown main window for each test, with its file and folder dialogs replaced by lambdas
 * that record each call and return answers the test sets beforehand. A counter of the worker
 * thread's ends, a one-shot gate that can hold the worker inside its first file, and helpers that
 * write capture files and poll for a batch's end let tests drive whole batches. TearDown opens the
 * gate before destroying the window.
 */
#include "windowfixture.h"

#include "scenefixture.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QTest>

namespace windowtest
{

namespace
{
// Other tests' windows map and unmap over this one in the shared X server, and the pointer's
// enter and leave then set or clear the status bar through status tips: the tests read the
// messages the window itself shows.
class statusTipFilter : public QObject
{
  protected:
    // Returning true swallows every status tip application-wide, so pointer moves from other
    // windows never change the status bar.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::StatusTip; }
};
} // namespace

void WindowTest::SetUp()
{
    gui::Application();
    ASSERT_TRUE(folder.isValid());
    window = std::make_unique<batch_cloudMerger>();
    worker = window->worker;
    // Each dialog call is logged as its arguments joined by "|"; the answer returned is whatever
    // the test last stored.
    window->dialogs.openFileNames =
        [this](QWidget* parent, const QString& caption, const QString& start, const QString& filter)
    {
        EXPECT_EQ(parent, window.get());
        dialogCalls << caption + "|" + start + "|" + filter;
        return fileAnswer;
    };
    window->dialogs.existingDirectory = [this](QWidget* parent, const QString& caption, const QString& start)
    {
        EXPECT_EQ(parent, window.get());
        dialogCalls << caption + "|" + start;
        return folderAnswer;
    };
    // After the window's own connection: runs once the window has seen the thread end.
    QObject::connect(worker, &QThread::finished, window.get(), [this]() { ++finished; });
    // Static so the filter outlives each fixture that installs it.
    static statusTipFilter tips;
    qApp->installEventFilter(&tips);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

void gate::Arrive()
{
    // Only an arrival that finds holdNext set waits, and it clears the flag, so each setting holds
    // at most one file.
    if (!holdNext.exchange(false))
        return;
    ++held;
    std::unique_lock<std::mutex> lock(mutex);
    // The worker thread blocks here until Open sets open under the same mutex.
    opened.wait(lock, [this]() { return open; });
}

void gate::Open()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
}

void WindowTest::TearDown()
{
    // A worker still waiting in Arrive would otherwise never return while the window is torn down.
    hold.Open();
    window.reset();
}

void WindowTest::HoldFirstFile()
{
    // A direct connection runs Arrive in the worker's own thread, so the worker itself stops.
    QObject::connect(
        worker, &processor::HighlightFile, worker, [this]() { hold.Arrive(); }, Qt::DirectConnection);
}

QString WindowTest::WriteCapture(const QString& subfolder, int frame, float degrees, QColor colour)
{
    const QString dir = folder.path() + "/" + subfolder;
    QDir().mkpath(dir);
    // Frame 7 gives "0007", so the path ends in pointCloud_0007.bin.
    const QString number = QString("%1").arg(frame, 4, 10, QChar('0'));
    const QString path = dir + "/pointCloud_" + number + ".bin";
    const auto points =
        fixtures::RenderScene(fixtures::Pose(degrees, {0.2f, 1.0f, 0.1f}, {degrees * 0.02f, 0, 0}), 7);
    EXPECT_TRUE(fixtures::WriteBIN(path.toStdString(), points, frame % 2 == 0));
    if (colour.isValid())
    {
        QImage image(640, 480, QImage::Format_RGB888);
        image.fill(colour);
        EXPECT_TRUE(image.save(dir + "/color_" + number + ".png"));
    }
    return path;
}

void WindowTest::AddFiles(const QStringList& paths)
{
    // Set only for this click and cleared after, so later dialogs get an empty answer.
    fileAnswer = paths;
    Click(window->ui.pushButton_addFiles);
    fileAnswer.clear();
}

void WindowTest::Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

QTableWidgetItem* WindowTest::Row(int row) const
{
    return window->ui.tableWidget_fileList->item(row, 0);
}

QColor WindowTest::RowColour(int row) const
{
    return Row(row)->background().color();
}

QString WindowTest::ButtonText() const
{
    return window->ui.pushButton_StartStop->text();
}

bool WindowTest::WaitForBatchEnd(int finishedBefore)
{
    return gui::WaitFor(
        [&]()
        {
            // A new thread end alone is not enough: the run, the export and the window's pending
            // results must all have settled.
            return finished > finishedBefore && worker->RunEnded() && !worker->isRunning() &&
                   !worker->exporting && !window->ResultsPending();
        },
        600000);
}

} // namespace windowtest
