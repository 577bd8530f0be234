#pragma once
// Paints the job tabs of the main window: every tab 100 x 30, the selected one white with blue bold
// text, a hovered one grey with bold text, the others grey; the current one framed while the tab bar
// has the focus.

#include <QProxyStyle>

class CustomTabStyle : public QProxyStyle
{
public:
    CustomTabStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
