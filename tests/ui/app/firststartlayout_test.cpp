// The window at first start on this platform's fonts, in a 1280 x 1024 X server: every label,
// button, combo box and spin box of the docks gets the room it asks for and lies inside what its
// dock shows, on every tab, with no horizontal scroll bar; every dock title reads whole.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "windowfixture.h"

namespace
{

using FirstStartLayout = freshUser;

// What a user reads off a widget: its text, or its current item.
QString Shown(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    return {};
}

// The dock's title has the room between the frame and the title bar's float button.
QString TitleCut(QDockWidget* dock)
{
    auto* floatButton = dock->findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    if (!floatButton || !floatButton->isVisibleTo(dock))
        return {};
    const int frame = dock->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, dock);
    const int margin = dock->style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, dock);
    const int room = floatButton->geometry().left() - frame - 2 * margin;
    const int text = dock->fontMetrics().horizontalAdvance(dock->windowTitle());
    if (text <= room)
        return {};
    return QString("%1: title \"%2\" needs %3 of %4")
        .arg(dock->objectName(), dock->windowTitle())
        .arg(text)
        .arg(room);
}

// The faults of one dock as it stands: controls narrower or lower than they ask for, parts
// outside the scroll area's viewport, a horizontal scroll bar, a cut title.
QStringList Clipped(QDockWidget* dock)
{
    QStringList faults;
    if (!dock->isVisible())
        return {dock->objectName() + ": hidden"};
    if (QString cut = TitleCut(dock); !cut.isEmpty())
        faults << cut;
    QWidget* content = dock->widget();
    QScrollArea* scroll = content->findChild<QScrollArea*>();
    if (scroll && scroll->horizontalScrollBar()->isVisible())
        faults << dock->objectName() + ": horizontal scroll bar";
    QWidget* shownArea = scroll ? scroll->viewport() : content;
    for (QWidget* w : content->findChildren<QWidget*>())
    {
        const bool button = qobject_cast<QPushButton*>(w);
        const bool text =
            qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QTabBar*>(w);
        const bool entry = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
        const bool group = qobject_cast<QGroupBox*>(w);
        if (!(text || entry || group) || !w->isVisibleTo(dock) || w->objectName().startsWith("qt_"))
            continue;
        const QString what =
            QString("%1 \"%2\" %3x%4").arg(w->objectName(), Shown(w)).arg(w->width()).arg(w->height());
        const QSize need = group ? w->minimumSizeHint() : w->sizeHint();
        if (w->width() < need.width())
            faults << what + QString(": narrower than its hint %1").arg(need.width());
        if (entry && w->height() < need.height())
            faults << what + QString(": lower than its hint %1").arg(need.height());
        // A push button's text needs its lines and the button's frame; the Capture dock keeps
        // its buttons lower than the style would make them.
        const int lines = Shown(w).count('\n') + 1;
        const int textHeight = button ? lines * w->fontMetrics().height() + 4 : w->minimumSizeHint().height();
        if (text && w->height() < textHeight)
            faults << what + QString(": lower than its text %1").arg(textHeight);
        const QRect inArea(w->mapTo(shownArea, QPoint(0, 0)), w->size());
        if (inArea.left() < 0 || inArea.right() >= shownArea->width())
            faults << what + QString(": cut off at the side (x %1 to %2 of %3)")
                                 .arg(inArea.left())
                                 .arg(inArea.right())
                                 .arg(shownArea->width());
    }
    return faults;
}

TEST_F(FirstStartLayout, EveryControlAndLabelOfTheDocksReadsWhole)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1280, 1024)) << "run under the suite's Xvfb";
    halvidKinect window;
    halvidKinectProbe probe(&window);
    Ui_Scanner& ui = probe.ui();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.tabWidget->currentIndex(), 1) << "first start shows the Pointcloud tab";

    QStringList faults;
    for (int tab : {1, 0, 2})
    {
        ui.tabWidget->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        for (QDockWidget* dock : window.findChildren<QDockWidget*>())
            for (const QString& fault : Clipped(dock))
                if (!faults.contains(fault))
                    faults << fault;
        // For a look at each tab as a user sees it.
        ui.dockWidget_PointcloudSettings->grab().save(
            QString(DC_BINARY_DIR "/ui_app_settings_tab%1.png").arg(tab));
    }
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join("\n"));
    // The window keeps the form's size.
    EXPECT_EQ(window.size(), QSize(1000, 700));
}

} // namespace
