// The settings store on the bare form: defaults of a first run, the shifted encoding read and
// written, keys of earlier versions, stored values no control can show, a stored geometry off
// the screen, a store that cannot be written, and a file not in the settings format, which is
// said at the load and kept under a name of its own at the save.
#include "app/settingsstore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "capturefolder.h" // stdoutCapture
#include "formvalues.h"
#include "windowfixture.h"

namespace
{

// The form on a plain main window, as the window's constructor has it before LoadState.
struct bareForm
{
    // Lays out the controls on the window and builds nothing else, so LoadSettings meets the form
    // as the window's constructor leaves it, with no engine behind it.
    bareForm() { ui.setupUi(&window); }
    QMainWindow window;
    // setupUi makes its widgets children of window, so they are deleted along with the window.
    Ui_Scanner ui;
};

using SettingsStore = freshUser;

// The fixture starts with an empty store, so every control must end up on its first-run value.
TEST_F(SettingsStore, FirstRunSelectsEveryDefault)
{
    bareForm form;
    LoadSettings(&form.window, form.ui);
    ExpectValues(FormValues(form.ui), FirstRunValues(DefaultCaptureFolder()), "first run");
    // The program's DefaultCaptureFolder, in the global namespace, must agree with the fixture's
    // helper of the same name, because the expectations in these tests are built from the helper.
    EXPECT_EQ(::DefaultCaptureFolder(), DefaultCaptureFolder());
    EXPECT_TRUE(form.ui.spinBox_pointSize->isEnabled());
    EXPECT_FALSE(form.ui.doubleSpinBox_stretchFilter->isEnabled());
}

// One stored map and what it decodes to; expected lists only the keys that differ from the first
// run and is laid over the first-run values before the comparison.
struct storedCase
{
    const char* what;
    QVariantMap stored;   // as the store keeps it
    QVariantMap expected; // decoded, where it differs from the first run
};

// Numbers are stored one above their value: a stored 6 reads as point size 5, and 1.25 reads as
// stretch filter 0.25. Booleans are stored as 1 for off and 2 for on, and a stored 0 counts as no
// value, so the default is used.
TEST_F(SettingsStore, StoredValuesDecode)
{
    // Worked shifts: Update Method 2 reads as index 1, Max Continuous FPS 11.0 as 10.0, and Tilt
    // -19 as -20. Point Size 500 reads as 499 and is then clamped to 99, and Max Depth 42.0 reads
    // as 41 and is clamped to 10.
    const storedCase cases[] = {
        {"point size 5 is stored as 6", {{"Point Size", 6}}, {{"Point Size", 5}}},
        {"a stored 0 selects the default", {{"Point Size", 0}, {"Color Export Format", 0}}, {}},
        {"stretch filter 0.25 stored as 1.25", {{"Stretch Filter", 1.25}}, {{"Stretch Filter", 0.25}}},
        {"booleans 1 off, 2 on, 3 off",
         {{"Do PointCloud", 1}, {"Reuse Calib Data", 2}, {"Dark Skin", 3}, {"Show Axis", 2}},
         {{"Do PointCloud", false}, {"Reuse Calib Data", true}, {"Dark Skin", false}, {"Show Axis", true}}},
        {"an empty capture folder selects the default", {{"Capture Folder", ""}}, {}},
        {"a stored capture folder", {{"Capture Folder", "/data/scans"}}, {{"Capture Folder", "/data/scans"}}},
        {"a stored folder in the home folder",
         {{"Capture Folder", "~/scans"}},
         {{"Capture Folder", QDir::homePath() + "/scans"}}},
        {"a stored relative folder",
         {{"Capture Folder", "scans"}},
         {{"Capture Folder", DocumentsFolder() + "/scans"}}},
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
    // Each case clears the store and builds a new form, so no key or control state carries over
    // from the case before.
    for (const storedCase& c : cases)
    {
        // The same organisation and application pair the store uses; clear() drops every key,
        // including those under the mainWindow group.
        QSettings("Halvid", "Kinect").clear();
        Store(c.stored);
        bareForm form;
        LoadSettings(&form.window, form.ui);
        // Expectations start from the first-run values, and each key the case names overwrites its
        // entry.
        QVariantMap expected = FirstRunValues(DefaultCaptureFolder());
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            expected[it.key()] = it.value();
        ExpectValues(FormValues(form.ui), expected, c.what);
    }
}

// Combo boxes do not clamp: an index outside a list would leave it blank and reach the engine.
// Each such key, and a number that is none, takes its default, with one line naming the key.
TEST_F(SettingsStore, IndicesOutsideTheirListsAndNonNumbersSelectTheDefaultAndSaySo)
{
    // Each raw value is decoded before the range check. For example, Color Export Format 101 reads
    // as index 100, which is outside 0 to 11, so default 9 is used; Color Source -4 reads as -5.
    // The strings "inf" and "nan" are not accepted as numbers at all.
    Store({{"Update Method", 11},
           {"Calculation Method", 3},
           {"Pointcloud Format", 51},
           {"Drawing Mode", 3},
           {"Stretch Filter", "inf"},
           {"Max Depth", "nan"},
           {"Color Source", -4},
           {"Color Export Format", 101},
           {"Depth Export Format", -2},
           {"Depth Interpolation Mode", 5},
           {"BVH Type", 5}});
    bareForm form;
    // The capture starts before the load, so every line the load prints is caught, in the order
    // the load checks its keys.
    stdoutCapture out;
    LoadSettings(&form.window, form.ui);
    // The text must match exactly: one line per bad key, naming the decoded index, the list's
    // range and the default that was used.
    EXPECT_EQ(out.Text(),
              "Stored \"Update Method\" index 10 is not in its list (0 to 1): the default 0 is used\n"
              "Stored \"Calculation Method\" index 2 is not in its list (0 to 1): the default 1 is used\n"
              "Stored \"Pointcloud Format\" index 50 is not in its list (0 to 6): the default 2 is used\n"
              "Stored \"Drawing Mode\" index 2 is not in its list (0 to 1): the default 0 is used\n"
              "Stored \"Stretch Filter\" is not a number: the default 0.3 is used\n"
              "Stored \"Max Depth\" is not a number: the default 10 is used\n"
              "Stored \"Color Source\" index -5 is not in its list (0 to 1): the default 0 is used\n"
              "Stored \"Color Export Format\" index 100 is not in its list (0 to 11): the default 9 is used\n"
              "Stored \"Depth Export Format\" index -3 is not in its list (0 to 4): the default 0 is used\n"
              "Stored \"Depth Interpolation Mode\" index 4 is not in its list (0 to 3): the default 0 is "
              "used\n"
              "Stored \"BVH Type\" index 4 is not in its list (0 to 3): the default 0 is used\n");
    // After each fallback, the form is the same as on a first run.
    ExpectValues(FormValues(form.ui), FirstRunValues(DefaultCaptureFolder()), "out of range");
    EXPECT_TRUE(form.ui.spinBox_pointSize->isEnabled());
    EXPECT_FALSE(form.ui.doubleSpinBox_stretchFilter->isEnabled());
    // A blank combo box would show no text. This shows that index 0 of the update list is
    // selected.
    EXPECT_EQ(form.ui.comboBox_updateMethod->currentText(), "WaitAnyUpdateAll");
}

// What the window looked like on a larger screen, or beyond the edge of one since removed.
TEST_F(SettingsStore, StoredGeometryOffTheScreenIsBroughtOntoIt)
{
    // The screen's usable area with panels taken out. Both the restored and the shown window must
    // fit inside it.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* what;
        QRect stored;
    } cases[] = {
        {"larger than the screen, far off it",
         {available.right() + 2000, available.bottom() + 1500, 5000, 4000}},
        {"half off to the right and the bottom",
         {available.right() - 400, available.bottom() - 300, 1000, 700}},
        {"beyond the top-left corner", {available.left() - 2000, available.top() - 1500, 800, 600}},
        {"wider than the screen", {available.left(), available.top(), available.width() + 600, 500}},
    };
    // Each case writes only the geometry key, over whatever the case before stored.
    for (const auto& c : cases)
    {
        // Labels every failure in this loop with the case being run.
        SCOPED_TRACE(c.what);
        {
            // A throwaway window placed at the rectangle yields the bytes saveGeometry stores. The
            // braces destroy it before the form is loaded.
            QMainWindow stored;
            stored.setGeometry(c.stored);
            Store({{"geometry", stored.saveGeometry()}});
        }
        bareForm form;
        LoadSettings(&form.window, form.ui);
        // Checked right after the load, before any window manager has placed the window.
        EXPECT_TRUE(available.contains(form.window.geometry())) << "restored";
        form.window.show();
        // Showing the window adds its frame. The frame must fit the available area too, not just
        // the client area.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));
        EXPECT_TRUE(available.contains(form.window.frameGeometry())) << "shown";
        // No larger than it has to be, no smaller either.
        EXPECT_EQ(form.window.width(), std::min(c.stored.width(), available.width()));
        // Each side shrinks only as far as the screen needs. For example, "wider than the screen"
        // keeps height 500 but gets the available width, while "half off" keeps 1000 by 700 and is
        // only moved.
        EXPECT_EQ(form.window.height(), std::min(c.stored.height(), available.height()));
    }

    // A geometry that fits is kept as it was.
    const QRect fits(available.left() + 30, available.top() + 40, 700, 500);
    {
        QMainWindow stored;
        stored.setGeometry(fits);
        Store({{"geometry", stored.saveGeometry()}});
    }
    bareForm form;
    LoadSettings(&form.window, form.ui);
    // A geometry that already fits must come back exactly: neither moved nor resized.
    EXPECT_EQ(form.window.geometry(), fits);
}

// The stored 2 reads as index 1, "Quads". Quads use the stretch filter, so the point size is the
// control turned off.
TEST_F(SettingsStore, QuadsEnablesTheStretchFilterInsteadOfThePointSize)
{
    Store({{"Drawing Mode", 2}});
    bareForm form;
    LoadSettings(&form.window, form.ui);
    EXPECT_EQ(form.ui.comboBox_drawingMode->currentText(), "Quads");
    EXPECT_FALSE(form.ui.spinBox_pointSize->isEnabled());
    EXPECT_TRUE(form.ui.doubleSpinBox_stretchFilter->isEnabled());
}

// Each control set below has a matching expectation for its shifted stored value. The final
// read-back checks that decoding undoes the encoding for the whole form.
TEST_F(SettingsStore, SavedValuesAreShiftedAndReadBackUnchanged)
{
    bareForm first;
    LoadSettings(&first.window, first.ui);
    first.ui.spinBox_pointSize->setValue(5);
    first.ui.doubleSpinBox_stretchFilter->setValue(0.25);
    first.ui.comboBox_drawingMode->setCurrentIndex(1);
    first.ui.comboBox_depth_exportFormat->setCurrentIndex(4);
    // Off is stored as 1, not 0, because 0 would mean no value and read back as the default.
    first.ui.checkBox_enablePointCloud->setChecked(false);
    first.ui.actionUser_Axis->setChecked(true);
    first.ui.groupBox_Extensions_Wrists->setChecked(true);
    first.ui.lineEdit_captureFolder->setText("/data/scans");
    // Stored as -11, one above the value, just like the positive numbers.
    first.ui.verticalSlider_tilt->setValue(-12);
    // A depth of 0.0 is stored as 1.0, so a real zero never looks like the stored "no value" 0.
    first.ui.doubleSpinBox_minDepth->setValue(0.0);
    SaveSettings(&first.window, first.ui);

    // Opened directly, without the store's code, so these are the raw stored numbers.
    QSettings settings("Halvid", "Kinect");
    settings.beginGroup("mainWindow");
    // The saved group holds exactly this many keys, counting geometry and state. Adding a key to
    // the save or dropping one changes this count, and the count in the unreadable-file save test.
    EXPECT_EQ(settings.allKeys().size(), 42);
    EXPECT_EQ(settings.value("Point Size").toInt(), 6);
    EXPECT_DOUBLE_EQ(settings.value("Stretch Filter").toDouble(), 1.25);
    // Drawing mode index 1 (Quads) is stored as 2.
    EXPECT_EQ(settings.value("Drawing Mode").toInt(), 2);
    EXPECT_EQ(settings.value("Depth Export Format").toInt(), 5);
    EXPECT_EQ(settings.value("Do PointCloud").toInt(), 1);
    EXPECT_EQ(settings.value("Show Axis").toInt(), 2);
    EXPECT_EQ(settings.value("Extensions Enable Wrists").toInt(), 2);
    EXPECT_EQ(settings.value("Capture Folder").toString(), "/data/scans");
    EXPECT_EQ(settings.value("Tilt").toInt(), -11);
    EXPECT_DOUBLE_EQ(settings.value("Min Depth").toDouble(), 1.0);
    // The window's own geometry and dock state are saved as byte arrays next to the form values.
    EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("state").toByteArray().isEmpty());
    settings.endGroup();

    bareForm second;
    LoadSettings(&second.window, second.ui);
    // A new form loaded from what was saved must match the first form control for control.
    ExpectValues(FormValues(second.ui), FormValues(first.ui), "read back");
}

// Settings that cannot be written are not lost silently: one line names the file and the reason.
TEST_F(SettingsStore, StoreThatCannotBeWrittenSaysWhyAtTheSave)
{
    // A first save to a writable store must print nothing. It also creates the file that the cases
    // below spoil.
    bareForm form;
    LoadSettings(&form.window, form.ui);
    {
        stdoutCapture out;
        SaveSettings(&form.window, form.ui);
        EXPECT_EQ(out.Text(), "") << "a store that can be written says nothing";
    }
    ASSERT_TRUE(QFile::exists(SettingsFile()));

    const struct
    {
        const char* what;
        // Breaks the store before the save. Cases run in order, and each one undoes what the one
        // before left.
        std::function<void()> spoil;
        const char* reason;
        // The read-only case is skipped under root, because root can write a read-only file.
        bool asRootToo; // permissions do not stop root
    } cases[] = {
        {"a folder in the file's place",
         [&]
         {
             QFile::remove(SettingsFile());
             // A folder at the file's own path, so the save has no file it can write.
             QDir().mkpath(SettingsFile());
         },
         "a folder is in the file's place", true},
        {"a read-only file",
         [&]
         {
             // Removes the folder the first case made, so a settings file can exist again.
             QDir(SettingsFile()).removeRecursively();
             // Writes one key through QSettings so the file exists in the settings format before
             // its permissions are cut.
             QSettings("Halvid", "Kinect").setValue("mainWindow/Tilt", 1);
             QFile::setPermissions(SettingsFile(), QFile::ReadOwner | QFile::ReadUser);
         },
         "the file is read-only", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // geteuid() of 0 means the process runs as root.
        if (!c.asRootToo && geteuid() == 0)
            continue;
        c.spoil();
        form.ui.spinBox_pointSize->setValue(7);
        stdoutCapture out;
        SaveSettings(&form.window, form.ui);
        // One line names the settings file, in quotes, and gives this case's reason.
        EXPECT_EQ(out.Text(),
                  "Settings not saved to \"" + SettingsFile().toStdString() + "\": " + c.reason + "\n");
    }
}

// Whatever it could make of the file's lines, none of them is taken for a setting.
TEST_F(SettingsStore, AFileNotInTheSettingsFormatIsSaidAtTheLoadAndTheDefaultsAreUsed)
{
    // The fixture's helper supplies bytes that QSettings cannot parse as settings.
    WriteFile(SettingsFile(), NotInTheSettingsFormat());
    bareForm form;
    stdoutCapture out;
    LoadSettings(&form.window, form.ui);
    EXPECT_EQ(out.Text(),
              "Settings file \"" + SettingsFile().toStdString() +
                  "\" cannot be read (it is not in the settings format): the defaults are used\n");
    ExpectValues(FormValues(form.ui), FirstRunValues(DefaultCaptureFolder()), "unreadable file");
    // Loading must not rewrite, rename or truncate the file it could not read.
    EXPECT_EQ(ReadFile(SettingsFile()), NotInTheSettingsFormat()) << "reading leaves it as it was";
}

// Each save keeps the unreadable file under the first name nothing has: an earlier kept file,
// a link or a folder under such a name stay as they were. The settings are then written whole.
TEST_F(SettingsStore, AtTheSaveAFileNotInTheSettingsFormatIsKeptBesideAndTheSettingsAreSaved)
{
    // The kept copy goes under this name. When the name is taken, the next free numbered name is
    // used: ".2", then ".3", and so on.
    const QString kept = SettingsFile() + ".unreadable";
    const struct
    {
        const char* what;
        std::function<void()> beside; // what has other names beside the file beforehand
        // The cases share one folder. The second case finds the first case's ".unreadable" and
        // gets ".2". The third finds ".3" taken by a dangling link and ".4" by a folder, so it
        // gets ".5".
        QString keptAs;
    } cases[] = {
        {"the first time", [] {}, kept},
        {"an earlier kept file", [] {}, kept + ".2"},
        {"a link to nothing and a folder beside them",
         [&]
         {
             // The link points at a path that does not exist. The name is still taken, even though
             // nothing exists behind it.
             ASSERT_TRUE(QFile::link(SettingsFile() + ".gone", kept + ".3"));
             ASSERT_TRUE(QDir().mkpath(kept + ".4"));
         },
         kept + ".5"},
    };
    // Each case's unreadable bytes are kept here, so the end of the test can check that no later
    // save touched an earlier kept file.
    QByteArray earlier[3];
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A trailing digit (0, 1, 2) makes each case's unreadable file different, so a file kept
        // under the wrong name would show up.
        const QByteArray unreadable = NotInTheSettingsFormat() + QByteArray::number(n);
        earlier[n++] = unreadable;
        // Overwrites the good file the previous case saved, so every case starts from an
        // unreadable one.
        WriteFile(SettingsFile(), unreadable);
        c.beside();
        bareForm form;
        {
            // Catches the load's own complaint and throws it away, so out holds only what the save
            // prints.
            stdoutCapture quiet;
            LoadSettings(&form.window, form.ui);
        }
        // n has already been incremented. In the first case, point size 5 is stored as 6, which
        // equals 5 + n.
        form.ui.spinBox_pointSize->setValue(4 + n);
        stdoutCapture out;
        SaveSettings(&form.window, form.ui);
        EXPECT_EQ(out.Text(), "Settings saved to \"" + SettingsFile().toStdString() +
                                  "\"; the file there was not in the settings format and is kept as \"" +
                                  c.keptAs.toStdString() + "\"\n");
        EXPECT_EQ(ReadFile(c.keptAs), unreadable);

        // Read as INI directly. NoError means the new file parses as settings.
        QSettings saved(SettingsFile(), QSettings::IniFormat);
        EXPECT_EQ(saved.status(), QSettings::NoError);
        saved.beginGroup("mainWindow");
        EXPECT_EQ(saved.allKeys().size(), 42);
        EXPECT_EQ(saved.value("Point Size").toInt(), 5 + n);
        // A stored 1 is tilt 0 after the shift, which shows the save wrote the defaults the load
        // fell back on.
        EXPECT_EQ(saved.value("Tilt").toInt(), 1);
        // No group but mainWindow holds keys: the count over the whole file is the same 42.
        EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).allKeys().size(), 42) << "nothing else";
    }
    // After all three saves, the first two kept files still hold their original bytes.
    EXPECT_EQ(ReadFile(kept), earlier[0]);
    EXPECT_EQ(ReadFile(kept + ".2"), earlier[1]);
    // The dangling link still points where it did, and the folder is still empty: the save wrote
    // into neither.
    EXPECT_EQ(QFileInfo(kept + ".3").symLinkTarget(), SettingsFile() + ".gone");
    EXPECT_TRUE(QFileInfo(kept + ".4").isDir());
    EXPECT_TRUE(QDir(kept + ".4").isEmpty());
}

// Without a name to keep it under, the file stays as it was and is not written over.
TEST_F(SettingsStore, AFileNotInTheSettingsFormatThatCannotBeKeptIsLeftAsItWasAndSaidSo)
{
    const struct
    {
        const char* what;
        // Sets up the store's folder for the case and returns the path of the file the save will
        // meet.
        std::function<QString()> place; // sets the store's folder up; returns its file
        // The errno whose strerror text the message must end with.
        int error;
        bool asRootToo; // permissions do not stop root
    } cases[] = {
        {"a read-only folder",
         [&]
         {
             WriteFile(SettingsFile(), NotInTheSettingsFormat());
             // Read and search but no write on the folder, so no new name can be created next to
             // the file.
             QFile::setPermissions(ConfigFolder() + "/Halvid", QFile::ReadOwner | QFile::ExeOwner);
             return SettingsFile();
         },
         EACCES, false},
        // A name one suffix longer than the system takes.
        {"a path at the length limit",
         [&]
         {
             QString folder = ConfigFolder() + "/";
             // Grows the folder 200 characters at a time (199 'd's and a slash per level) while
             // another step still leaves room for the store's own path.
             while (folder.size() + 200 < 4095 - int(strlen("/Halvid/Kinect.conf")))
                 folder += QString(199, 'd') + "/";
             // Pads the last level so the file path comes to 4095 - 5 = 4090 characters.
             // "Kinect.conf" then fits, but adding ".unreadable" (11 more) reaches 4101, which is
             // past 4095.
             folder += QString(4095 - 5 - int(strlen("/Halvid/Kinect.conf")) - folder.size(), 'd');
             // Points the native user-scope store at the deep folder, so the store's file is the
             // one returned below.
             QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
             const QString file = folder + "/Halvid/Kinect.conf";
             WriteFile(file, NotInTheSettingsFormat());
             return file;
         },
         ENAMETOOLONG, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.asRootToo && geteuid() == 0)
            continue;
        const QString file = c.place();
        bareForm form;
        {
            // Silences the load's complaint about the unreadable file. Only the save's line is
            // checked.
            stdoutCapture quiet;
            LoadSettings(&form.window, form.ui);
        }
        stdoutCapture out;
        SaveSettings(&form.window, form.ui);
        // The save stops with the file untouched, naming both the file and the kept name it could
        // not create, with the system's reason.
        EXPECT_EQ(out.Text(), "Settings not saved to \"" + file.toStdString() +
                                  "\": the file is not in the settings format and cannot be kept as \"" +
                                  file.toStdString() + ".unreadable\" (" + strerror(c.error) + ")\n");
        EXPECT_EQ(ReadFile(file), NotInTheSettingsFormat());
        // Nothing else was created next to the file: no kept copy and no half-written replacement.
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Kinect.conf"});
        // Gives the folder its write permission back after each case, so anything that follows can
        // write and delete in it.
        QFile::setPermissions(ConfigFolder() + "/Halvid",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
