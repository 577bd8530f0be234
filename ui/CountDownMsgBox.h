#pragma once
// A message box that counts down in its text once a second and clicks its own default button when the
// count runs out. The shutdown countdown and the auto-closing notice are built on it.

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

class CountDownMsgBox : public QMessageBox
{
    Q_OBJECT
public:
    // textTemplate holds one "%1" that receives the current count; startCount is the number of steps
    // (the first number shown is startCount - 1).
    CountDownMsgBox(const QString& title, const QString& textTemplate, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons, QWidget* parent, int startCount);

    // A new template, from the next step on.
    void SetTextTemplate(const QString& value) { textTemplate = value; }

    int Count() const { return count; }
    void SetCount(int value) { count = value; }

    // The pause between two steps, 1000 ms unless changed. Tests shorten it so that a 61-step
    // countdown runs in about a second; the steps and the numbers shown stay the same.
    static void SetTickInterval(int ms);
    static int TickInterval();

    // A box whose reason has gone closes itself, without any button, as soon as `withdrawn` says so:
    // it is asked every few tenths of a second while the box shows. Set before the box is shown.
    void WithdrawWhen(std::function<bool()> withdrawn);
    // The box closed because its reason had gone.
    bool Withdrawn() const { return withdrawnBy; }

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void Tick();

private:
    void step();
    void keepWidth();
    // Closes the box when its reason has gone; never while it is being shown (exec() would then wait
    // for a box that has already closed).
    void checkWithdrawn();

    int count;
    int widest = 0;
    QString textTemplate;
    QTimer timer;
    std::function<bool()> withdrawn;
    QTimer withdrawnCheck;
    bool withdrawnBy = false;
};
