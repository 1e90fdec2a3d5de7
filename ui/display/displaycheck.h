// Without a display Qt's platform plug-in aborts the process with a page of advice. Both
// programs say it in one line instead ("<program>: cannot open the display ...") and end with
// code 1. Main thread only.
#pragma once

// Just before the QApplication is made.
void SayInOneLineWhenNoDisplay(const char* program);
// Just after: Qt's messages go their own way again.
void EndDisplayCheck();
