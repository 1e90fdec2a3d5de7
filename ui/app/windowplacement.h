// Where a restored window goes: a stored geometry that no longer fits the screen (taken on a
// larger screen, or beyond the edge of one since removed) is brought onto the screen's
// available area, so the window never opens half off-screen. GUI thread.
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
