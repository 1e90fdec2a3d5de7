// SIGINT and SIGTERM close the main window (settings saved, engine stopped) instead of ending
// the process on the spot. The handler only writes to a pipe; the GUI thread does the closing.
#pragma once

class QWidget;

// GUI thread, once, after the window exists.
void CloseWindowOnQuitSignals(QWidget* window);
