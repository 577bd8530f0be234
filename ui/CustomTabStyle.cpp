/*
 * Fixes every tab at 100 x 30 and paints its label itself: the base style draws the whole tab and
 * calls back for CE_TabBarTabLabel, where a filled rectangle, the centred text and, when the tab
 * has focus, a dotted frame are drawn.
 */
#include "ui/CustomTabStyle.h"

#include <QPainter>
#include <QStyleOptionTab>

CustomTabStyle::CustomTabStyle()
    : QProxyStyle()
{
}

QSize CustomTabStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const
{
    // The size passed in is ignored, so a longer label gets no wider tab.
    if (type == QStyle::CT_TabBarTab)
        return QSize(100, 30);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void CustomTabStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const
{
    if (element == CE_TabBarTab) {
        // The base style draws the whole tab and asks this style back for the label.
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element != CE_TabBarTabLabel)
        return;
    const QStyleOptionTab* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (tab == nullptr)
        return;

    const QRect rect = tab->rect;
    const bool selected = tab->state & QStyle::State_Selected;
    const bool hovered = tab->state & QStyle::State_MouseOver;

    // Each save/restore pair keeps this step's pen, brush and font from reaching the next step or
    // the base style.
    painter->save();
    painter->setPen(QColor(0xDA, 0xDB, 0xDC));
    painter->setBrush(QBrush(selected ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF2, 0xF2, 0xF2)));
    painter->drawRect(rect);
    painter->restore();

    painter->save();
    if (selected)
        painter->setPen(QColor(0x00, 0x6A, 0xB1));
    if (selected || hovered) {
        QFont font;
        font.setPointSize(9);
        // Weight 75 is Qt 5's QFont::Bold.
        font.setWeight(75);
        painter->setFont(font);
    }
    painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, tab->text);
    painter->restore();

    // The tab bar has the keyboard's focus (the arrow keys switch tabs): a frame inside the current tab.
    if (tab->state & QStyle::State_HasFocus) {
        painter->save();
        painter->setPen(QPen(QColor(0x00, 0x6A, 0xB1), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // A 100 x 30 tab at 0,0 becomes 3,3 to 95,25. A 1-pixel pen draws one pixel past the width
        // and height, so the frame leaves three pixels clear on every side.
        painter->drawRect(rect.adjusted(3, 3, -4, -4));
        painter->restore();
    }
}
