// The file list: files and folders added through the (answered) dialogs, sorting, check states,
// the master combo, cancelled dialogs, and rows that typing cannot change.
#include "windowfixture.h"

#include "app/pathdelegate.h"
#include "consolecapture.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

namespace
{
using windowtest::WindowTest;

QStringList ListedPaths(const QTableWidget* table)
{
    QStringList paths;
    for (int row = 0; row < table->rowCount(); ++row)
        paths << table->item(row, 0)->text();
    return paths;
}

QList<Qt::CheckState> CheckStates(const QTableWidget* table)
{
    QList<Qt::CheckState> states;
    for (int row = 0; row < table->rowCount(); ++row)
        states << table->item(row, 0)->checkState();
    return states;
}

QStringList ComboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

TEST_F(WindowTest, AddedFilesAreListedSortedCheckedAndNameTheMaster)
{
    const QString c = WriteCapture("b", 3, 2.0f);
    const QString a = WriteCapture("a", 1, 0.0f);
    const QString b = WriteCapture("a", 2, 1.0f);
    const auto& ui = window->ui;
    fixtures::consoleCapture console;
    AddFiles({c, a, b});

    EXPECT_EQ(dialogCalls, QStringList({"Select one or more files to open|" + window->defaultFolder +
                                        "|Halvid Kinect BIN files (*.bin)"}));
    EXPECT_EQ(ListedPaths(ui.tableWidget_fileList), QStringList({a, b, c}));
    EXPECT_EQ(CheckStates(ui.tableWidget_fileList),
              QList<Qt::CheckState>({Qt::Checked, Qt::Checked, Qt::Checked}));
    EXPECT_EQ(ComboItems(ui.comboBox_Master),
              QStringList({"pointCloud_0001", "pointCloud_0002", "pointCloud_0003"}));
    EXPECT_EQ(ui.comboBox_Master->currentIndex(), 0);
    EXPECT_EQ(worker->MasterFile(), a);
    EXPECT_EQ(ui.tableWidget_fileList->horizontalHeaderItem(0)->text(), "FilePath");

    ui.comboBox_Master->setCurrentIndex(2);
    EXPECT_EQ(worker->MasterFile(), c);

    // The next dialog starts in the folder of the current row (row 0 without one), printed.
    console.Text();
    fixtures::consoleCapture folderLine;
    AddFiles({});
    EXPECT_EQ(dialogCalls.last(),
              "Select one or more files to open|" + folder.path() + "/a|Halvid Kinect BIN files (*.bin)");
    EXPECT_EQ(folderLine.Text(), (folder.path() + "/a\n").toStdString());
    ui.tableWidget_fileList->setCurrentCell(2, 0);
    AddFiles({});
    EXPECT_EQ(window->defaultFolder, folder.path() + "/b");
    // Cancelled: nothing changed.
    EXPECT_EQ(ListedPaths(ui.tableWidget_fileList), QStringList({a, b, c}));
    EXPECT_EQ(worker->MasterFile(), c);
}

// What a row's cell paints, as the window's style lays it out: the list's delegate's text,
// elided again as the style would where it did not fit.
QString Shown(const QTableWidget* table, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.widget = table;
    option.font = table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.textElideMode = table->textElideMode();
    const QModelIndex index = table->model()->index(row, 0);
    option.rect = table->visualRect(index);
    const auto* delegate = qobject_cast<const pathDelegate*>(table->itemDelegateForColumn(0));
    if (!delegate)
        return QString();
    const QString text = delegate->ShownText(option, index);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    QStyle* style = table->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, table);
    return option.fontMetrics.elidedText(text, option.textElideMode, room.width() - 2 * margin);
}

// Paths longer than the list is wide: each row shows the start of its path and the whole file
// name, elided in the middle, with the whole path as its text and its tool tip; nothing is
// hidden sideways.
TEST_F(WindowTest, FileNamesShowWholeWithTheirPathElidedInTheMiddle)
{
    const QString session = "Halvid_Kinect_Captures/16-12-2026 (Wed)  10.00.00 living room, second try";
    const QStringList paths = {WriteCapture(session, 1, 0.0f), WriteCapture(session, 2, 1.0f)};
    AddFiles(paths);
    QTableWidget* table = window->ui.tableWidget_fileList;
    gui::SaveFrame(table->grab().toImage(), "file_list_long_paths");

    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(table->columnViewportPosition(0) + table->columnWidth(0), table->viewport()->width());
    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(Row(row)->text(), paths[row]);
        EXPECT_EQ(Row(row)->toolTip(), paths[row]);
        const QString shown = Shown(table, row);
        ASSERT_NE(shown, paths[row]) << "the list is wide enough for the whole path";
        EXPECT_TRUE(shown.endsWith(QFileInfo(paths[row]).fileName())) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(paths[row].left(5))) << shown.toStdString();
    }
}

// Whatever the lengths of the folder and the room, an elided path fits its room whole, so the
// view never elides it again, and ends in the whole file name wherever that fits.
TEST_F(WindowTest, AnElidedPathFitsItsRoomAndKeepsTheFileName)
{
    const QFontMetrics metrics(window->ui.tableWidget_fileList->font());
    const QString name = "pointCloud_0001.bin";
    for (int folder = 1; folder <= 60; ++folder)
        for (const int width : {120, 160, 233, 301})
        {
            const QString path =
                "/tmp/" + QString("qt_temp-abcdefghij kl").repeated(3).left(folder) + "/" + name;
            const QString shown = pathDelegate::ElidedPath(path, metrics, width);
            ASSERT_EQ(metrics.elidedText(shown, Qt::ElideMiddle, width), shown) << "elided again";
            if (metrics.horizontalAdvance("/tmp\u2026/" + name) <= width)
            {
                ASSERT_TRUE(shown.endsWith("/" + name)) << shown.toStdString() << " in " << width;
            }
        }
}

TEST_F(WindowTest, ToggleCheckAllUncheckAllAndClearList)
{
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f),
                               WriteCapture("a", 3, 2.0f)};
    AddFiles(paths);
    const auto& ui = window->ui;
    const QTableWidget* table = ui.tableWidget_fileList;
    Row(1)->setCheckState(Qt::Unchecked);

    Click(ui.pushButton_toggleList);
    EXPECT_EQ(CheckStates(table), QList<Qt::CheckState>({Qt::Unchecked, Qt::Checked, Qt::Unchecked}));
    Click(ui.pushButton_CheckAll);
    EXPECT_EQ(CheckStates(table), QList<Qt::CheckState>({Qt::Checked, Qt::Checked, Qt::Checked}));
    Click(ui.pushButton_UncheckAll);
    EXPECT_EQ(CheckStates(table), QList<Qt::CheckState>({Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}));
    // Nothing checked: Start does nothing.
    Click(ui.pushButton_StartStop);
    EXPECT_EQ(ButtonText(), "Start Processing");
    EXPECT_FALSE(worker->isRunning());

    Click(ui.pushButton_clearList);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(ui.comboBox_Master->count(), 0);
    EXPECT_EQ(ui.comboBox_Master->currentIndex(), -1);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "FilePath");
    // The master path stays what it was; an empty combo changes nothing.
    EXPECT_EQ(worker->MasterFile(), paths[0]);
}

// A row holds the path the batch reads: typing, F2 or a double click on a selected row opens no
// editor and the path stays as listed.
TEST_F(WindowTest, TypingOnASelectedRowLeavesItsPath)
{
    const QStringList paths = {WriteCapture("a", 1, 0.0f), WriteCapture("a", 2, 1.0f)};
    AddFiles(paths);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTableWidget* table = window->ui.tableWidget_fileList;
    const QPoint centre = table->visualItemRect(Row(1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(table->currentRow(), 1);

    // Keys go where a user's keys go: to the focus widget, an editor once one opens.
    const auto type = [table](const char* keys)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClicks(focus ? focus : table, keys);
    };
    type("x.obj");
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : table, Qt::Key_F2);
    type("y");
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    type("z\r");

    EXPECT_TRUE(table->viewport()->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(ListedPaths(table).join("\n").toStdString(), paths.join("\n").toStdString());
    EXPECT_EQ(CheckStates(table), QList<Qt::CheckState>({Qt::Checked, Qt::Checked}));
}

TEST_F(WindowTest, AddFolderListsItsBINFilesSortedAndEmptyOrCancelledChangeNothing)
{
    const QString b = WriteCapture("captures", 2, 1.0f);
    const QString a = WriteCapture("captures", 1, 0.0f);
    QFile(folder.path() + "/captures/notes.txt").open(QIODevice::WriteOnly);
    QDir().mkpath(folder.path() + "/captures/sub.bin");
    QDir().mkpath(folder.path() + "/empty");
    const auto& ui = window->ui;

    folderAnswer = folder.path() + "/empty";
    Click(ui.pushButton_addFolder);
    EXPECT_EQ(dialogCalls, QStringList({"Open Directory|" + window->defaultFolder}));
    EXPECT_EQ(ui.tableWidget_fileList->rowCount(), 0);

    folderAnswer = folder.path() + "/captures";
    Click(ui.pushButton_addFolder);
    EXPECT_EQ(ListedPaths(ui.tableWidget_fileList), QStringList({a, b}));
    EXPECT_EQ(ComboItems(ui.comboBox_Master), QStringList({"pointCloud_0001", "pointCloud_0002"}));
    EXPECT_EQ(worker->MasterFile(), a);

    fixtures::consoleCapture console;
    folderAnswer.clear();
    Click(ui.pushButton_addFolder);
    EXPECT_EQ(dialogCalls.last(), "Open Directory|" + folder.path() + "/captures");
    EXPECT_EQ(ListedPaths(ui.tableWidget_fileList), QStringList({a, b}));
}
} // namespace
