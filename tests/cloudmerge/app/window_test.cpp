// The main window at its first start: title, form values pushed into the worker, enabled states
// under each registration type and export format, the presets, and the preview action that
// follows the dock.
#include "windowfixture.h"

#include "merge/pointcloudexporter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

namespace
{
using windowtest::WindowTest;

std::vector<QWidget*> ICPGroup(const Ui::batch_cloudMergerClass& ui)
{
    return {ui.label_PCL,
            ui.label_epsilon,
            ui.doubleSpinBox_epsilon,
            ui.pushButton_Preset_ICP_Quick,
            ui.pushButton_Preset_ICP,
            ui.pushButton_Preset_ICP_Accurate};
}

std::vector<QWidget*> SACIAGroup(const Ui::batch_cloudMergerClass& ui)
{
    return {ui.label_SACIA1,
            ui.label_SACIA2,
            ui.label_SearchRadius,
            ui.label,
            ui.doubleSpinBox_SearchRadius,
            ui.doubleSpinBox_minSampleDistance,
            ui.pushButton_Preset_SACIA_Quick,
            ui.pushButton_Preset_SACIA,
            ui.pushButton_Preset_SACIA_Accurate};
}

std::vector<QWidget*> CommonGroup(const Ui::batch_cloudMergerClass& ui)
{
    return {ui.label_AlignTo,      ui.comboBox_AlignTo,        ui.checkBox_downsample,
            ui.label_leafsize,     ui.doubleSpinBox_leafsize,  ui.label_iterations,
            ui.spinBox_iterations, ui.label_distanceThreshold, ui.doubleSpinBox_distanceThreshold};
}

void ExpectEnabled(const std::vector<QWidget*>& widgets, bool enabled)
{
    for (QWidget* w : widgets)
        EXPECT_EQ(w->isEnabled(), enabled) << w->objectName().toStdString();
}

// The form's own controls, as the window shows them (not the ones Qt makes inside them).
std::vector<QWidget*> Controls(const batch_cloudMerger& window)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : window.ui.centralWidget->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLabel*>(w) ||
             qobject_cast<QProgressBar*>(w)) &&
            !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && w->isVisibleTo(&window))
            controls.push_back(w);
    return controls;
}

// Inside the window and inside whatever scrolls it, as far as it is scrolled.
bool ShownWhole(QWidget* w, const batch_cloudMerger& window)
{
    const QRect shown(w->mapTo(&window, QPoint(0, 0)), w->size());
    if (!window.rect().contains(shown))
        return false;
    for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p))
            if (!QRect(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size())
                     .contains(shown))
                return false;
    return true;
}

// No control squeezed below the height it asks for or its least width, and each one can be
// scrolled into view whole.
void ExpectEveryControlUsable(const batch_cloudMerger& window)
{
    const std::vector<QWidget*> controls = Controls(window);
    EXPECT_GE(controls.size(), 40u);
    for (QWidget* w : controls)
    {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_GE(w->height(), w->sizeHint().height());
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
        for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p))
                area->ensureWidgetVisible(w, 0, 0);
        EXPECT_TRUE(ShownWhole(w, window));
    }
}

TEST_F(WindowTest, FirstStartShowsTheFormValuesWithRegistrationOff)
{
    const auto& ui = window->ui;
    EXPECT_EQ(window->windowTitle(), "Halvid Kinect Batch Cloud Merger v0.22");
    EXPECT_EQ(ui.comboBox_RegistrationType->currentText(), "None");
    ExpectEnabled(ICPGroup(ui), false);
    ExpectEnabled(SACIAGroup(ui), false);
    ExpectEnabled(CommonGroup(ui), false);
    // Sequence mode: no master.
    EXPECT_EQ(ui.comboBox_AlignTo->currentText(), "Sequence");
    ExpectEnabled({ui.label_Master, ui.comboBox_Master}, false);
    EXPECT_EQ(ui.comboBox_Master->currentIndex(), -1);
    // Points export: the stretch filter is for quads only.
    ExpectEnabled({ui.label_stretchFilter, ui.doubleSpinBox_stretchFilter}, false);
    ExpectEnabled({ui.label_outputType, ui.comboBox_exportType, ui.checkBox_fillInvalids}, true);
    EXPECT_EQ(ui.doubleSpinBox_epsilon->text(), "0.01000");
    EXPECT_EQ(ui.pushButton_StartStop->text(), "Start Processing");
    EXPECT_EQ(ui.progressBar->value(), ui.progressBar->minimum() - 1); // reset

    // The worker starts from the form's values, in the form's units.
    EXPECT_EQ(worker->exportFormat, 1);
    EXPECT_EQ(worker->exportType, 0);
    EXPECT_FALSE(worker->fillInvalids);
    EXPECT_DOUBLE_EQ(worker->exporter->stretch, 0.3);
    EXPECT_EQ(worker->registrationType, 0);
    EXPECT_EQ(worker->alignTo, 1);
    EXPECT_TRUE(worker->doDownsample);
    EXPECT_FLOAT_EQ(worker->leafSize, 2.0f);
    EXPECT_EQ(worker->maxIterations, 512);
    EXPECT_DOUBLE_EQ(worker->epsilon, 0.01);
    EXPECT_DOUBLE_EQ(worker->distanceThreshold, 5.0);
    EXPECT_DOUBLE_EQ(worker->searchRadius, 0.4);
    EXPECT_DOUBLE_EQ(worker->minSampleDistance, 0.01);
    EXPECT_EQ(window->defaultFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                         "/Halvid_Kinect_Captures");
}

// The form asks for more than its stored 800 x 804 in this style and font: the first start opens
// at least at what the layout asks for (within the screen), so the file list is not cut short.
TEST_F(WindowTest, FirstStartOpensAtLeastAtTheSizeTheFormAsksFor)
{
    const QSize available = QGuiApplication::primaryScreen()->availableSize();
    const QSize asked = window->sizeHint().boundedTo(available);
    EXPECT_GE(window->width(), asked.width()) << window->sizeHint().width();
    EXPECT_GE(window->height(), asked.height()) << window->sizeHint().height();
    QTableWidget* list = window->ui.tableWidget_fileList;
    EXPECT_GE(list->width(), list->minimumSizeHint().width());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window->frameGeometry()));
    ExpectEveryControlUsable(*window);
}

struct screenCase
{
    const char* name;
    QSize size; // the whole screen (Xvfb has no window frame or panel), or a window made that small
};
// Test names stay the same from build to build.
void PrintTo(const screenCase& c, std::ostream* os)
{
    *os << c.name;
}

class FitsTheScreen : public WindowTest, public ::testing::WithParamInterface<screenCase>
{
  protected:
    // A resize reaches nested layouts (the scrolled panels') through posted events, one layer a
    // round; a few rounds settle every layer.
    static void LayOut()
    {
        for (int round = 0; round < 8; ++round)
        {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// On a laptop's screen the whole window shows within it: the menu, the panels (which scroll
// where the screen is short), the Start button, the preview and the status bar. No control is
// squeezed below the size it asks for, every one can be scrolled into view, and the height the
// panels do not need goes to the preview.
TEST_P(FitsTheScreen, EveryControlAtItsSizeAndThePreviewTakesTheRest)
{
    const QSize screen = GetParam().size;
    const auto& ui = window->ui;
    window->resize(screen);
    ASSERT_TRUE(gui::WaitFor([&]() { return window->size() == screen; }, 10000))
        << "the window stays " << window->width() << " x " << window->height();
    LayOut();
    // From the X server: a grab of the widgets leaves the OpenGL preview out.
    gui::SaveFrame(window->screen()->grabWindow(window->winId()).toImage(),
                   QString("window_on_%1").arg(GetParam().name));

    for (QWidget* w : {static_cast<QWidget*>(ui.menuBar), static_cast<QWidget*>(ui.statusBar),
                       static_cast<QWidget*>(ui.widget_pointCloud),
                       static_cast<QWidget*>(ui.pushButton_StartStop), static_cast<QWidget*>(ui.progressBar)})
        EXPECT_TRUE(ShownWhole(w, *window)) << w->objectName().toStdString();
    EXPECT_GE(ui.widget_pointCloud->height(), 150);
    ExpectEveryControlUsable(*window);

    // A taller window: the preview grows, the panels stay as they were or grow to what they ask.
    const int preview = ui.widget_pointCloud->height();
    const int panels = ui.centralWidget->height();
    window->resize(screen + QSize(0, 200));
    ASSERT_TRUE(gui::WaitFor([&]() { return window->height() == screen.height() + 200; }, 10000));
    LayOut();
    const int grown = ui.centralWidget->height() - panels;
    EXPECT_LE(ui.centralWidget->height(), ui.centralWidget->sizeHint().height());
    EXPECT_EQ(ui.widget_pointCloud->height() - preview, 200 - grown);
}

INSTANTIATE_TEST_SUITE_P(Window, FitsTheScreen,
                         ::testing::Values(screenCase{"Laptop1366x768", {1366, 768}},
                                           screenCase{"Screen1280x720", {1280, 720}},
                                           screenCase{"Window900x650", {900, 650}}),
                         [](const ::testing::TestParamInfo<screenCase>& info) { return info.param.name; });

TEST_F(WindowTest, RegistrationTypesSwitchTheirGroupsAndTheMasterPairFollowsAlignTo)
{
    const auto& ui = window->ui;
    const struct
    {
        int index;
        bool icp, sacia, common;
    } cases[] = {
        {1, true, false, true}, {2, true, false, true}, {3, false, true, true}, {0, false, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        ui.comboBox_RegistrationType->setCurrentIndex(c.index);
        EXPECT_EQ(worker->registrationType, c.index);
        ExpectEnabled(ICPGroup(ui), c.icp);
        ExpectEnabled(SACIAGroup(ui), c.sacia);
        ExpectEnabled(CommonGroup(ui), c.common);
        ExpectEnabled({ui.label_Master, ui.comboBox_Master}, false);
    }
    ui.comboBox_RegistrationType->setCurrentIndex(1);
    ui.comboBox_AlignTo->setCurrentIndex(0);
    EXPECT_EQ(worker->alignTo, 0);
    ExpectEnabled({ui.label_Master, ui.comboBox_Master}, true);
    // The master pair follows align-to whatever the registration says.
    ui.comboBox_RegistrationType->setCurrentIndex(0);
    ExpectEnabled({ui.label_Master, ui.comboBox_Master}, true);
    ExpectEnabled({ui.comboBox_AlignTo}, false);
}

TEST_F(WindowTest, PresetsSetTheControlsAndTheWorkerReceivesThem)
{
    auto& ui = window->ui;
    const struct
    {
        QPushButton* button;
        int registration;
        double leaf;
        int iterations;
        double epsilon; // ICP presets only
        double distance;
    } cases[] = {
        {ui.pushButton_Preset_ICP_Accurate, 1, 0.1, 1024, 0.001, 5.0},
        {ui.pushButton_Preset_ICP_Quick, 1, 5.0, 256, 0.1, 5.0},
        {ui.pushButton_Preset_ICP, 1, 2.0, 512, 0.01, 5.0},
        {ui.pushButton_Preset_SACIA_Quick, 3, 4.0, 64, -1, 5.0},
        {ui.pushButton_Preset_SACIA, 3, 3.0, 256, -1, 5.0},
        {ui.pushButton_Preset_SACIA_Accurate, 3, 2.0, 512, -1, 5.0},
    };
    ui.checkBox_downsample->setChecked(false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button->text().toStdString());
        // Values a preset must overwrite.
        ui.doubleSpinBox_distanceThreshold->setValue(9.0);
        ui.doubleSpinBox_SearchRadius->setValue(2.0);
        ui.doubleSpinBox_minSampleDistance->setValue(0.5);
        const double epsilonBefore = ui.doubleSpinBox_epsilon->value();
        // The buttons of a method are enabled under it; the ICP presets select ICP also after
        // non-linear ICP.
        ui.comboBox_RegistrationType->setCurrentIndex(c.registration == 1 ? 2 : 3);
        ASSERT_TRUE(c.button->isEnabled());
        Click(c.button);
        EXPECT_EQ(ui.comboBox_RegistrationType->currentIndex(), c.registration);
        EXPECT_EQ(worker->registrationType, c.registration);
        EXPECT_DOUBLE_EQ(ui.doubleSpinBox_leafsize->value(), c.leaf);
        EXPECT_FLOAT_EQ(worker->leafSize, float(c.leaf));
        EXPECT_EQ(worker->maxIterations, c.iterations);
        EXPECT_DOUBLE_EQ(worker->distanceThreshold, c.distance);
        if (c.epsilon >= 0)
        {
            EXPECT_DOUBLE_EQ(worker->epsilon, c.epsilon);
            EXPECT_EQ(ui.doubleSpinBox_epsilon->text(), QString::number(c.epsilon, 'f', 5));
            EXPECT_DOUBLE_EQ(worker->searchRadius, 2.0);
        }
        else
        {
            EXPECT_DOUBLE_EQ(ui.doubleSpinBox_epsilon->value(), epsilonBefore);
            EXPECT_DOUBLE_EQ(worker->searchRadius, 0.4);
            EXPECT_DOUBLE_EQ(worker->minSampleDistance, 0.01);
        }
        // Down-sampling is never touched.
        EXPECT_FALSE(worker->doDownsample);
    }
}

TEST_F(WindowTest, ExportFormatAndTypeSwitchTheirControlsAndKeepTheWorkersChoices)
{
    auto& ui = window->ui;
    ui.checkBox_fillInvalids->setChecked(true);
    ui.comboBox_exportType->setCurrentIndex(1);
    EXPECT_TRUE(worker->fillInvalids);
    EXPECT_EQ(worker->exportType, 1);
    ExpectEnabled({ui.label_stretchFilter, ui.doubleSpinBox_stretchFilter}, true);
    ui.doubleSpinBox_stretchFilter->setValue(0.75);
    EXPECT_DOUBLE_EQ(worker->exporter->stretch, 0.75);

    for (int format : {0, 2, 3})
    {
        SCOPED_TRACE(format);
        ui.comboBox_outputFormat->setCurrentIndex(format);
        EXPECT_EQ(worker->exportFormat, format);
        ExpectEnabled({ui.label_outputType, ui.comboBox_exportType, ui.label_invalidPoints,
                       ui.checkBox_fillInvalids, ui.label_stretchFilter, ui.doubleSpinBox_stretchFilter},
                      false);
        // Filling and the export type still apply to the other formats.
        EXPECT_TRUE(worker->fillInvalids);
        EXPECT_EQ(worker->exportType, 1);
    }
    ui.comboBox_outputFormat->setCurrentIndex(1);
    ExpectEnabled({ui.comboBox_exportType, ui.checkBox_fillInvalids, ui.doubleSpinBox_stretchFilter}, true);
    ui.comboBox_exportType->setCurrentIndex(0);
    ExpectEnabled({ui.label_stretchFilter, ui.doubleSpinBox_stretchFilter}, false);
}

// Window > PointCloud Preview and the dock agree whichever way the dock is closed or opened, and
// after a restart restores the dock as it was left. Each step's read-back is printed.
TEST_F(WindowTest, PreviewActionFollowsTheDockThroughItsCloseButtonAndARestart)
{
    const auto readBack = [this](const char* step)
    {
        const bool checked = window->ui.actionPreview->isChecked();
        const bool visible = window->ui.dockWidget_Preview->isVisible();
        std::printf("%s: action %s, dock %s\n", step, checked ? "checked" : "unchecked",
                    visible ? "visible" : "hidden");
        EXPECT_EQ(checked, visible) << step;
        return visible;
    };
    EXPECT_TRUE(readBack("first start"));

    auto* closeButton =
        window->ui.dockWidget_Preview->findChild<QAbstractButton*>("qt_dockwidget_closebutton");
    ASSERT_NE(closeButton, nullptr);
    Click(closeButton);
    EXPECT_FALSE(readBack("dock's close button"));
    window->ui.actionPreview->trigger(); // one click brings it back
    EXPECT_TRUE(readBack("menu once"));
    window->ui.actionPreview->trigger();
    EXPECT_FALSE(readBack("menu again"));

    for (bool shown : {false, true})
    {
        window->ui.actionExit->trigger();
        window.reset();
        window = std::make_unique<batch_cloudMerger>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(readBack(shown ? "restart, left visible" : "restart, left hidden"), shown);
        window->ui.actionPreview->trigger();
        EXPECT_EQ(readBack("menu once after the restart"), !shown);
    }
}
} // namespace
