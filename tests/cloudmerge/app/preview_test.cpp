// Previews from the file list: a clicked row's cloud in its colours (pixels read back from the
// view), "Preview All" walking the checked rows, the camera repainting at once in the window, and
// the settings a closed window leaves behind.
#include "windowfixture.h"

#include "consolecapture.h"

#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace
{
using windowtest::WindowTest;

// Three clearly different colours, one per capture, so counting one colour's pixels tells which
// file's cloud the view shows, and a count of zero shows another file's cloud is gone.
const QColor kRed(200, 30, 30), kGreen(30, 200, 30), kBlue(30, 30, 200);

class PreviewWindowTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Each test starts with the same three captures in folder a, listed in this order, so row
        // 0 is red, row 1 green and row 2 blue.
        paths = QStringList{WriteCapture("a", 1, 0.0f, kRed), WriteCapture("a", 2, 1.0f, kGreen),
                            WriteCapture("a", 3, 2.0f, kBlue)};
        AddFiles(paths);
    }

    // Clicks the centre of the row's rectangle in the viewport, so the table's own mouse handling
    // picks the row, as a user's click would, instead of setting the current row directly.
    void ClickRow(int row)
    {
        QTableWidget* table = window->ui.tableWidget_fileList;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualItemRect(Row(row)).center());
    }

    // The view's pixels once they show enough of one colour.
    QImage Shows(QColor colour)
    {
        return gui::GrabWhen(*window->ui.widget_pointCloud,
                             [&](const QImage& i) { return gui::CountColour(i, colour.rgb()) > 2000; });
    }

    QStringList paths;
    fixtures::consoleCapture console;
};

TEST_F(PreviewWindowTest, AClickedRowShowsThatCloudInItsColours)
{
    ClickRow(1);
    QImage shown = Shows(kGreen);
    gui::SaveFrame(shown, "window_preview_row1");
    EXPECT_GT(gui::CountColour(shown, kGreen.rgb()), 2000);
    EXPECT_EQ(gui::CountColour(shown, kRed.rgb()), 0);

    // Going back to row 0 after row 1 must replace the green cloud, not add to it, hence the zero
    // count for green below.
    ClickRow(0);
    shown = Shows(kRed);
    EXPECT_GT(gui::CountColour(shown, kRed.rgb()), 2000);
    EXPECT_EQ(gui::CountColour(shown, kGreen.rgb()), 0);
    // A click previews, nothing more: no batch, no highlight, the rows stay checked.
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ(Row(0)->checkState(), Qt::Checked);
}

TEST_F(PreviewWindowTest, DraggingOverTheListPreviewsEachRowPassed)
{
    QTableWidget* table = window->ui.tableWidget_fileList;
    QWidget* viewport = table->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, table->visualItemRect(Row(0)).center());
    for (const auto& [row, colour] : {std::pair<int, QColor>{1, kGreen}, {2, kBlue}})
    {
        SCOPED_TRACE(row);
        const QPoint to = table->visualItemRect(Row(row)).center();
        // The buttons argument is LeftButton, so the table sees a move with the button still held
        // from the press on row 0, which is a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(viewport->mapToGlobal(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        const QImage shown = Shows(colour);
        EXPECT_GT(gui::CountColour(shown, colour.rgb()), 2000);
        EXPECT_EQ(gui::CountColour(shown, kRed.rgb()), 0);
    }
    // Releasing ends the drag, so the held button does not carry over into later events.
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, table->visualItemRect(Row(2)).center());
}

TEST_F(PreviewWindowTest, PreviewAllWalksTheCheckedRowsWithEachHighlighted)
{
    // Row 2 is unchecked, so Preview All must skip it and show only rows 0 and 1.
    Row(2)->setCheckState(Qt::Unchecked);
    pointCloud* view = window->ui.widget_pointCloud;
    // At each paint: the colour of a point the view holds, and the highlighted row.
    struct paintLog : QObject
    {
        batch_cloudMerger* window;
        pointCloud* view;
        QList<QPair<QColor, int>> paints;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
            {
                // colors holds three values per point, so this is the colour of point 240 * 640 +
                // 320; every point of a capture has its file's colour, so it names the cloud the
                // view holds.
                const int i = 3 * (240 * 640 + 320);
                int highlighted = -1;
                // A row whose background is (30, 40, 90) counts as highlighted; if none matches,
                // -1 is logged.
                for (int row = 0; row < window->ui.tableWidget_fileList->rowCount(); ++row)
                    if (window->ui.tableWidget_fileList->item(row, 0)->background().color() ==
                        QColor(30, 40, 90))
                        highlighted = row;
                paints << qMakePair(QColor(view->colors[i], view->colors[i + 1], view->colors[i + 2]),
                                    highlighted);
            }
            // Returning false lets each paint reach the view; the filter only records.
            return false;
        }
    } log;
    log.window = window.get();
    log.view = view;
    view->installEventFilter(&log);
    // Reading the count before the click and expecting two more afterwards shows that one paint
    // per checked row happens inside the click itself.
    const int frames = view->framesDrawn;
    Click(window->ui.pushButton_previewAll);
    // Removed here so the paints caused by Shows below are not logged.
    view->removeEventFilter(&log);

    // Both checked rows were painted at once, in table order, each while highlighted.
    EXPECT_EQ(log.paints, (QList<QPair<QColor, int>>{{kRed, 0}, {kGreen, 1}}));
    EXPECT_EQ(view->framesDrawn, frames + 2);
    // After the walk, every row, the unchecked one included, is back at (30, 30, 30), so no
    // highlight is left behind.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(RowColour(row), QColor(30, 30, 30)) << row;
    // The view stays on the last checked cloud, green, and never the unchecked blue one.
    const QImage shown = Shows(kGreen);
    EXPECT_GT(gui::CountColour(shown, kGreen.rgb()), 2000);
    EXPECT_EQ(gui::CountColour(shown, kBlue.rgb()), 0);
}

// The distinct colours other than black that a frame shows.
QSet<QRgb> Colours(const QImage& image)
{
    QSet<QRgb> colours;
    // Masking with 0xFFFFFF drops alpha, so the same RGB counts once; black is treated as the
    // empty background.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

TEST_F(PreviewWindowTest, PreviewsDuringABatchNeverShowACloudBeingReplaced)
{
    pointCloud* view = window->ui.widget_pointCloud;
    window->ui.comboBox_outputFormat->setCurrentIndex(0);
    // The worker hands its clouds over on its thread while the GUI thread previews and paints.
    int frames = 0, torn = 0;
    // Three batches in a row; each wait ends only when finished exceeds the round number and the
    // worker reports its run ended and stopped, so each round waits for its own batch.
    for (int round = 0; round < 3; ++round)
    {
        Click(window->ui.pushButton_CheckAll);
        Click(window->ui.pushButton_StartStop);
        int row = 0;
        const bool ended = gui::WaitFor(
            [&]()
            {
                // row++ % 3 cycles through rows 0, 1, 2, so the preview swaps clouds on every call
                // while the worker runs.
                ClickRow(row++ % 3);
                // repaint paints at once, so the grab shows the frame just drawn.
                view->repaint();
                const QSet<QRgb> colours = Colours(gui::Grab(*view));
                ++frames;
                // Each frame shows one file's cloud in that file's colour alone.
                torn += colours.size() > 1;
                return finished > round && worker->RunEnded() && !worker->isRunning();
            });
        ASSERT_TRUE(ended);
    }
    // More than three frames shows previews really ran alongside the batches.
    EXPECT_GT(frames, 3);
    EXPECT_EQ(torn, 0);
}

TEST_F(PreviewWindowTest, AWheelTurnOrADragRepaintsTheViewWithoutTheTimer)
{
    ClickRow(0);
    const QImage before = Shows(kRed);
    pointCloud* view = window->ui.widget_pointCloud;
    // With the update timer stopped and events settled, any new frame must come from the wheel or
    // the drag itself.
    window->glUpdateTimer->stop();
    gui::Settle(200);

    int frames = view->framesDrawn;
    const QPoint centre = view->rect().center();
    // An angle delta of 240 is two wheel notches of 120 each.
    QWheelEvent wheel(QPointF(centre), QPointF(view->mapToGlobal(centre)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    ASSERT_TRUE(gui::WaitFor([&]() { return view->framesDrawn > frames; }));
    const QImage zoomed = gui::Grab(*view);
    EXPECT_NE(zoomed, before);

    frames = view->framesDrawn;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre);
    QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(60, 0)), QPointF(view->mapToGlobal(centre)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre + QPoint(60, 0));
    ASSERT_TRUE(gui::WaitFor([&]() { return view->framesDrawn > frames; }));
    const QImage turned = gui::Grab(*view);
    gui::SaveFrame(turned, "window_preview_turned");
    EXPECT_NE(turned, zoomed);
    // The turned view must still show the red cloud, with a lower bound of 1000 pixels.
    EXPECT_GT(gui::CountColour(turned, kRed.rgb()), 1000);
}

TEST_F(WindowTest, ClosingStoresOnlyGeometryAndStateAndParametersStartFromTheForm)
{
    // The layout's minimum height is above the form's 804 in this style.
    window->resize(760, window->height() + 30);
    const QSize stored = window->size();
    window->ui.doubleSpinBox_leafsize->setValue(7.5);
    window->ui.comboBox_RegistrationType->setCurrentIndex(3);
    // Exit closes the window, which is when the settings below are written.
    window->ui.actionExit->trigger();
    EXPECT_FALSE(window->isVisible());

    QSettings settings("Halvid", "Batch Cloud Merger");
    EXPECT_TRUE(settings.fileName().startsWith(gui::SettingsFolder())) << settings.fileName().toStdString();
    // Only these two keys exist, so the leaf size of 7.5 and registration index 3 set above are
    // not stored.
    EXPECT_EQ(settings.allKeys(), QStringList({"mainWindow/geometry", "mainWindow/state"}));

    // The old window is destroyed first, so the new one reads the settings it wrote on closing.
    window.reset();
    window = std::make_unique<batch_cloudMerger>();
    EXPECT_EQ(window->size(), stored);
    // The parameters come back as the form's values, 2.0 and index 0, not 7.5 and 3.
    EXPECT_DOUBLE_EQ(window->ui.doubleSpinBox_leafsize->value(), 2.0);
    EXPECT_FLOAT_EQ(window->worker->leafSize, 2.0f);
    EXPECT_EQ(window->worker->registrationType, 0);
    EXPECT_TRUE(window->ui.dockWidget_Preview->isVisibleTo(window.get()));
}
} // namespace
