#pragma once
// The one way for a worker thread to show a notice: the GUI thread shows the interface's auto-closing
// information box and the worker waits until that box has closed (by the user or by its countdown).
//
// The utility layer knows no widgets. The interface registers the function that shows the box
// (SetShower); until it does, and again once it has withdrawn it (the main window has closed), show()
// returns at once without showing anything, so that no task waits for a screen that is gone.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace Util {

class ThreadInformationMessageBox : public QObject
{
    Q_OBJECT
public:
    // Shows the box with UTF-8 title and text on the GUI thread and returns when it has closed.
    using Shower = std::function<void(const std::string& title, const std::string& text)>;

    // Called on a worker thread: shows the notice on the GUI thread and returns when the box has
    // closed and the notice object has been deleted. Called on the GUI thread it shows the box
    // directly (modally) and returns when it has closed.
    static void show(const QString& title, const QString& text);

    // Registers (or, with an empty function, withdraws) the function that shows the box. Withdrawing
    // also releases every worker still waiting for a box.
    static void SetShower(Shower shower);

    // Notice objects that exist right now (created and not yet deleted).
    static int Pending();

    ThreadInformationMessageBox(const QString& title, const QString& text);
    ~ThreadInformationMessageBox() override;

    // Moves the notice to the GUI thread and schedules onShow() there.
    void startOnGuiThread();

public slots:
    void onShow();

private:
    QString title;
    QString text;
};

} // namespace Util
