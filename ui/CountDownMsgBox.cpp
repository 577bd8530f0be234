#include "ui/CountDownMsgBox.h"

#include <QAbstractButton>
#include <QPushButton>
#include <atomic>

namespace {
std::atomic<int> g_tickInterval{1000};
// How often a box asks whether its reason has gone: soon enough that it never seems to linger.
constexpr int kWithdrawnCheckMs = 100;
}

CountDownMsgBox::CountDownMsgBox(const QString& title, const QString& textTemplate,
                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                 QWidget* parent, int startCount)
    : QMessageBox(icon, title, textTemplate, buttons, parent)
    , count(startCount)
    , textTemplate(textTemplate)
{
    connect(&timer, &QTimer::timeout, this, &CountDownMsgBox::Tick);
    timer.setInterval(g_tickInterval.load());
    connect(&withdrawnCheck, &QTimer::timeout, this, &CountDownMsgBox::checkWithdrawn);
    withdrawnCheck.setInterval(kWithdrawnCheckMs);
}

void CountDownMsgBox::WithdrawWhen(std::function<bool()> condition)
{
    withdrawn = std::move(condition);
}

void CountDownMsgBox::checkWithdrawn()
{
    if (!withdrawn || withdrawnBy || !isVisible() || !withdrawn())
        return;
    withdrawnBy = true;
    timer.stop();
    withdrawnCheck.stop();
    // No button: exec() returns with none clicked.
    done(0);
}

void CountDownMsgBox::SetTickInterval(int ms)
{
    g_tickInterval.store(ms > 0 ? ms : 1000);
}

int CountDownMsgBox::TickInterval()
{
    return g_tickInterval.load();
}

void CountDownMsgBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    // One step at once, so the template's placeholder is never seen.
    step();
    if (count >= 0)
        timer.start();
    if (withdrawn)
        withdrawnCheck.start();
}

void CountDownMsgBox::Tick()
{
    // A step finds the reason gone before it counts on (a short step, or a busy window).
    checkWithdrawn();
    if (!withdrawnBy)
        step();
}

void CountDownMsgBox::step()
{
    --count;
    if (count < 0) {
        timer.stop();
        if (QPushButton* button = defaultButton())
            button->animateClick(100);
        return;
    }
    // Only the placeholder of the template is replaced, the last "%1": the text before it may come
    // from outside the program (the server's notice) and is shown as it is.
    QString shown = textTemplate;
    const int at = shown.lastIndexOf(QStringLiteral("%1"));
    if (at >= 0)
        shown.replace(at, 2, QString::number(count));
    setText(shown);
    keepWidth();
}

void CountDownMsgBox::keepWidth()
{
    // The box fits itself to its text on every change; a count with fewer digits would narrow it
    // and move its buttons under the user's pointer. It never gets narrower than it has been.
    if (!isVisible())
        return;
    if (width() < widest)
        setFixedWidth(widest);
    widest = width();
}
