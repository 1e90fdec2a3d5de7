#include "app/windowplacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

namespace
{
// The start of a span of length size inside [low, low + room): as near start as it can be.
int Clamp(int start, int size, int low, int room)
{
    return std::max(low, std::min(start, low + room - size));
}
} // namespace

QRect FitInside(const QRect& geometry, const QRect& available, const QSize& minimum)
{
    if (available.isEmpty() || available.contains(geometry))
        return geometry;
    const QSize size = geometry.size().boundedTo(available.size()).expandedTo(minimum);
    return QRect(Clamp(geometry.x(), size.width(), available.x(), available.width()),
                 Clamp(geometry.y(), size.height(), available.y(), available.height()), size.width(),
                 size.height());
}

void BringOntoScreen(QWidget* window)
{
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QRect geometry = window->geometry();
    // A window across two screens, wholly on them, is left where it is.
    QRegion screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens += s->availableGeometry();
    if (QRegion(geometry).subtracted(screens).isEmpty())
        return;
    QScreen* screen = QGuiApplication::screenAt(geometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect fitted = FitInside(geometry, screen->availableGeometry(), window->minimumSize());
    if (fitted != geometry)
        window->setGeometry(fitted);
}
