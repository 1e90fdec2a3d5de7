// pathDelegate: paints the file list's paths so that rows of one folder still tell their files
// apart: a path wider than its cell keeps its start and its whole file name and loses the middle
// of its folder ("/home/me/Halvid_Kin…/pointCloud_0001.bin"); a cell too narrow even for the
// file name shows the name elided in its middle. The item's text stays the whole path. GUI thread.
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

class pathDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text the cell of index shows in option's rectangle.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // path as it fits in width pixels of metrics' font.
    static QString ElidedPath(const QString& path, const QFontMetrics& metrics, int width);

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
