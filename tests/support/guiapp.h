// The QApplication every GUI test needs, made once on the main thread, and the wait GUI tests
// use: a loaded machine under a sanitizer paints the software-GL views slowly.
#pragma once

#include <functional>

#include <QApplication>

#include "qtapp.h" // WaitFor, ProcessEventsFor

inline QApplication* GuiApp()
{
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Processes events until done() or the timeout (milliseconds); returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 90000)
{
    return WaitFor(done, timeoutMs);
}
