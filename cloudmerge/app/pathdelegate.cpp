#include "app/pathdelegate.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

namespace
{
// Whether text is shown whole in width, as the view decides it (its elision may measure a text
// that fits to the pixel as too wide).
bool Fits(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.elidedText(text, Qt::ElideRight, width) == text;
}
} // namespace

QString pathDelegate::ElidedPath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (Fits(path, metrics, width))
        return path;
    const int slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(path.mid(slash));
    const QString folder = path.left(slash);
    // The folder's start and the ellipsis in what the name leaves; without room for them, the
    // name alone. The parts' widths need not add up to the whole's (kerning, rounding): the
    // folder's room shrinks until the whole fits, or the view would elide the name again.
    for (int room = width - nameWidth; slash > 0 && room > 0;
         room -= std::max(1, metrics.averageCharWidth() / 2))
    {
        const QString head = metrics.elidedText(folder, Qt::ElideRight, room);
        if (head.isEmpty() || head == QString(QChar(0x2026)))
            break;
        if (Fits(head + path.mid(slash), metrics, width))
            return head + path.mid(slash);
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

QString pathDelegate::ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem shown(option);
    initStyleOption(&shown, index);
    return shown.text;
}

void pathDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!option->rect.isValid() || option->text.isEmpty())
        return;
    // The text's room as the style lays the cell out (check box, margins). The style lays it out
    // again with the shortened text when it paints, which may leave another room: the text is
    // shortened until it fits the room the style gives it.
    const QWidget* widget = option->widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QString path = option->text;
    for (int pass = 0; pass < 4; ++pass)
    {
        const int width =
            style->subElementRect(QStyle::SE_ItemViewItemText, option, widget).width() - 2 * margin;
        if (Fits(option->text, option->fontMetrics, width))
            return;
        option->text = ElidedPath(path, option->fontMetrics, width);
    }
}
