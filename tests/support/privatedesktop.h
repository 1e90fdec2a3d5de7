// A desktop of a test's own: an X server (Xvfb) at a screen size the suite's shared server does
// not have, with or without a window manager (openbox, with its title bars and borders; a margin
// along the bottom stands for a panel), and runs of this test program's own cases on it. A window
// manager on the shared server would frame every other test's windows too.
#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

struct desktopCase
{
    const char* name;
    QSize screen;
    bool windowManager;
    int panel; // pixels along the bottom edge the window manager keeps for a panel
};
// Test names stay the same from build to build.
inline void PrintTo(const desktopCase& c, std::ostream* os)
{
    *os << c.name;
}

// A laptop's 1366 x 768 and a 1280 x 720 screen, framed by a window manager and without one.
inline const std::vector<desktopCase> kLaptopDesktops = {
    {"Openbox1366x768", {1366, 768}, true, 0},           {"Openbox1280x720", {1280, 720}, true, 0},
    {"OpenboxAndAPanel1366x768", {1366, 768}, true, 32}, {"NoWindowManager1366x768", {1366, 768}, false, 0},
    {"NoWindowManager1280x720", {1280, 720}, false, 0},
};

class privateDesktop
{
  public:
    // Starts the server and, where the case says, the window manager; waits until both are up.
    explicit privateDesktop(const desktopCase& desktop);
    // Ends the window manager, then the server.
    ~privateDesktop();

    // Empty once the desktop is up; otherwise what went wrong.
    QString Failure() const { return failure; }

    struct testRun
    {
        bool passed = false;
        QString output;
    };
    // Runs one test of this program (Suite.Name) on this desktop, in a process of its own.
    testRun Run(const QString& test) const;

  private:
    bool StartServer(const QSize& screen);
    bool StartWindowManager(int panel);
    bool WaitForTheWindowManager(int workAreaHeight);

    QString display;
    QString failure;
    QTemporaryDir config;
    QProcess server;
    QProcess windowManager;
};

// Runs the test (Suite.Name) on a desktop of the case's own and expects it to pass there, the
// window framed by the window manager where the case has one; prints what the test printed.
void ExpectPassesOnTheDesktop(const desktopCase& desktop, const QString& test);
