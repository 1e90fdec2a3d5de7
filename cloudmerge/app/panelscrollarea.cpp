/*
 * Sizes the area to its hosted panel plus frame and scroll bar, and re-reads those hints whenever
 * the panel's layout changes.
 */
#include "app/panelscrollarea.h"

#include <QEvent>
#include <QScrollBar>

panelScrollArea::panelScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool panelScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // A LayoutRequest from the panel invalidates this area's hints, so the parent layout asks
    // again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QSize panelScrollArea::Chrome() const
{
    const int frame = 2 * frameWidth();
    return QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
}

QSize panelScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    // expandedTo keeps the hint no smaller than the panel's minimum: 300x200 against 320x150 gives
    // 320x200.
    return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + Chrome();
}

QSize panelScrollArea::minimumSizeHint() const
{
    if (!widget())
        return QScrollArea::minimumSizeHint();
    // Tall enough for a few rows of controls with the scroll bar beside them.
    const int rows = 4 * fontMetrics().height();
    return QSize(widget()->minimumSizeHint().width(), rows) + Chrome();
}
