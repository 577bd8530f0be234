#pragma once
// Draws a cell that holds a file's path (the job tables' file-name column) so that the file's own name
// stays in sight: a path wider than its cell keeps the name whole and loses the middle of its folder
// ("/home/me/Vid…/Holidays/beach, part two.mp4"); only when the name alone is wider than the cell is the
// name cut, in its middle, so that its start and its extension show. The cut is made each time the
// cell is drawn, for the width it has then (a resized column, another scale). The cell's data stays
// the whole path.

#include <QStyledItemDelegate>

class QFontMetrics;

class PathDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PathDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // `path` as it shows in `width` pixels of text drawn with `metrics`.
    static QString FitPath(const QString& path, const QFontMetrics& metrics, int width);
};
