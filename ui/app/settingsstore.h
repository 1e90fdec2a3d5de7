// The capture program's stored settings: window geometry, dock layout and 40 controls of the main
// form, in QSettings (organisation "Halvid", application "Kinect", group "mainWindow"). Numbers
// are stored as value + 1 and booleans as 2 (on) or 1 (off), so a key never written (read as 0)
// selects its default. GUI thread.
#pragma once

#include <QString>

class QMainWindow;
class Ui_Scanner;

// The documents folder + "/Halvid_Kinect_Captures".
QString DefaultCaptureFolder();

// Sets every stored control from the store, or from its default where a key is missing; a file
// not in the settings format is said and counts as empty.
void LoadSettings(QMainWindow* window, Ui_Scanner& ui);
// Writes every stored control; a file not in the settings format is first kept aside under a
// free name beside it. One console line says what could not be done.
void SaveSettings(QMainWindow* window, const Ui_Scanner& ui);
