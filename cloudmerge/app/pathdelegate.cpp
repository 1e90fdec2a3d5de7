#include "app/pathdelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

QString pathDelegate::ElidedPath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const int slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(path.mid(slash));
    const QString folder = path.left(slash);
    // The folder's start and the ellipsis in what the name leaves; without room for them, the
    // name alone.
    const QString head =
        slash > 0 ? metrics.elidedText(folder, Qt::ElideRight, width - nameWidth) : QString();
    if (head.isEmpty() || head == QString(QChar(0x2026)))
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    return head + path.mid(slash);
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
    // The text's room as the style lays the cell out (check box, margins).
    const QWidget* widget = option->widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int width = style->subElementRect(QStyle::SE_ItemViewItemText, option, widget).width() - 2 * margin;
    option->text = ElidedPath(option->text, option->fontMetrics, width);
}
