// cloudmerge as a user starts it: without a display, ended with SIGTERM or SIGINT (a desktop's
// log-out, a terminal's Ctrl+C): the window closes as by its close button, the settings are
// written, and the program ends normally; and under a file-size limit its files cannot pass.
#include "guiharness.h"
#include "limitedprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

namespace
{

const QString kProgram = DC_BINARY_DIR "/bin/cloudmerge";

// Whether the process has its own handler for the signal (the kernel's record of it).
bool Catches(qint64 pid, int signal)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The program's settings in a folder of the test's.
QProcessEnvironment ProgramEnvironment(const QString& settings)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", settings);
    // The leak check of the window's own code runs in the in-process tests; at this executable's
    // exit LSan finds only the libraries' caches.
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return environment;
}

struct quitCase
{
    const char* name;
    int signal;
};
// Test names stay the same from build to build.
void PrintTo(const quitCase& c, std::ostream* os)
{
    *os << c.name;
}

class Program : public ::testing::TestWithParam<quitCase>
{
};

TEST_P(Program, AQuitSignalClosesTheWindowAsItsCloseButtonAndEndsNormally)
{
    gui::Application();
    QTemporaryDir settings, work;
    ASSERT_TRUE(settings.isValid() && work.isValid());
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(settings.path()));
    program.setWorkingDirectory(work.path());
    program.start(kProgram, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000)) << qPrintable(program.errorString());
    // Held from the first line of main on; the window comes after.
    ASSERT_TRUE(gui::WaitFor(
        [&]() {
            return Catches(program.processId(), GetParam().signal) || program.state() == QProcess::NotRunning;
        }))
        << "no handler: the signal would end the program on the spot";
    ASSERT_EQ(program.state(), QProcess::Running) << qPrintable(program.readAllStandardError());

    ::kill(pid_t(program.processId()), GetParam().signal);
    // Only a bound on a failure: a sanitizer build beside other work is slow to end.
    ASSERT_TRUE(program.waitForFinished(240000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << qPrintable(err);
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(err);
    QSettings stored(settings.path() + "/Halvid/Batch Cloud Merger.conf", QSettings::IniFormat);
    EXPECT_EQ(stored.allKeys(), QStringList({"mainWindow/geometry", "mainWindow/state"}));
}

// A file-size limit smaller than the settings file: their write fails as on a full disk, is
// said, and the program ends normally, leaving no part of the file.
TEST(ProgramStart, UnderAFileSizeLimitItEndsNormally)
{
    gui::Application();
    QTemporaryDir settings, work;
    ASSERT_TRUE(settings.isValid() && work.isValid());
    limitedProcess program(64);
    program.setProcessEnvironment(ProgramEnvironment(settings.path()));
    program.setWorkingDirectory(work.path());
    program.start(kProgram, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000)) << qPrintable(program.errorString());
    ASSERT_TRUE(gui::WaitFor(
        [&]() { return Catches(program.processId(), SIGTERM) || program.state() == QProcess::NotRunning; }));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(240000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << qPrintable(err);
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(err);
    EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardOutput()).contains("Settings not saved to \""));
    QStringList left;
    QDirIterator files(settings.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        left << files.next();
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(" "));
}

// As the capture program: one line, code 1, nothing written.
TEST(ProgramStart, WithoutADisplayItSaysSoInOneLine)
{
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("XDG_CONFIG_HOME", settings.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(kProgram, QStringList());
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(
        QString::fromLocal8Bit(program.readAllStandardError()).toStdString(),
        "cloudmerge: cannot open the display (DISPLAY is not set); start it in a desktop session or under "
        "xvfb-run\n");
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(QDir(settings.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Quit, Program,
                         ::testing::Values(quitCase{"SIGTERM", SIGTERM}, quitCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<quitCase>& info) { return info.param.name; });

} // namespace
