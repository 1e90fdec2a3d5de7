/*
 * Gives one test a private X desktop. The constructor starts Xvfb, then, if the case asks, openbox
 * with a generated configuration, then watches the root window until the manager has announced
 * itself with the expected work area. Every step that fails writes a message into failure and
 * stops the chain, so Failure() is empty only when each required step succeeded. Run executes this
 * same test binary on that display with a filter for one test. The destructor ends the manager
 * before the server.
 */
#include "privatedesktop.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

namespace
{
// Bounds on a failure only: a sanitizer build beside other work starts slowly.
const int kStartBoundMs = 60000;
// A run may take up to eight minutes before it is killed and reported as not ended.
const int kRunBoundMs = 480000;
const char* const kSystemConfig = "/etc/xdg/openbox/rc.xml";

// Owns an xcb reply, which must be released with free; a failed request leaves the owner null.
template <typename T> using reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
    // A missing reply gives XCB_ATOM_NONE instead of failing.
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The root's CARDINAL or WINDOW values of a property, empty where it is not set.
std::vector<uint32_t> RootValues(xcb_connection_t* c, xcb_window_t root, xcb_atom_t property)
{
    reply<xcb_get_property_reply_t> value(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                               nullptr),
        &std::free);
    // Only 32-bit values are used, and at most 64 of them are requested. The value length is in
    // bytes, hence the division by four.
    if (!value || value->format != 32)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(value.get()));
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(value.get()) / 4);
}
} // namespace

privateDesktop::privateDesktop(const desktopCase& desktop)
{
    // The order matters: the manager starts only once a display exists, and the wait runs only for
    // a started manager. The expected height is the screen's minus the panel; for example, 768 -
    // 32 = 736.
    if (StartServer(desktop.screen) && desktop.windowManager && StartWindowManager(desktop.panel))
        WaitForTheWindowManager(desktop.screen.height() - desktop.panel);
}

privateDesktop::~privateDesktop()
{
    // Each process gets terminate first, and kill only if it outlives the bound.
    for (QProcess* p : {&windowManager, &server})
        if (p->state() != QProcess::NotRunning)
        {
            p->terminate();
            if (!p->waitForFinished(kStartBoundMs))
                p->kill();
            p->waitForFinished(kStartBoundMs);
        }
}

bool privateDesktop::StartServer(const QSize& screen)
{
    // The server picks a free display and writes its number once clients can connect.
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                          QString("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp",
                          "-noreset"});
    if (!server.waitForStarted(kStartBoundMs))
    {
        failure = "Xvfb does not start (scripts/install-deps.sh installs it): " + server.errorString();
        return false;
    }
    // Reads the display number from stdout, where -displayfd 1 writes it. The loop stops early if
    // Xvfb exits or the bound passes, and an empty line then counts as failure.
    QDeadlineTimer bound(kStartBoundMs);
    while (!server.canReadLine() && server.state() == QProcess::Running && !bound.hasExpired())
        server.waitForReadyRead(int(bound.remainingTime()));
    const QString number = QString::fromLatin1(server.readLine()).trimmed();
    if (number.isEmpty())
    {
        failure = "Xvfb gave no display: " + QString::fromLocal8Bit(server.readAllStandardError());
        return false;
    }
    // Stored as ":N", the form DISPLAY and xcb_connect take.
    display = ":" + number;
    return true;
}

bool privateDesktop::StartWindowManager(int panel)
{
    // Debian's configuration as a user has it, with the panel's margin.
    QFile system(kSystemConfig);
    if (!system.open(QIODevice::ReadOnly))
    {
        failure =
            QString("%1 cannot be read: is openbox installed (scripts/install-deps.sh)?").arg(kSystemConfig);
        return false;
    }
    QString rc = QString::fromUtf8(system.readAll());
    // The greedy, multi-line match replaces the whole margins element, leaving only a bottom
    // margin of the panel's height. A configuration without that element is written unchanged.
    rc.replace(QRegularExpression("<margins>.*</margins>", QRegularExpression::DotMatchesEverythingOption),
               QString("<margins><top>0</top><bottom>%1</bottom><left>0</left><right>0</right></margins>")
                   .arg(panel));
    const QString path = config.path() + "/rc.xml";
    QFile file(path);
    // A failed open or a short write both count as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(rc.toUtf8()) != rc.toUtf8().size())
    {
        failure = "cannot write " + path;
        return false;
    }
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    // Nothing of the user's own configuration.
    environment.insert("XDG_CONFIG_HOME", config.path());
    windowManager.setProcessEnvironment(environment);
    // Merged channels let readAll in the failure messages carry both of openbox's outputs.
    windowManager.setProcessChannelMode(QProcess::MergedChannels);
    windowManager.start("openbox", {"--sm-disable", "--config-file", path});
    if (!windowManager.waitForStarted(kStartBoundMs))
    {
        failure =
            "openbox does not start (scripts/install-deps.sh installs it): " + windowManager.errorString();
        return false;
    }
    return true;
}

bool privateDesktop::WaitForTheWindowManager(int workAreaHeight)
{
    // xcb_connect returns a connection object even on error, hence the has_error check. The
    // unique_ptr disconnects on every return.
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closing(c, &xcb_disconnect);
    if (xcb_connection_has_error(c))
    {
        failure = "cannot connect to " + display;
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selecting property changes on the root lets the poll below wake as soon as the manager sets
    // its properties.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t workArea = Atom(c, "_NET_WORKAREA");
    // Up once it says so on the root and has set the work area a panel leaves (Qt reads it as
    // the screen's available geometry when the test's window starts).
    QDeadlineTimer bound(kStartBoundMs);
    for (;;)
    {
        const std::vector<uint32_t> area = RootValues(c, root, workArea);
        // Ready only when the check property is set and the fourth work-area value, the height,
        // equals the expected one.
        if (!RootValues(c, root, check).empty() && area.size() >= 4 && int(area[3]) == workAreaHeight)
            return true;
        // waitForFinished(0) lets QProcess notice an exit it has not yet handled, without
        // blocking.
        if (windowManager.state() != QProcess::Running || windowManager.waitForFinished(0))
        {
            failure = "openbox ended: " + QString::fromLocal8Bit(windowManager.readAll());
            return false;
        }
        if (bound.hasExpired())
        {
            failure = "openbox did not take the screen: " + QString::fromLocal8Bit(windowManager.readAll());
            return false;
        }
        // The next property change on the root, or a look at the process a second later.
        pollfd connection{xcb_get_file_descriptor(c), POLLIN, 0};
        // Waits up to one second, then drains and frees the events, which serve only to wake the
        // loop.
        poll(&connection, 1, 1000);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    }
}

privateDesktop::testRun privateDesktop::Run(const QString& test) const
{
    testRun run;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=" + test});
    // On a start failure or a timeout the child is killed and a note is put first. The child's
    // output is appended either way.
    if (!child.waitForStarted(kStartBoundMs) || !child.waitForFinished(kRunBoundMs))
    {
        child.kill();
        child.waitForFinished(kStartBoundMs);
        run.output = "the test's process did not end: " + child.errorString() + "\n";
    }
    run.output += QString::fromLocal8Bit(child.readAll());
    // Exactly the one test, run and passed (a filter that matches none passes too).
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                 run.output.contains("[  PASSED  ] 1 test.");
    return run;
}

void ExpectPassesOnTheDesktop(const desktopCase& desktop, const QString& test)
{
    privateDesktop own(desktop);
    // Stops before running anything when the desktop did not come up, and shows why.
    ASSERT_EQ(own.Failure().toStdString(), "");
    const privateDesktop::testRun run = own.Run(test);
    std::printf("%s", qPrintable(run.output));
    EXPECT_TRUE(run.passed);
    // The child's output must hold the frame line DescribeFrame writes, with the answer matching
    // whether the case has a manager.
    EXPECT_TRUE(run.output.contains(desktop.windowManager ? "window manager's frame: yes"
                                                          : "window manager's frame: none"));
}
