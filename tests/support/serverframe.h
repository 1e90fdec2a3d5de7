// A shown top-level window as the X server has it, not as Qt last asked for it: the frame the
// window manager put around it (the window itself where none did) and the window inside, in
// screen coordinates. The checks of both programs' main windows on a desktop: the whole frame
// inside the screen's available area. GUI thread; DISPLAY names the server Qt uses.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <ostream>

class QWidget;

// As gtest prints a rectangle in a failure.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.width() << " x " << r.height() << " at (" << r.x() << ", " << r.y() << ")";
}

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

// Waits until the window manager has handled every request made so far on the shown window (Qt's
// own among them) and Qt's geometry and frame geometry are those the server has: the window stands
// where it stays. Without a window manager, as WaitUntilFramed.
bool WaitUntilSettled(const QWidget* window);

// Shows the window as a window manager that frames it in two steps would: the frame taken in at a
// passing place (the window at the screen's corner, the frame's title bar above the screen) while
// Qt first learns where the window is, then moved where the manager chose, once the window is
// exposed. Waits until the window is settled. Empty when the window was shown so; otherwise what
// went wrong. Without a window manager it only shows the window and waits until it is framed.
QString ShowThroughAPassingPlace(QWidget* window);

// The frame in Qt's and in the server's words, for messages and the test's output.
QString DescribeFrame(const QWidget* window);

// The whole frame of the shown main window inside its screen's available area, as Qt has it and
// as the server does, with each of the named widgets inside too; prints what it found.
void ExpectFrameInsideTheAvailableArea(const QWidget* window, const QList<const QWidget*>& onScreen);

// The shown main window moved and sized as a user leaves it (300, 50 into the available area,
// 800 x 600 or its minimum size) and closed; then started again three times, shown through the
// window manager's passing place: each start opens with the frame it was closed with, as Qt has
// it and as the server does. Prints what it found.
void ExpectEveryStartOpensWhereItWasClosed(std::unique_ptr<QWidget> window,
                                           const std::function<std::unique_ptr<QWidget>()>& start);
