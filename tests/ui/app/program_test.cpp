// depthcapture as a user starts it: the console in order from the banners to the last line of
// the teardown, the settings written on the way out, a start without a display, a start
// where the stream's port, the capture folder and the settings file cannot be had, a settings
// file that is none, kept aside at the close, and a start under a file-size limit.
#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "core/skeletondata.h"
#include "limitedprocess.h"
#include "net/tcpsocket.h"
#include "skeleton/bvhformat.h"
#include "streaming/tcpserver.h"
#include "windowfixture.h"

namespace
{

const QString PROGRAM = DC_BINARY_DIR "/bin/depthcapture";

using Program = freshUser;

// Each needle after the one before it; returns the first that is missing.
QString FirstMissingInOrder(const QString& text, const QStringList& needles)
{
    int from = 0;
    for (const QString& needle : needles)
    {
        const int at = text.indexOf(needle, from);
        if (at < 0)
            return needle;
        from = at + needle.size();
    }
    return QString();
}

// depthcapture started in a working folder of its own, as a user starts it (with a file-size
// limit, or none), and its console.
class programRun
{
  public:
    explicit programRun(rlim_t fileSizeLimit = RLIM_INFINITY) : process(fileSizeLimit)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // HOME and the rest
        // The leak check of our code runs in the in-process window tests; at this executable's exit
        // LSan finds only ICU's own caches, which it cannot always name a module for.
        if (environment.contains("ASAN_OPTIONS"))
            environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingFolder.path());
        process.start(PROGRAM, QStringList());
    }
    ~programRun()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(60000);
    }

    // Running once the capture thread reported its start-up.
    bool WaitForStartUp()
    {
        if (!process.waitForStarted(10000))
            return false;
        WaitFor(
            [&]
            {
                Read();
                return out.contains("User Calibration file:") || process.state() == QProcess::NotRunning;
            },
            90000);
        return process.state() == QProcess::Running && out.contains("User Calibration file:");
    }

    // SIGTERM closes the window as its close button would; true when the program then ends
    // normally with code 0.
    bool Quit()
    {
        ::kill(process.processId(), SIGTERM);
        // Only a bound on a failure: a sanitizer build beside other work took over a minute.
        const bool ended = process.waitForFinished(240000);
        Read();
        err += QString::fromLocal8Bit(process.readAllStandardError());
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString out, err;

  private:
    void Read() { out += QString::fromLocal8Bit(process.readAllStandardOutput()); }

    QTemporaryDir workingFolder;
    limitedProcess process;
};

TEST_F(Program, ConsoleRunsFromTheBannersToTheTeardownAndTheSettingsAreKept)
{
    programRun program;
    ASSERT_TRUE(program.WaitForStartUp()) << qPrintable(program.out) << qPrintable(program.err);
    // A few seconds of frames.
    ProcessEventsFor(3000);
    EXPECT_TRUE(program.Quit()) << qPrintable(program.err);
    const QString& out = program.out;

    EXPECT_TRUE(out.startsWith("Halvid Kinect\t\t\tv0.50\nUsing Qt\t\t\tv" + QString(qVersion()) +
                               "\nUsing Intel TBB interface\tv"))
        << qPrintable(out);
    const QString missing = FirstMissingInOrder(
        out, {"Using FreeImage\t\t\tv", "OpenGL version supported up to:\t", "using OpenNI\t\t\tv1.",
              "TCPServer\t\t\t", "User Calibration file:\t\tNot found\n",
              "~scanner start....Waiting for hOpenNI to quit....OK\n", "~hOpenNI start....",
              "~hOpenNI end\nend\n"});
    EXPECT_TRUE(missing.isEmpty()) << "missing or out of order: " << qPrintable(missing) << "\n"
                                   << qPrintable(out);

    QSettings settings(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("mainWindow/Point Size").toInt(), 2);
    EXPECT_EQ(settings.value("mainWindow/Capture Folder").toString(), DefaultCaptureFolder());
    EXPECT_FALSE(settings.value("mainWindow/state").toByteArray().isEmpty());
}

// The stream's port held by another program, a file where the capture folder goes and a folder
// where the settings file goes: each is said on the console, and the program runs and ends as
// usual.
TEST_F(Program, BusyPortUnusableFolderAndUnsavableSettingsAreEachSaid)
{
    // The port is the program's own: parallel tests' programs take it in turn.
    int port = net::NO_SOCKET;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            port = net::ListenTcp(SKELETON_STREAM_PORT, 1);
            return port != net::NO_SOCKET;
        },
        120000))
        << "the stream's port never came free";
    ASSERT_TRUE(QDir().mkpath(DocumentsFolder()));
    {
        QFile file(DefaultCaptureFolder());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(SettingsFile()));

    programRun program;
    const bool started = program.WaitForStartUp();
    net::Close(port);
    ASSERT_TRUE(started) << qPrintable(program.out) << qPrintable(program.err);
    EXPECT_TRUE(program.Quit()) << qPrintable(program.err);
    const QString& out = program.out;

    const QString missing = FirstMissingInOrder(
        out, {"Capture folder \"" + DefaultCaptureFolder() + "\" cannot be created: a file is in its place\n",
              "TCPServer\t\t\tcannot listen on port 8884: Address already in use\n",
              "User Calibration file:\t\tNot found\n",
              "Settings not saved to \"" + SettingsFile() + "\": a folder is in the file's place\n",
              "~scanner start....", "~hOpenNI end\nend\n"});
    EXPECT_TRUE(missing.isEmpty()) << "missing or out of order: " << qPrintable(missing) << "\n"
                                   << qPrintable(out);
    EXPECT_TRUE(QFileInfo(SettingsFile()).isDir());
    EXPECT_TRUE(QFileInfo(DefaultCaptureFolder()).isFile());
}

// 8 KB that are no settings file: said at the start, where the defaults are used; at the close
// the file is kept under a name beside it and the settings are written in its place.
TEST_F(Program, ASettingsFileNotInTheSettingsFormatIsSaidAtTheStartAndKeptAsideAtTheClose)
{
    WriteFile(SettingsFile(), NotInTheSettingsFormat());
    programRun program;
    ASSERT_TRUE(program.WaitForStartUp()) << qPrintable(program.out) << qPrintable(program.err);
    EXPECT_TRUE(program.Quit()) << qPrintable(program.err);
    const QString& out = program.out;

    const QString kept = SettingsFile() + ".unreadable";
    const QString missing = FirstMissingInOrder(
        out, {"Settings file \"" + SettingsFile() +
                  "\" cannot be read (it is not in the settings format): the defaults are used\n",
              "User Calibration file:\t\tNot found\n",
              "Settings saved to \"" + SettingsFile() +
                  "\"; the file there was not in the settings format and is kept as \"" + kept + "\"\n",
              "~scanner start....", "~hOpenNI end\nend\n"});
    EXPECT_TRUE(missing.isEmpty()) << "missing or out of order: " << qPrintable(missing) << "\n"
                                   << qPrintable(out);
    EXPECT_FALSE(out.contains("Settings not saved")) << qPrintable(out);
    EXPECT_EQ(ReadFile(kept), NotInTheSettingsFormat());
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys().size(), 42);
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.value("mainWindow/Point Size").toInt(), 2) << "the default, not the file's 5";
    EXPECT_EQ(settings.value("mainWindow/Capture Folder").toString(), DefaultCaptureFolder());
}

// Under a file-size limit smaller than a take the last run left, the take's final file cannot be
// written at the start: said once with the reason, the take kept as it was, no part of its final
// file left, and the program runs and ends as usual.
TEST_F(Program, AFileSizeLimitIsAWriteFailureSaidWithItsReason)
{
    const skeletonData record = InitialSkeletonData();
    std::string take = BVHHeaderText(record, 0, false);
    while (take.size() < 512 * 1024)
        take += BVHMotionLine(record, false, false) + "\n";
    const QString folder = DefaultCaptureFolder();
    WriteFile(folder + "/capturing_0000.bvh", QByteArray::fromStdString(take));

    programRun program(256 * 1024);
    ASSERT_TRUE(program.WaitForStartUp()) << qPrintable(program.out) << qPrintable(program.err);
    EXPECT_TRUE(program.Quit()) << qPrintable(program.err);
    const QString& out = program.out;

    const QString said = "Unfinished BVH take " + folder +
                         "/capturing_0000.bvh stays as it is: cannot write " + folder +
                         "/capture_0000.bvh (File too large)";
    EXPECT_TRUE(out.contains(said)) << qPrintable(out);
    EXPECT_EQ(out.count(folder + "/capturing_0000.bvh "), 1) << "said once:\n" << qPrintable(out);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"capturing_0000.bvh"});
    EXPECT_EQ(ReadFile(folder + "/capturing_0000.bvh").toStdString(), take);
}

TEST_F(Program, WithoutADisplayItSaysSoInOneLine)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(environment);
    program.start(PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_EQ(err,
              "depthcapture: cannot open the display (DISPLAY is not set); start it in a desktop session or "
              "under xvfb-run\n");
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

} // namespace
