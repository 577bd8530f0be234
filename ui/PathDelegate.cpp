#include "ui/PathDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

PathDelegate::PathDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString PathDelegate::FitPath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name.isEmpty())
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    // The folder gives way first, from its middle: its start and the folder the file is in show as long
    // as there is room for them.
    const QString folder = path.left(slash + 1);
    const QString shortFolder = metrics.elidedText(folder, Qt::ElideMiddle, width - metrics.horizontalAdvance(name));
    if (!shortFolder.isEmpty() && metrics.horizontalAdvance(shortFolder + name) <= width)
        return shortFolder + name;
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

void PathDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    if (item.features.testFlag(QStyleOptionViewItem::HasDisplay)) {
        // The style draws the text this far in from each side of the text's area (and would cut a text
        // wider than the rest at its end).
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        item.text = FitPath(item.text, item.fontMetrics, area.width() - 2 * margin);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}
