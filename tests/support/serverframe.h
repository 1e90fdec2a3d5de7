// A shown top-level window as the X server has it, not as Qt last asked for it: the frame the
// window manager put around it (the window itself where none did) and the window inside, in
// screen coordinates. The checks of both programs' main windows on a desktop: the whole frame
// inside the screen's available area. GUI thread; DISPLAY names the server Qt uses.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

struct serverFrame
{
    bool reparented = false; // a window manager has taken the window into a frame of its own
    QRect frame;
    QRect window;
};

// Some client holds the screen's window manager selection.
bool WindowManagerRuns();

serverFrame ServerFrame(const QWidget* window);

// Waits until the window stands still as shown: taken into its frame where a window manager runs,
// and Qt's geometry and frame geometry those the server has (a window manager answers a resize
// or a move later). Returns whether it did before the generous time-out.
bool WaitUntilFramed(const QWidget* window);

// The frame in Qt's and in the server's words, for messages and the test's output.
QString DescribeFrame(const QWidget* window);

// The whole frame of the shown main window inside its screen's available area, as Qt has it and
// as the server does, with each of the named widgets inside too; prints what it found.
void ExpectFrameInsideTheAvailableArea(const QWidget* window, const QList<const QWidget*>& onScreen);
