#pragma once
// Every message box of the program. Each operation shows one modal box, waits until the user (or its
// countdown) closes it and returns the answer. GUI thread only; texts given as byte strings are UTF-8.
// All boxes show their texts as plain text: some of them carry texts from outside the program (the
// server's notice, the support contacts).

#include "Util/StringMap.h"

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

class MsgBoxUtil
{
public:
    struct TotalDeleteAnswer
    {
        bool confirmed = false;    // the "OK, delete now" button closed the box
        bool deleteOutput = false; // the check box was ticked when the box closed
    };

    // Runs a box modally and returns what exec() returns. A box built without a parent widget is kept
    // above `window` (the program's window on the screen when null) and centred over it; a box with a
    // parent opens centred over the parent's window; every box is at least as wide as a window
    // manager's title bar needs for its title. No box outgrows the available area of the screen it
    // shows on, which is that of the window it opens over (not the screen under the pointer): a text
    // too long for it shows in a read-only text area of bounded size that scrolls (the label keeps
    // it, hidden), and a title too long for a title bar is cut, marked with "…".
    static int Exec(QMessageBox& box, QWidget* window);

    static void ShowCustomerSupport(QWidget* parent);
    static void ShowAbout(QWidget* parent);

    static void InfoTranscodeOngoing(QWidget* parent);
    static void InfoOver4K(QWidget* parent);
    static void InfoWidthUnder480(QWidget* parent);
    static void InfoAudioOnly(QWidget* parent);
    static void InfoNonVideo(QWidget* parent);
    static void InfoQlv(QWidget* parent);
    static void InfoQsv(QWidget* parent);
    // "Login is not available": no login service is configured.
    static void InfoLoginNotAvailable(QWidget* parent);
    // The prober gave no answer for the input (it could not start, ran out of time or was killed).
    static void InfoVideoNotReadable(QWidget* parent);

    static void ShowInformation(QWidget* parent, const std::string& title, const std::string& text);
    static TotalDeleteAnswer ConfirmTotalDelete(QWidget* parent);
    static void ShowMapLines(QWidget* parent, const StringMap& map);
    // 1 "Install", 2 "Not install" (disabled when forced), 3 "Exit" (also Escape), -1 otherwise.
    static int AskInstallNewVersion(QWidget* parent, const std::string& currentVersion,
                                    const std::string& downloadedVersion, bool forced);
    // Counts down from 60; true when the box closed through "Shutdown now" (by the user or by the
    // countdown about 61 seconds after it opened). When `withdrawn` is given and says so while the box
    // shows, the box closes at once by itself and the answer is false.
    static bool ShutdownCountdown(QWidget* parent, const std::function<bool()>& withdrawn = {});
    // "Shutdown failed": the power-off after the countdown was refused or failed.
    static void InfoShutdownFailed(QWidget* parent);
    // An information box that closes itself about 11 seconds after it opened. A text too long for the
    // screen scrolls in a text area, with the countdown below it.
    static void AutoCloseInfo(QWidget* parent, const std::string& title, const std::string& text);
};
