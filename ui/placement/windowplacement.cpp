#include "placement/windowplacement.h"

#include <algorithm>
#include <optional>

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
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

QMargins FrameMargins(const QWidget* window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// around: the window's place to fit the frame around, where not the one it has now.
void FitFrame(QWidget* window, const std::optional<QPoint>& around)
{
    const QScreen* screen = window->screen();
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    QRect frame = window->frameGeometry();
    if (around)
        frame.moveTopLeft(frame.topLeft() + *around - window->geometry().topLeft());
    const QSize border = frame.size() - window->size();
    const QRect fitted = FitInside(frame, screen->availableGeometry(), window->minimumSize() + border);
    if (fitted == frame)
        return;
    window->resize(fitted.size() - border);
    // A window's position is its frame's.
    window->move(fitted.topLeft());
}

// Watches the window's moves and resizes, which bring the frame's margins from the window manager.
// While the manager frames a shown window it may report the window at a passing place (taken into
// the frame at the screen's corner, then moved where it was asked to be): the first margins after
// a show are fitted around the place the window was shown at, where it was given one (a stored
// geometry), not around wherever the manager had it then.
class frameKeeper : public QObject
{
  public:
    explicit frameKeeper(QWidget* window) : QObject(window), window(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window)
            return false;
        if (event->type() == QEvent::Show)
        {
            asked.reset();
            if (window->testAttribute(Qt::WA_Moved))
                asked = window->geometry().topLeft();
        }
        else if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        {
            const QMargins margins = FrameMargins(window);
            if (margins != seen)
            {
                seen = margins;
                FitFrame(window, asked);
                asked.reset();
            }
        }
        return false;
    }

  private:
    QWidget* window;
    QMargins seen;
    std::optional<QPoint> asked;
};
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

void KeepFrameOnScreen(QWidget* window)
{
    window->installEventFilter(new frameKeeper(window));
}
