// The about, splash and text dialogs in a real X server: their texts, the donation button and
// its image, the text size, and the release log and help pages read from the working directory
// or, started from another folder, beside the program.
#include <gtest/gtest.h>

#include <iterator>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "guiapp.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/splashdialog.h"
#include "dialogs/textdialog.h"
#include "workingfolder.h"

namespace
{

// Receives the URLs the desktop would open, for one scheme.
class urlCatcher : public QObject
{
    Q_OBJECT
  public:
    explicit urlCatcher(const QString& scheme) : scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~urlCatcher() override { QDesktopServices::unsetUrlHandler(scheme); }
    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened.append(url); }

  private:
    QString scheme;
};

// Settings of their own per test, so no run sees the user's store or another run's.
class DialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GuiApp();
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }
    void SetDonationUrl(const QString& url)
    {
        QSettings settings("Halvid", "Kinect");
        settings.setValue("mainWindow/donationUrl", url);
    }
    void SaveShot(QWidget& widget, const char* name)
    {
        widget.grab().save(QString(DC_BINARY_DIR "/ui_dialogs_%1.png").arg(name));
    }
    QTemporaryDir settingsDir;
};

void ClickClose(QDialog& dialog, QDialogButtonBox* box)
{
    QPushButton* close = box->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(DialogTest, AboutThreeTimesGivesThreeModelessDialogsWithTheVersion)
{
    workingFolder here(workingFolder::RuntimeDir());
    QWidget window;
    window.show();
    aboutDialog* dialogs[3];
    for (aboutDialog*& d : dialogs)
    {
        d = new aboutDialog(&window);
        d->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialogs[2]));
    EXPECT_EQ(window.findChildren<aboutDialog*>().size(), 3);
    for (aboutDialog* d : dialogs)
    {
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->isModal());
        EXPECT_EQ(d->windowTitle(), "About");
        EXPECT_EQ(d->ui.label_title->text(), "Halvid Kinect DepthProbe");
        EXPECT_EQ(d->ui.label_version->text(), "version 0.5");
    }
    SaveShot(*dialogs[0], "about");

    // Closing one hides it; it stays a child of the window and the others stay open.
    ClickClose(*dialogs[1], dialogs[1]->ui.buttonBox);
    EXPECT_TRUE(dialogs[0]->isVisible());
    EXPECT_TRUE(dialogs[2]->isVisible());
    EXPECT_EQ(window.findChildren<aboutDialog*>().size(), 3);
}

// No address of the maker's is known: each row shows its caption and links nowhere.
TEST_F(DialogTest, AboutLinkRowsShowTheirCaptionsAndNoInventedAddress)
{
    aboutDialog about(nullptr);
    const Ui_DialogAbout& ui = about.ui;
    const std::pair<QLabel*, const char*> captions[] = {
        {ui.label_web, "web"},       {ui.label_twitter, "twitter"},      {ui.label_mail, "mail"},
        {ui.label_openni, "OpenNI"}, {ui.label_driver, "Kinect Driver"}, {ui.label_NITE, "NITE"},
    };
    for (const auto& caption : captions)
        EXPECT_EQ(caption.first->text(), caption.second);
    for (QLabel* link : {ui.label_web_link, ui.label_twitter_link, ui.label_mail_link, ui.label_openni_link,
                         ui.label_driver_link, ui.label_NITE_link, ui.label_web_link_2})
    {
        EXPECT_FALSE(link->text().contains("href", Qt::CaseInsensitive)) << link->objectName().toStdString();
        EXPECT_FALSE(link->text().contains("://")) << link->objectName().toStdString();
    }
    EXPECT_EQ(ui.formLayout->rowCount(), 6);
}

// The about box takes its icon from docs/donate.gif in the working directory, or else beside the
// program; the splash has it compiled in. Both are the image drawn for this program: an amber
// button, dark border, round corners.
TEST_F(DialogTest, DonationImageFromTheProgramFolderAndFromTheResource)
{
    QImage file;
    {
        workingFolder here(workingFolder::RuntimeDir());
        ASSERT_TRUE(file.load("docs/donate.gif"));
        aboutDialog about(nullptr);
        EXPECT_FALSE(about.ui.pushButton_donate->icon().pixmap(147, 47).isNull());
        EXPECT_EQ(about.ui.pushButton_donate->iconSize(), QSize(147, 47));
        EXPECT_TRUE(about.ui.pushButton_donate->text().isEmpty());
    }
    QImage compiled(":/Scanner/images/donate.gif");
    ASSERT_FALSE(compiled.isNull());
    EXPECT_EQ(compiled.size(), QSize(147, 47));
    EXPECT_EQ(compiled.convertToFormat(QImage::Format_ARGB32), file.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(qAlpha(compiled.pixel(0, 0)), 0) << "a rounded corner";
    EXPECT_EQ(QColor(compiled.pixel(73, 0)), QColor(120, 72, 0)) << "border";
    EXPECT_EQ(QColor(compiled.pixel(73, 3)), QColor(255, 190, 40)) << "face";
    EXPECT_EQ(QColor(compiled.pixel(34, 13)), QColor(40, 24, 0)) << "the D of DONATE";
    EXPECT_EQ(QColor(compiled.pixel(7, 17)), QColor(200, 30, 40)) << "the heart";

    // Started from another folder: the icon beside the program.
    QTemporaryDir empty;
    workingFolder there(empty.path());
    aboutDialog elsewhere(nullptr);
    const QImage shown = elsewhere.ui.pushButton_donate->icon().pixmap(147, 47).toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), file.convertToFormat(QImage::Format_ARGB32));
    splashDialog splash(nullptr);
    EXPECT_FALSE(splash.ui.pushButton_donate->icon().pixmap(147, 47).isNull());
}

TEST_F(DialogTest, SplashShowsVersionAndStartUpNotice)
{
    splashDialog splash(nullptr);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_FALSE(splash.isModal());
    EXPECT_EQ(splash.windowTitle(), "Dialog");
    EXPECT_EQ(splash.ui.label_version->text(), "version 0.5");
    EXPECT_TRUE(splash.ui.label_initializing->text().contains("Initializing, please hold on...."));
    EXPECT_EQ(splash.findChildren<QDialogButtonBox*>().size(), 0);
    SaveShot(splash, "splash");
    splash.close();
    EXPECT_FALSE(splash.isVisible());
}

// The donation button opens the setting's address; with none set (the default) nothing opens.
TEST_F(DialogTest, DonationButtonsOpenTheConfiguredPageOrNothing)
{
    urlCatcher catcher("dctest");
    aboutDialog about(nullptr);
    splashDialog splash(nullptr);
    about.show();
    splash.show();
    QTest::mouseClick(about.ui.pushButton_donate, Qt::LeftButton);
    QTest::mouseClick(splash.ui.pushButton_donate, Qt::LeftButton);
    EXPECT_TRUE(catcher.opened.isEmpty());

    SetDonationUrl("dctest:give");
    QTest::mouseClick(about.ui.pushButton_donate, Qt::LeftButton);
    QTest::mouseClick(splash.ui.pushButton_donate, Qt::LeftButton);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QUrl("dctest:give"));
    EXPECT_EQ(catcher.opened[1], QUrl("dctest:give"));
}

TEST_F(DialogTest, TextSizeSliderSetsTheBrowserFont)
{
    textDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSlider* slider = dialog.ui.horizontalSlider_textSize;
    EXPECT_EQ(slider->minimum(), 4);
    EXPECT_EQ(slider->maximum(), 40);
    EXPECT_EQ(slider->value(), 8);
    EXPECT_EQ(dialog.ui.textBrowser->styleSheet(), "font: 8pt \"MS Shell Dlg 2\"");
    EXPECT_EQ(dialog.ui.textBrowser->font().pointSize(), 8);
    for (int size : {4, 40, 8})
    {
        slider->setValue(size);
        EXPECT_EQ(dialog.ui.textBrowser->styleSheet(), QString("font: %1pt \"MS Shell Dlg 2\"").arg(size));
        EXPECT_EQ(dialog.ui.textBrowser->font().pointSize(), size);
    }
    // From the keyboard, as a user drags it.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(dialog.ui.textBrowser->font().pointSize(), 40);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(dialog.ui.textBrowser->font().pointSize(), 4);
}

struct pageCase
{
    void (textDialog::*load)();
    const char* file;
    const char* heading; // words of the page's title
};

const pageCase kPages[] = {
    {&textDialog::LoadTutorial_Motor, "docs/Installing motor drivers.html", "motor"},
    {&textDialog::LoadTutorial_Install, "docs/Installation instructions.html", "Installation"},
    {&textDialog::LoadTutorial_Scan, "docs/Capturing 3D objects.html", "3D objects"},
    {&textDialog::LoadTutorial_ScanDynamic, "docs/Capturing dynamic pointclouds.html", "dynamic"},
    {&textDialog::LoadTutorial_BVH, "docs/Capture motion to a BVH file.html", "BVH"},
    {&textDialog::LoadTutorial_Skeleton, "docs/Streaming a skeleton into MotionBuilder.html", "skeleton"},
    {&textDialog::LoadTutorial_Nuke, "docs/Getting a pointcloud into Nuke.html", "compositing"},
};

// In the program folder, and started from a folder without the pages (a desktop launcher, the
// source root): each is read beside the program.
class PagesFrom : public DialogTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PagesFrom, EveryHelpPageAndTheReleaseLogAreFoundAndShown)
{
    QTemporaryDir elsewhere;
    workingFolder here(GetParam() ? workingFolder::RuntimeDir() : elsewhere.path());
    for (const pageCase& page : kPages)
    {
        SCOPED_TRACE(page.file);
        testing::internal::CaptureStdout();
        textDialog dialog(nullptr);
        (dialog.*page.load)();
        dialog.show();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        SaveShot(dialog, QFileInfo(page.file).baseName().toUtf8().constData());
        const QString shown = dialog.ui.textBrowser->toPlainText();
        EXPECT_GT(shown.size(), 500);
        EXPECT_TRUE(shown.left(200).contains(page.heading, Qt::CaseInsensitive))
            << shown.left(200).toStdString();
        // Shown as HTML: the markup does not show as text.
        EXPECT_FALSE(shown.contains("<p>"));
        // No web address is made up: the pages link to nothing outside.
        QFile source(workingFolder::RuntimeDir() + "/" + page.file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_FALSE(source.readAll().contains("://"));
    }
    testing::internal::CaptureStdout();
    textDialog log(nullptr);
    log.LoadReleaseLog();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.ui.textBrowser->toPlainText().contains("0.5"));
    log.show();
    SaveShot(log, "releaselog");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, PagesFrom, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "TheProgramFolder" : "AnotherFolder"; });

// What the working directory holds comes first: a page of its own is shown, not the shipped one.
TEST_F(DialogTest, APageInTheWorkingDirectoryComesBeforeTheShippedOne)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("docs"));
    QFile own(work.path() + "/docs/Installing motor drivers.html");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("<html><body><p>A page of this folder's own</p></body></html>");
    own.close();
    workingFolder here(work.path());
    textDialog dialog(nullptr);
    dialog.LoadTutorial_Motor();
    EXPECT_EQ(dialog.ui.textBrowser->toPlainText(), "A page of this folder's own");
}

// Found neither in the working directory nor beside the program (every shipped page is beside
// this test program: these names are not).
TEST_F(DialogTest, AMissingPagePrintsItsPathAndOpensAnEmptyWorkingDialog)
{
    QTemporaryDir empty;
    workingFolder there(empty.path());
    for (const char* file : {"docs/Installing motor drivers.htm", "docs/missing/Capturing 3D objects.html",
                             "releaseLog.txt.old"})
    {
        SCOPED_TRACE(file);
        testing::internal::CaptureStdout();
        textDialog dialog(nullptr);
        dialog.LoadDocument(file);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("Error opening documentation file: ") + file + "\n");
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(dialog.ui.textBrowser->toPlainText().isEmpty());
        dialog.ui.horizontalSlider_textSize->setValue(20);
        EXPECT_EQ(dialog.ui.textBrowser->font().pointSize(), 20);
        ClickClose(dialog, dialog.ui.buttonBox);
    }
}
// Every cue the window and the engine ask for, beside the programs: short 16-bit PCM WAV files.
TEST(ShippedFiles, EveryCueIsAShortPcmWavBesideThePrograms)
{
    const char* const cues[] = {
        "export_done",
        "bvh_countdown",
        "bvh_start",
        "user_lost",
        "calibration_start",
        "calibration_succeeded",
        "calibration_failed",
        "pose_detected",
        "newuser_startposedetection",
        "newuser_requestcalibration",
    };
    QSet<QByteArray> sounds;
    for (const char* cue : cues)
    {
        SCOPED_TRACE(cue);
        QFile file(workingFolder::RuntimeDir() + "/sound/" + cue + ".wav");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        ASSERT_GT(wav.size(), 44);
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        const auto u16 = [&](int at) { return uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8; };
        EXPECT_EQ(u16(20), 1) << "PCM";
        EXPECT_EQ(u16(22), 1) << "mono";
        EXPECT_EQ(u16(34), 16) << "bits";
        const double seconds = (wav.size() - 44) / 2.0 / 22050.0;
        EXPECT_GT(seconds, 0.05);
        EXPECT_LT(seconds, 1.0);
        sounds.insert(wav.mid(44));
    }
    EXPECT_EQ(sounds.size(), int(std::size(cues))) << "each cue sounds different";
}
} // namespace

#include "dialogs_test.moc"
