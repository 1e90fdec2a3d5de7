// Where a program's main window goes on the screen. A stored geometry that no longer fits the
// screen (taken on a larger screen, or beyond the edge of one since removed) is brought onto the
// screen's available area, so the window never opens half off-screen; and once a window manager
// has framed the shown window, its whole frame (title bar and borders) is kept inside that area,
// panels left out. GUI thread.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// geometry moved (and, where larger, shrunk, though never below minimum) to lie inside available;
// unchanged when it already does.
QRect FitInside(const QRect& geometry, const QRect& available, const QSize& minimum);

// Applies FitInside to a window that is neither maximised nor full screen and not wholly on the
// screens' available areas: on the screen its centre is on, or the primary screen.
void BringOntoScreen(QWidget* window);

// The frame is known only after the window manager has framed the window, which sizes and places
// it without one: each time the frame's margins change (the first framing, a new theme), a frame
// that does not lie inside its screen's available area is moved and, where larger, the window
// shrunk (never below its minimum size). The first framing after a show is judged at the place the
// window was shown at where it was given one (a stored geometry): a manager may report the window
// at a passing place while it frames it. Moves and resizes of the user's own are left alone.
void KeepFrameOnScreen(QWidget* window);
