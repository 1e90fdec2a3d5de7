#include "app/settingsstore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "app/capturefoldercheck.h"
#include "placement/windowplacement.h"
#include "settings/settingsfailure.h"
#include "formats/numberedfiles.h"
#include "ui_scanner.h"

namespace
{

// Reads and writes keys of the open group in the shifted encoding. A store that is not read
// (its file is not in the settings format) has every key missing.
class shiftedStore
{
  public:
    explicit shiftedStore(QSettings& settings, bool read = true) : settings(settings), read(read) {}

    QVariant Value(const char* key, const QVariant& missing = QVariant()) const
    {
        return read ? settings.value(key, missing) : missing;
    }
    int Int(const char* key, int fallback)
    {
        const int v = Value(key, 0).toInt() - 1;
        return v == -1 ? fallback : v;
    }
    // A combo box's current index: one outside its list selects the default, with one line.
    int Index(const char* key, int fallback, const QComboBox* box)
    {
        const int v = Int(key, fallback);
        if (v >= 0 && v < box->count())
            return v;
        printf("Stored \"%s\" index %d is not in its list (0 to %d): the default %d is used\n", key, v,
               box->count() - 1, fallback);
        return fallback;
    }
    // Spin boxes clamp any number, but "nan" or "inf" in the file is no number to clamp.
    double Double(const char* key, double fallback)
    {
        const double v = Value(key, 0.0).toDouble() - 1.0;
        if (std::isfinite(v))
            return v == -1.0 ? fallback : v;
        printf("Stored \"%s\" is not a number: the default %g is used\n", key, fallback);
        return fallback;
    }
    bool Bool(const char* key, bool fallback)
    {
        const int v = Value(key, 0).toInt() - 1;
        return v == -1 ? fallback : v == 1;
    }
    void SetInt(const char* key, int v) { settings.setValue(key, v + 1); }
    void SetDouble(const char* key, double v) { settings.setValue(key, v + 1.0); }
    void SetBool(const char* key, bool on) { settings.setValue(key, on ? 2 : 1); }

  private:
    QSettings& settings;
    bool read;
};

// Keys 25 to 42: the check boxes, checkable group boxes and checkable actions, in store order.
struct switchKey
{
    const char* key;
    bool fallback;
};

constexpr switchKey SWITCH_KEYS[] = {
    {"Do PointCloud", true},         {"Do NITE", true},
    {"Reuse Calib Data", false},     {"SaveLoad Calib Data", false},
    {"Auto Camera Rotation", true},  {"Dark Skin", true},
    {"BVH Write Positions", false},  {"Show PointCloud", true},
    {"Show User Text", true},        {"Show User Status Text", true},
    {"Show Joints", true},           {"Show Bones Global", false},
    {"Show Bones Local", true},      {"Show Axis", false},
    {"Show Search Radii", false},    {"Sounds", true},
    {"Show Low FPS Warnings", true}, {"Extensions Enable Wrists", false},
};

// The same order as SWITCH_KEYS; each entry reads or sets one checked state.
struct switchControl
{
    std::function<bool()> checked;
    std::function<void(bool)> setChecked;
};

template <typename T> switchControl Switch(T* control)
{
    return {[control] { return control->isChecked(); }, [control](bool on) { control->setChecked(on); }};
}

std::vector<switchControl> SwitchControls(const Ui_Scanner& ui)
{
    return {Switch(ui.checkBox_enablePointCloud),
            Switch(ui.groupBox_userTracking),
            Switch(ui.checkBox_reuseCalibData),
            Switch(ui.checkBox_userCalibToDisk),
            Switch(ui.groupBox_autoCamRot),
            Switch(ui.actionDark_Skin),
            Switch(ui.checkBox_writePositions),
            Switch(ui.actionPointcloud_points),
            Switch(ui.actionUser_text),
            Switch(ui.actionUser_Status_Text),
            Switch(ui.actionUser_Joint_Positions),
            Switch(ui.actionUser_Bones_Global),
            Switch(ui.actionUser_Bones_Local),
            Switch(ui.actionUser_Axis),
            Switch(ui.actionSearch_Radii),
            Switch(ui.actionSounds),
            Switch(ui.actionLow_FPS_warnings),
            Switch(ui.groupBox_Extensions_Wrists)};
}

const char* const GROUP = "mainWindow";

// The store parses a section of its file only when a key of it is asked for: every key, to know.
bool InSettingsFormat(const QSettings& settings)
{
    (void)settings.allKeys();
    return settings.status() != QSettings::FormatError;
}

// The store keeps what it parsed of a file and says nothing more of it while the file is
// unchanged, so the unreadable file the load found is noted for the save.
struct fileStamp
{
    QString path;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const fileStamp& other) const
    {
        return path == other.path && size == other.size && modified == other.modified;
    }
};

fileStamp Stamp(const QString& path)
{
    const QFileInfo info(path);
    return {path, info.exists() ? info.size() : -1, info.lastModified()};
}

fileStamp& UnreadableAtLoad()
{
    static fileStamp stamp;
    return stamp;
}

} // namespace

QString DefaultCaptureFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Halvid_Kinect_Captures";
}

void LoadSettings(QMainWindow* window, Ui_Scanner& ui)
{
    QSettings settings("Halvid", "Kinect");
    // Whatever the parser made of such a file is no one's settings; the file stays as it is
    // until the save keeps it aside.
    const bool readable = InSettingsFormat(settings);
    UnreadableAtLoad() = readable ? fileStamp() : Stamp(settings.fileName());
    if (!readable)
    {
        printf("Settings file \"%s\" cannot be read (it is not in the settings format): the defaults are "
               "used\n",
               qPrintable(settings.fileName()));
        fflush(stdout);
    }
    settings.beginGroup(GROUP);
    shiftedStore store(settings, readable);
    if (window->restoreGeometry(store.Value("geometry").toByteArray()))
        BringOntoScreen(window);
    window->restoreState(store.Value("state").toByteArray(), 0);

    const int updateMethod = store.Index("Update Method", 0, ui.comboBox_updateMethod);
    const int calculationMethod = store.Index("Calculation Method", 1, ui.comboBox_calculationMode);
    const int pointCloudFormat = store.Index("Pointcloud Format", 2, ui.comboBox_pointCloud_exportFormat);
    const int drawingMode = store.Index("Drawing Mode", 0, ui.comboBox_drawingMode);
    const int pointSize = store.Int("Point Size", 1);
    const double stretchFilter = store.Double("Stretch Filter", 0.3);
    const double minDepth = store.Double("Min Depth", 0.0);
    const double maxDepth = store.Double("Max Depth", 10.0);
    // Read as a typed folder is, so every use of it at start-up names the same folder.
    const QString captureFolder = CaptureFolderPath(store.Value("Capture Folder").toString());
    const int colorSource = store.Index("Color Source", 0, ui.comboBox_colorSource);
    const int colorExportFormat = store.Index("Color Export Format", 9, ui.comboBox_color_exportFormat);
    const int depthExportFormat = store.Index("Depth Export Format", 0, ui.comboBox_depth_exportFormat);
    const int depthInterpolation =
        store.Index("Depth Interpolation Mode", 0, ui.comboBox_depthInterpolationMethod);
    const double skeletonSmoothing = store.Double("Skeleton Smoothing", 0.6);
    const int bvhType = store.Index("BVH Type", 0, ui.comboBox_BVHtype);
    const double autoRotSpeed = store.Double("Auto Camera Rotation Speed", 0.04);
    const double autoRotAmount = store.Double("Auto Camera Rotation Amount", 5.0);
    const int bvhStartDelay = store.Int("BVH Start Delay", 4);
    const int tilt = store.Int("Tilt", 0);
    const double wristEstimateRatio = store.Double("Wrist Estimate Ratio", 0.8);
    const double wristSearchRadius = store.Double("Wrist Search Radius", 0.1);
    const double maxContinuousFPS = store.Double("Max Continuous FPS", 30.0);
    // Keys of earlier versions ("Color Mode", "Pointcloud Rotate", "Depth Registration", "Do Color",
    // "Do Depth") stay in old stores; nothing reads their values.

    ui.comboBox_updateMethod->setCurrentIndex(updateMethod);
    ui.comboBox_calculationMode->setCurrentIndex(calculationMethod);
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(pointCloudFormat);
    ui.comboBox_drawingMode->setCurrentIndex(drawingMode);
    ui.comboBox_colorSource->setCurrentIndex(colorSource);
    ui.comboBox_color_exportFormat->setCurrentIndex(colorExportFormat);
    ui.comboBox_depth_exportFormat->setCurrentIndex(depthExportFormat);
    ui.comboBox_depthInterpolationMethod->setCurrentIndex(depthInterpolation);
    ui.spinBox_pointSize->setValue(pointSize);
    ui.doubleSpinBox_stretchFilter->setValue(stretchFilter);
    ui.doubleSpinBox_minDepth->setValue(minDepth);
    ui.doubleSpinBox_maxDepth->setValue(maxDepth);
    ui.doubleSpinBox_skeletonSmoothing->setValue(skeletonSmoothing);
    ui.lineEdit_captureFolder->setText(captureFolder);
    ui.comboBox_BVHtype->setCurrentIndex(bvhType);
    ui.doubleSpinBox_autoCamRotSpeed->setValue(autoRotSpeed);
    ui.doubleSpinBox_autoCamRotAmount->setValue(autoRotAmount);
    ui.spinBox_BVHstartDelay->setValue(bvhStartDelay);
    ui.verticalSlider_tilt->setValue(tilt);
    ui.doubleSpinBox_wristEstimateRatio->setValue(wristEstimateRatio);
    ui.doubleSpinBox_wristSearchRadius->setValue(wristSearchRadius);
    ui.doubleSpinBox_maxContinuousFPS->setValue(maxContinuousFPS);
    const std::vector<switchControl> switches = SwitchControls(ui);
    for (size_t i = 0; i < switches.size(); ++i)
        switches[i].setChecked(store.Bool(SWITCH_KEYS[i].key, SWITCH_KEYS[i].fallback));

    const bool points = drawingMode == 0;
    ui.spinBox_pointSize->setEnabled(points);
    ui.doubleSpinBox_stretchFilter->setEnabled(!points);
    settings.endGroup();
}

namespace
{

void WriteSettings(QSettings& settings, QMainWindow* window, const Ui_Scanner& ui)
{
    settings.beginGroup(GROUP);
    settings.setValue("geometry", window->saveGeometry());
    settings.setValue("state", window->saveState(0));

    shiftedStore store(settings);
    store.SetInt("Update Method", ui.comboBox_updateMethod->currentIndex());
    store.SetInt("Calculation Method", ui.comboBox_calculationMode->currentIndex());
    store.SetInt("Pointcloud Format", ui.comboBox_pointCloud_exportFormat->currentIndex());
    store.SetInt("Drawing Mode", ui.comboBox_drawingMode->currentIndex());
    store.SetInt("Point Size", ui.spinBox_pointSize->value());
    store.SetDouble("Stretch Filter", ui.doubleSpinBox_stretchFilter->value());
    store.SetDouble("Min Depth", ui.doubleSpinBox_minDepth->value());
    store.SetDouble("Max Depth", ui.doubleSpinBox_maxDepth->value());
    settings.setValue("Capture Folder", ui.lineEdit_captureFolder->text());
    store.SetInt("Color Source", ui.comboBox_colorSource->currentIndex());
    store.SetInt("Color Export Format", ui.comboBox_color_exportFormat->currentIndex());
    store.SetInt("Depth Export Format", ui.comboBox_depth_exportFormat->currentIndex());
    store.SetInt("Depth Interpolation Mode", ui.comboBox_depthInterpolationMethod->currentIndex());
    store.SetDouble("Skeleton Smoothing", ui.doubleSpinBox_skeletonSmoothing->value());
    store.SetInt("BVH Type", ui.comboBox_BVHtype->currentIndex());
    store.SetDouble("Auto Camera Rotation Speed", ui.doubleSpinBox_autoCamRotSpeed->value());
    store.SetDouble("Auto Camera Rotation Amount", ui.doubleSpinBox_autoCamRotAmount->value());
    store.SetInt("BVH Start Delay", ui.spinBox_BVHstartDelay->value());
    store.SetInt("Tilt", ui.verticalSlider_tilt->value());
    store.SetDouble("Wrist Estimate Ratio", ui.doubleSpinBox_wristEstimateRatio->value());
    store.SetDouble("Wrist Search Radius", ui.doubleSpinBox_wristSearchRadius->value());
    store.SetDouble("Max Continuous FPS", ui.doubleSpinBox_maxContinuousFPS->value());
    const std::vector<switchControl> switches = SwitchControls(ui);
    for (size_t i = 0; i < switches.size(); ++i)
        store.SetBool(SWITCH_KEYS[i].key, switches[i].checked());
    settings.endGroup();
}

// Moves a file that is not in the settings format to the first free name of "<file>.unreadable",
// "<file>.unreadable.2", ...: the store would write back what it parsed out of it, and it may
// be the only copy of someone's settings. On failure, kept is the name tried and error the errno.
bool KeepAside(const QString& file, QString& kept, int& error)
{
    std::string to;
    const bool moved = formats::RenameToFreeName(
        QFile::encodeName(file).toStdString(),
        [&](int n)
        {
            return QFile::encodeName(file + ".unreadable" + (n == 1 ? QString() : QString(".%1").arg(n)))
                .toStdString();
        },
        1, 1000, to, error);
    kept = QFile::decodeName(to.c_str());
    return moved;
}

} // namespace

void SaveSettings(QMainWindow* window, const Ui_Scanner& ui)
{
    QString kept;
    {
        const QSettings existing("Halvid", "Kinect");
        const fileStamp stamp = Stamp(existing.fileName());
        const bool unreadable =
            !InSettingsFormat(existing) || (stamp.size >= 0 && stamp == UnreadableAtLoad());
        int error = 0;
        if (unreadable && !KeepAside(existing.fileName(), kept, error))
        {
            printf("Settings not saved to \"%s\": the file is not in the settings format and cannot be kept "
                   "as \"%s\" (%s)\n",
                   qPrintable(existing.fileName()), qPrintable(kept), std::strerror(error));
            fflush(stdout);
            return;
        }
        if (unreadable)
            UnreadableAtLoad() = fileStamp();
    }
    // A new store: the one that met the unreadable file would go on reporting it.
    QSettings settings("Halvid", "Kinect");
    WriteSettings(settings, window, ui);
    settings.sync();
    const bool saved = settings.status() == QSettings::NoError;
    const QString file = settings.fileName();
    if (!kept.isEmpty() && saved)
        printf("Settings saved to \"%s\"; the file there was not in the settings format and is kept as "
               "\"%s\"\n",
               qPrintable(file), qPrintable(kept));
    else if (!kept.isEmpty())
        printf("Settings not saved to \"%s\": %s; the file there was not in the settings format and is kept "
               "as \"%s\"\n",
               qPrintable(file), qPrintable(SettingsWriteFailure(settings)), qPrintable(kept));
    else if (!saved)
        printf("Settings not saved to \"%s\": %s\n", qPrintable(file),
               qPrintable(SettingsWriteFailure(settings)));
    fflush(stdout);
}
