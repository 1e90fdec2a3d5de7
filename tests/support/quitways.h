// The ways a user asks a program's window to close, for the tests that try each one: its close
// button, File > Exit, and SIGTERM or SIGINT as the program hears them (held, then turned into a
// close of the window); and the signals put back to their defaults (their flag lowered) when such
// a test ends.
#pragma once

#include <csignal>
#include <ostream>

#include "quit/quitsignals.h"

enum class quitWay
{
    closeButton,
    fileExit,
    terminate,
    interrupt,
};

struct quitCase
{
    const char* name;
    quitWay way;
};

// Test names that stay the same from build to build.
inline void PrintTo(const quitCase& c, std::ostream* os)
{
    *os << c.name;
}

inline const quitCase kQuitWays[] = {
    {"CloseButton", quitWay::closeButton},
    {"FileExit", quitWay::fileExit},
    {"SIGTERM", quitWay::terminate},
    {"SIGINT", quitWay::interrupt},
};

inline int SignalOf(quitWay way)
{
    return way == quitWay::terminate ? SIGTERM : SIGINT;
}

struct quitSignalsRestored
{
    ~quitSignalsRestored()
    {
        // The flag a signal raised goes down too: a window after, in this process, starts as usual.
        HoldQuitSignals();
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
};
