#pragma once
// Test start-up shared by every test program.
//
// Before the Qt application object exists, HOME and the XDG folders point at a fresh temporary folder
// (so no test touches the real user's files), VIDMORA_NO_SHUTDOWN is set (the real shutdown refuses to
// run), VIDMORA_LANGUAGE is cleared (the built-in language holds), the offscreen platform is chosen and
// the system actions (shutdown, opening folders, starting programs) are replaced by a recorder. After
// it exists, numbers are read and written with the C conventions again and the working folder is the
// test program's own folder, as for the program.
// Window tests start with the output folder stored as "Vidmora_Output" in the temporary home: the
// default would lie on the machine's roomiest disk, outside the test's folders.

#include <QtTest/QtTest>
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <functional>
#include <string>
#include <vector>
#include <memory>

namespace Util { class RecordingSystemActions; }

namespace TestSupport {

// Called by the VIDMORA_*_TEST_MAIN macros; tests do not call these.
void prepareEnvironment();
void afterApplication(bool gui);
void cleanupEnvironment();

// The temporary folder that HOME points at during this test program's run.
QString homeDir();
// The recorder installed in place of the real system actions.
Util::RecordingSystemActions& recorder();
// Path of a file from the shared test media folder.
QString testMedia(const QString& name);
// Path of a file under tests/fixtures.
QString fixture(const QString& name);
// The bytes of a file, or "<unreadable>" when it cannot be read (so a comparison shows why).
QByteArray fileBytes(const QString& path);
QByteArray fileBytes(const std::string& path);
// The bytes of a file under tests/fixtures, as fileBytes reads them.
QByteArray fixtureBytes(const QString& name);
// The lines of a file under tests/fixtures as the command runner hands a program's output over: split
// at CR and LF, empty pieces dropped.
std::vector<std::string> fixtureLines(const QString& name);
// The encoder's output cut into lines the way the job's runner hands them out: "\r\n" and a lone
// "\r" both end a line, which keeps its "\n"; empty lines stay.
std::vector<std::string> runnerLines(const QByteArray& raw);
// The names in a folder, hidden ones included, sorted by name.
QStringList folderListing(const QString& folder);
QStringList toQStringList(const std::vector<std::string>& list);
// Processes events until `condition` holds or timeoutMs have passed; the condition's last value.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);
// Everything the program's INFO log files of this process hold so far.
QString infoLogText();
// Removes every stored ".jobfile", so that the next window starts without the jobs of a test before.
void removeStoredJobs();
// Gives a file a modification time `order` seconds into 2020. Job files load oldest first, and files
// written within one clock tick would load in the order of their random names.
void setLoadOrder(const std::string& path, int order);

} // namespace TestSupport

#define VIDMORA_TEST_MAIN_IMPL(AppClass, TestObject, Gui)            \
    int main(int argc, char** argv)                                  \
    {                                                                \
        TestSupport::prepareEnvironment();                           \
        int rc = 0;                                                  \
        {                                                            \
            AppClass app(argc, argv);                                \
            app.setAttribute(Qt::AA_Use96Dpi, true);                 \
            TestSupport::afterApplication(Gui);                      \
            TestObject tc;                                           \
            QTEST_SET_MAIN_SOURCE_PATH                               \
            rc = QTest::qExec(&tc, argc, argv);                      \
        }                                                            \
        TestSupport::cleanupEnvironment();                           \
        return rc;                                                   \
    }

// For tests without widgets.
#define VIDMORA_TEST_MAIN(TestObject) VIDMORA_TEST_MAIN_IMPL(QCoreApplication, TestObject, false)
// For tests with widgets (include <QApplication> first).
#define VIDMORA_GUI_TEST_MAIN(TestObject) VIDMORA_TEST_MAIN_IMPL(QApplication, TestObject, true)
