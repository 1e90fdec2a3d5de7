// SIGINT and SIGTERM close a program's main window as its close button would (settings saved,
// engine stopped, a batch's file in hand finished) instead of ending the process on the spot.
// The handler only writes to a pipe; the GUI thread does the closing. Both programs use it.
#pragma once

class QWidget;

// Main thread, first thing: from now on the two signals are held in the pipe.
void HoldQuitSignals();
// GUI thread, once the window is shown: a held or later signal closes it.
void CloseWindowOnQuitSignals(QWidget* window);
