// The settings store on the bare form: defaults of a first run, the shifted encoding read and
// written, and keys of earlier versions.
#include "app/settingsstore.h"

#include <QMainWindow>

#include "formvalues.h"
#include "windowfixture.h"

namespace
{

// The form on a plain main window, as the window's constructor has it before LoadState.
struct bareForm
{
    bareForm() { ui.setupUi(&window); }
    QMainWindow window;
    Ui_Scanner ui;
};

using SettingsStore = freshUser;

TEST_F(SettingsStore, FirstRunSelectsEveryDefault)
{
    bareForm form;
    LoadSettings(&form.window, form.ui);
    ExpectValues(FormValues(form.ui), FirstRunValues(DefaultCaptureFolder()), "first run");
    EXPECT_EQ(::DefaultCaptureFolder(), DefaultCaptureFolder());
    EXPECT_TRUE(form.ui.spinBox_pointSize->isEnabled());
    EXPECT_FALSE(form.ui.doubleSpinBox_stretchFilter->isEnabled());
}

struct storedCase
{
    const char* what;
    QVariantMap stored;   // as the store keeps it
    QVariantMap expected; // decoded, where it differs from the first run
};

TEST_F(SettingsStore, StoredValuesDecode)
{
    const storedCase cases[] = {
        {"point size 5 is stored as 6", {{"Point Size", 6}}, {{"Point Size", 5}}},
        {"a stored 0 selects the default", {{"Point Size", 0}, {"Color Export Format", 0}}, {}},
        {"stretch filter 0.25 stored as 1.25", {{"Stretch Filter", 1.25}}, {{"Stretch Filter", 0.25}}},
        {"booleans 1 off, 2 on, 3 off",
         {{"Do PointCloud", 1}, {"Reuse Calib Data", 2}, {"Dark Skin", 3}, {"Show Axis", 2}},
         {{"Do PointCloud", false}, {"Reuse Calib Data", true}, {"Dark Skin", false}, {"Show Axis", true}}},
        {"an empty capture folder selects the default", {{"Capture Folder", ""}}, {}},
        {"a stored capture folder", {{"Capture Folder", "/data/scans"}}, {{"Capture Folder", "/data/scans"}}},
        {"indices and doubles",
         {{"Update Method", 2}, {"Color Export Format", 1}, {"Max Continuous FPS", 11.0}, {"Tilt", -19}},
         {{"Update Method", 1}, {"Color Export Format", 0}, {"Max Continuous FPS", 10.0}, {"Tilt", -20}}},
        {"values beyond a control's range are clamped",
         {{"Point Size", 500}, {"Max Depth", 42.0}},
         {{"Point Size", 99}, {"Max Depth", 10.0}}},
        {"keys of earlier versions change nothing",
         {{"Color Mode", 5},
          {"Pointcloud Rotate", 2},
          {"Depth Registration", 1},
          {"Do Color", 1},
          {"Do Depth", 1}},
         {}},
    };
    for (const storedCase& c : cases)
    {
        QSettings("Halvid", "Kinect").clear();
        Store(c.stored);
        bareForm form;
        LoadSettings(&form.window, form.ui);
        QVariantMap expected = FirstRunValues(DefaultCaptureFolder());
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            expected[it.key()] = it.value();
        ExpectValues(FormValues(form.ui), expected, c.what);
    }
}

TEST_F(SettingsStore, QuadsEnablesTheStretchFilterInsteadOfThePointSize)
{
    Store({{"Drawing Mode", 2}});
    bareForm form;
    LoadSettings(&form.window, form.ui);
    EXPECT_EQ(form.ui.comboBox_drawingMode->currentText(), "Quads");
    EXPECT_FALSE(form.ui.spinBox_pointSize->isEnabled());
    EXPECT_TRUE(form.ui.doubleSpinBox_stretchFilter->isEnabled());
}

TEST_F(SettingsStore, SavedValuesAreShiftedAndReadBackUnchanged)
{
    bareForm first;
    LoadSettings(&first.window, first.ui);
    first.ui.spinBox_pointSize->setValue(5);
    first.ui.doubleSpinBox_stretchFilter->setValue(0.25);
    first.ui.comboBox_drawingMode->setCurrentIndex(1);
    first.ui.comboBox_depth_exportFormat->setCurrentIndex(4);
    first.ui.checkBox_enablePointCloud->setChecked(false);
    first.ui.actionUser_Axis->setChecked(true);
    first.ui.groupBox_Extensions_Wrists->setChecked(true);
    first.ui.lineEdit_captureFolder->setText("/data/scans");
    first.ui.verticalSlider_tilt->setValue(-12);
    first.ui.doubleSpinBox_minDepth->setValue(0.0);
    SaveSettings(&first.window, first.ui);

    QSettings settings("Halvid", "Kinect");
    settings.beginGroup("mainWindow");
    EXPECT_EQ(settings.allKeys().size(), 42);
    EXPECT_EQ(settings.value("Point Size").toInt(), 6);
    EXPECT_DOUBLE_EQ(settings.value("Stretch Filter").toDouble(), 1.25);
    EXPECT_EQ(settings.value("Drawing Mode").toInt(), 2);
    EXPECT_EQ(settings.value("Depth Export Format").toInt(), 5);
    EXPECT_EQ(settings.value("Do PointCloud").toInt(), 1);
    EXPECT_EQ(settings.value("Show Axis").toInt(), 2);
    EXPECT_EQ(settings.value("Extensions Enable Wrists").toInt(), 2);
    EXPECT_EQ(settings.value("Capture Folder").toString(), "/data/scans");
    EXPECT_EQ(settings.value("Tilt").toInt(), -11);
    EXPECT_DOUBLE_EQ(settings.value("Min Depth").toDouble(), 1.0);
    EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("state").toByteArray().isEmpty());
    settings.endGroup();

    bareForm second;
    LoadSettings(&second.window, second.ui);
    ExpectValues(FormValues(second.ui), FormValues(first.ui), "read back");
}

} // namespace
