/*
 * Works as a self-pipe. The signal handler raises an atomic flag and writes one byte, and a socket
 * notifier on the pipe's read end closes the window on the GUI thread. Closing a window from
 * inside a signal handler is not allowed.
 */
#include "quit/quitsignals.h"

#include <csignal>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>

namespace
{
int quitPipe[2] = {-1, -1};
std::atomic<bool> quitHeard{false};
// A signal handler may only touch lock-free atomics; this assertion stops the build where this
// atomic is not lock-free.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnQuitSignal(int)
{
    quitHeard.store(true);
    const char byte = 1;
    // write is async-signal-safe. A failed write is ignored, since the flag is already raised.
    [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
}
} // namespace

void HoldQuitSignals()
{
    quitHeard.store(false);
    // One pipe for the process; the handlers are set again on each call.
    if (quitPipe[0] < 0 && pipe(quitPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& QuitSignalHeard()
{
    return quitHeard;
}

void CloseWindowOnQuitSignals(QWidget* window)
{
    if (quitPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window,
                     [window]
                     {
                         char byte;
                         // One byte is read per activation so that the notifier does not fire
                         // again for the same signal.
                         [[maybe_unused]] const ssize_t got = read(quitPipe[0], &byte, 1);
                         window->close();
                     });
}
