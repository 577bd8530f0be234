#pragma once
// Whether the texts of a window fit the room their widgets give them, with the fonts in use: every
// button, check box, label (wrapped ones at their width), list item, tab and column title of a window
// and its children (the widgets have fixed sizes, so a wider text would lose its end), and a label's
// animation. Line edits are left out: they scroll.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QWidget>

class TextFits
{
public:
    QStringList cuts;
    int checked = 0;

    // A text of `widget` that needs `needed` and has `room`.
    void check(const QWidget* widget, const QString& text, const QSize& needed, const QSize& room)
    {
        ++checked;
        if (needed.width() <= room.width() && needed.height() <= room.height())
            return;
        cuts << QStringLiteral("%1 (%2) \"%3\": needs %4 x %5, has %6 x %7")
                    .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text)
                    .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
    }

    void checkAll(QWidget* top)
    {
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (!w->isVisibleTo(top))
                continue;
            if (auto* b = qobject_cast<QPushButton*>(w))
                checkButton(b, QStyle::SE_PushButtonContents);
            else if (auto* c = qobject_cast<QCheckBox*>(w))
                checkButton(c, QStyle::SE_CheckBoxContents);
            else if (auto* l = qobject_cast<QLabel*>(w))
                checkLabel(l);
            else if (auto* c = qobject_cast<QComboBox*>(w))
                checkCombo(c);
            else if (auto* t = qobject_cast<QTabBar*>(w))
                checkTabs(t);
            else if (auto* h = qobject_cast<QHeaderView*>(w))
                checkHeader(h);
        }
    }

private:
    void checkButton(QAbstractButton* b, QStyle::SubElement contents)
    {
        if (b->text().isEmpty())
            return;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            if (push->autoDefault())
                opt.features |= QStyleOptionButton::AutoDefaultButton;
            if (push->isDefault())
                opt.features |= QStyleOptionButton::DefaultButton;
        }
        const QRect room = b->style()->subElementRect(contents, &opt, b);
        check(b, b->text(), b->fontMetrics().size(Qt::TextShowMnemonic, b->text()), room.size());
    }

    void checkLabel(QLabel* l)
    {
        const int margin = 2 * l->margin() + qMax(l->indent(), 0);
        const QRect room = l->contentsRect().adjusted(0, 0, -margin, -2 * l->margin());
        if (l->movie() != nullptr && l->movie()->isValid()) {
            check(l, QStringLiteral("<movie>"), l->movie()->frameRect().size(), room.size());
            return;
        }
        if (l->text().isEmpty())
            return;
        if (l->wordWrap()) {
            // Wrapped at the label's width; every line must still be inside it.
            const QRect needed = l->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                               Qt::TextWordWrap | l->alignment(), l->text());
            check(l, l->text(), needed.size(), room.size());
            return;
        }
        check(l, l->text(), l->fontMetrics().size(0, l->text()), room.size());
    }

    void checkCombo(QComboBox* c)
    {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        const QRect edit = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        // The style draws the shown item one pixel in from each side of the edit field.
        const QSize room(edit.width() - 2, edit.height());
        QStringList texts;
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
        if (c->isEditable())
            texts << c->currentText();
        for (const QString& text : texts)
            check(c, text, c->fontMetrics().size(0, text), room);
    }

    void checkTabs(QTabBar* t)
    {
        // The tab style writes the selected and the hovered tab in bold 9 point type of the default
        // family; every tab can be either.
        QFont bold;
        bold.setPointSize(9);
        bold.setWeight(75);
        const QFontMetrics metrics(bold);
        for (int i = 0; i < t->count(); ++i)
            check(t, t->tabText(i), metrics.size(0, t->tabText(i)), t->tabRect(i).size());
    }

    void checkHeader(QHeaderView* h)
    {
        const QAbstractItemModel* model = h->model();
        if (model == nullptr)
            return;
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            const QString text = model->headerData(i, h->orientation()).toString();
            if (text.isEmpty())
                continue;
            check(h, text, QSize(h->fontMetrics().horizontalAdvance(text), 0), QSize(h->sectionSize(i), h->height()));
        }
    }
};
