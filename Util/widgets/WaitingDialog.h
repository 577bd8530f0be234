#pragma once
// The shape of the program's small waiting dialogs: frameless, the loading animation in the middle, and
// one task on Qt's global thread pool. Escape and close requests are ignored until the task has
// returned; then the dialog closes itself, also when it is shown only afterwards. The task is never
// handed the dialog: its end reaches the dialog through a watcher the dialog owns, so a dialog that is
// destroyed first is never signalled.

#include <QDialog>
#include <QFutureWatcher>
#include <QString>

#include <functional>

class QLabel;
class QMovie;

namespace Util {

class WaitingDialog : public QDialog
{
    Q_OBJECT
public:
    // How the dialog's background is drawn.
    enum class Background { Translucent, Opaque };

    // Translucency needs a compositing manager: on an X server without one the dialog would be a
    // black rectangle, so there it is drawn opaque. Off X11 (Wayland, which always composites, or the
    // offscreen platform, which shows nothing) it stays translucent.
    static Background BackgroundFor(bool onX11, bool compositing);
    // The choice for this session's display.
    static Background CurrentBackground();

    // True once the task has returned.
    bool IsTaskDone() const { return taskDone; }

protected:
    explicit WaitingDialog(QWidget* parent);
    ~WaitingDialog() override;

    // Called after setupUi: makes the dialog frameless, plays the loading animation in `gif` and draws
    // the background as CurrentBackground() says.
    void setUpAnimation(QLabel* gif);

    // Starts `task` on the global pool. Once it has returned, `onDone` runs on the dialog's thread and
    // the dialog may close.
    void startTask(std::function<void()> task, std::function<void()> onDone);
    // Blocks until the task has returned.
    void waitForTask();
    // The task has ended: close now when shown, or as soon as shown. Calling it again does nothing.
    void finishWaiting();

    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QMovie* movie = nullptr;
    bool taskDone = false;
    QFutureWatcher<void> watcher;
};

} // namespace Util
