/*
 * Two event filters add keys to a button and to a tab bar, and each watches only the widget it is
 * made for. Each filter is a child of that widget, so it is deleted along with it. The two
 * functions in the KeyboardUse namespace create them. A press that a filter handles is accepted
 * and returns true, so the widget itself never sees it.
 */
#include "ui/KeyboardUse.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QTabBar>

namespace {

class EnterPresses : public QObject
{
public:
    explicit EnterPresses(QAbstractButton* button)
        : QObject(button)
        , button(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != button || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries KeypadModifier, so that bit is masked out. Return with Shift, Ctrl
        // or Alt still passes through to the button.
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || others != Qt::NoModifier)
            return false;
        // The press is consumed even when it is an auto-repeat or the button is disabled, so
        // nothing else handles it.
        key->accept();
        // A key held down presses once.
        if (!key->isAutoRepeat() && button->isEnabled())
            button->animateClick();
        return true;
    }

private:
    QAbstractButton* button;
};

class UpDownTabs : public QObject
{
public:
    explicit UpDownTabs(QTabBar* bar)
        : QObject(bar)
        , bar(bar)
    {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != bar || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Up and Down are taken only on a west or east bar; a horizontal bar still gets them.
        if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !upright())
            return false;
        key->accept();
        const int step = key->key() == Qt::Key_Up ? -1 : 1;
        // The loop skips disabled and hidden tabs. For example, with the current tab at 2 and Up
        // pressed, it tries 1 and then 0; if neither is usable, i reaches -1 and the current tab
        // stays.
        for (int i = bar->currentIndex() + step; i >= 0 && i < bar->count(); i += step) {
            if (bar->isTabEnabled(i) && bar->isTabVisible(i)) {
                bar->setCurrentIndex(i);
                break;
            }
        }
        return true;
    }

private:
    bool upright() const
    {
        switch (bar->shape()) {
        case QTabBar::RoundedWest:
        case QTabBar::RoundedEast:
        case QTabBar::TriangularWest:
        case QTabBar::TriangularEast:
            return true;
        default:
            return false;
        }
    }

    QTabBar* bar;
};

} // namespace

namespace KeyboardUse {

void PressWithEnter(QAbstractButton* button)
{
    if (button != nullptr)
        new EnterPresses(button);
}

void MoveTabsWithUpDown(QTabBar* bar)
{
    if (bar != nullptr)
        new UpDownTabs(bar);
}

} // namespace KeyboardUse
