// depthcapture as a user starts it: the console in order from the banners to the last line of
// the teardown, the settings written on the way out, and a start without a display.
#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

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

TEST_F(Program, ConsoleRunsFromTheBannersToTheTeardownAndTheSettingsAreKept)
{
    QTemporaryDir workingFolder;
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment()); // HOME and the rest
    program.setWorkingDirectory(workingFolder.path());
    program.start(PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    QString out;
    // Running once the capture thread reported its start-up; then a few seconds of frames.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            out += QString::fromLocal8Bit(program.readAllStandardOutput());
            return out.contains("User Calibration file:") || program.state() == QProcess::NotRunning;
        },
        90000))
        << qPrintable(out);
    ASSERT_EQ(program.state(), QProcess::Running)
        << qPrintable(out) << qPrintable(QString::fromLocal8Bit(program.readAllStandardError()));
    ProcessEventsFor(3000);
    // SIGTERM closes the window as its close button would.
    ::kill(program.processId(), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    out += QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(err);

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
