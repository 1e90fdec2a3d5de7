// SIGINT and SIGTERM close a program's main window as its close button would (settings saved,
// engine stopped, a batch's file in hand finished) instead of ending the process on the spot.
// The handler only raises a flag and writes to a pipe; the GUI thread does the closing. Both
// programs use it.
#pragma once

#include <atomic>

class QWidget;

// Main thread, first thing: from now on the two signals are held in the pipe.
void HoldQuitSignals();
// GUI thread, once the window is shown: a held or later signal closes it.
void CloseWindowOnQuitSignals(QWidget* window);
// Raised the moment a held signal comes, on whatever thread it lands, before the window's event
// loop hears of it: work that must stop at once (a batch's next file) reads it. Lowered by
// HoldQuitSignals.
const std::atomic<bool>& QuitSignalHeard();
