// One capture window over the virtual sensor per test, in folders of its own: settings, a
// capture folder and a working folder that sees the shipped files (sound/, docs/,
// releaseLog.txt) of the program folder. The cues the window would play are recorded instead.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/halvidkinect.h"
#include "app/windowhooks.h"
#include "capture/capturethread.h"
#include "guiapp.h"
#include "scenehold.h"

// Reaches the window's private slots and fields, as the form's signals and timers would.
class halvidKinectProbe
{
  public:
    explicit halvidKinectProbe(halvidKinect& window) : w(window) {}
    Ui_Scanner& ui() { return w.ui; }
    hOpenNI* openNI() { return w.openNI; }
    QTimer* bvhCountdownTimer() { return w.bvhCountdownTimer; }
    QTimer* fpsWarningTimer() { return w.fpsWarningTimer; }
    double& smoothedFPS() { return w.smoothedFPS; }
    bool& fpsWarningAllowed() { return w.fpsWarningAllowed; }
    void StartCaptureBVH() { w.StartCaptureBVH(); }
    void UpdateGUI() { w.UpdateGUI(); }
    void FPSwarning() { w.FPSwarning(); }
    void BrowseFolder() { w.BrowseFolder(); }

  private:
    halvidKinect& w;
};

// Acts on the folder dialog once it is up: accepts it in `folder`, or cancels it when empty.
inline void AnswerFolderDialog(const QString& folder)
{
    QTimer* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, folder]
                     {
                         auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                         if (!dialog)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (folder.isEmpty())
                         {
                             dialog->reject();
                             return;
                         }
                         dialog->setDirectory(folder);
                         static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept
                     });
    poll->start(50);
}

inline bool WaitForFrames(halvidKinectProbe& w, int frames)
{
    const int target = w.openNI()->depthFrameCount.load() + frames;
    return WaitUntil([&] { return w.openNI()->depthFrameCount.load() >= target; });
}

inline QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n');
}

inline void RunEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

// The cues that reached the player, and whether each came on the GUI thread.
struct cueLog
{
    std::vector<std::string> files;
    bool offGuiThread = false;

    static cueLog& Get()
    {
        static cueLog log;
        return log;
    }
    static void Record(const QString& file)
    {
        cueLog& log = Get();
        if (QThread::currentThread() != qApp->thread())
            log.offGuiThread = true;
        log.files.push_back(file.toStdString());
    }
    int Count(const std::string& file) const
    {
        int n = 0;
        for (const std::string& f : files)
            n += f == file;
        return n;
    }
};

class ControlsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GuiApp();
        ASSERT_TRUE(settingsDir.isValid() && captures.isValid() && work.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings settings("Halvid", "Kinect");
        settings.setValue("mainWindow/Capture Folder", captures.path());
        previousDir = QDir::currentPath();
        const QString runtime = QString::fromLocal8Bit(DC_BINARY_DIR "/bin");
        for (const char* shipped : {"sound", "docs", "releaseLog.txt"})
            QFile::link(runtime + "/" + shipped, work.path() + "/" + shipped);
        QDir::setCurrent(work.path());
        cueLog::Get() = cueLog();
        CuePlayer() = &cueLog::Record;
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        QDir::setCurrent(previousDir);
    }

    // Settings that the window loads (keys of group "mainWindow"; numbers stored plus one).
    void Store(const char* key, const QVariant& value)
    {
        QSettings settings("Halvid", "Kinect");
        settings.setValue(QString("mainWindow/") + key, value);
    }

    halvidKinectProbe Open(const char* scenario)
    {
        setenv("DC_VSENSOR_SCENARIO", scenario, 1);
        window = new halvidKinect(nullptr, Qt::WindowFlags());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return halvidKinectProbe(*window);
    }

    QStringList CaptureFiles() const { return QDir(captures.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir settingsDir;
    QTemporaryDir captures;
    QTemporaryDir work;
    QString previousDir;
    halvidKinect* window = nullptr;
};
