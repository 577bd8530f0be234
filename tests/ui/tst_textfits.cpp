// ctest-timeout: 180
// No text of the main window, the settings dialog, the two login dialogs or the device-id dialog is
// cut, in either language, with the fonts the program sets up: every button, check box, label (wrapped
// ones at their width), list item, tab and column title fits the room its widget gives it (the widgets
// have fixed sizes, so a wider text would lose its end), and so does the waiting spinner. Line edits
// are left out: they scroll.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/common/ScriptedBrowser.h"
#include "tests/ui/InterfaceLanguage.h"

#include "Util/AppGlobals.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "online/SSCValues.h"
#include "online/login/WaitingWxLogin.h"
#include "online/login/WxLoginWindow.h"
#include "ui/DesktopPlatform.h"
#include "ui/SettingWindow1File.h"
#include "ui/ShowDeviceID.h"
#include "ui/Widget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>

#include <memory>

namespace {

class Fits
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

} // namespace

class TestTextFits : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString input;
    std::string jobId;

private slots:
    void initTestCase()
    {
        DesktopPlatform::UseInterfaceFonts();
        ScriptedBrowser::Install();
        TestSupport::Clip clip;
        clip.width = 1920;
        clip.height = 1080;
        clip.duration = 2.0;
        input = TestSupport::makeClip(clip, work.path(), QStringLiteral("clip.mp4"));
        QVERIFY(!input.isEmpty());
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (work.path() + QStringLiteral("/clip_output.mkv")).toStdString(), "97",
                       "h264", ".mkv");
        JobManager::Instance().AddExistingJob(record);
        jobId = record->GetJobID();
    }

    void noTextIsCut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("texts"); // at least this many texts are checked
        const struct { const char* window; int texts; } windows[] = {
            {"main window", 6},        {"settings for a new job", 6}, {"settings of a job", 6},
            {"login wait", 1},         {"login window", 2},           {"login window, long service name", 2},
            {"device id", 4},
        };
        for (const char* language : {"cn", "en"}) {
            for (const auto& w : windows)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(language, w.window)))
                    << language << w.window << w.texts;
        }
    }
    void noTextIsCut()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        QFETCH(int, texts);
        const InterfaceLanguage interface(language);
        std::unique_ptr<QWidget> top;
        const std::string site = SSCValues::Get_login_site();
        if (window == QLatin1String("main window")) {
            top = std::make_unique<Widget>();
        } else if (window == QLatin1String("login wait")) {
            // No login service here: the dialog's fetch ends at once, and it stays open until closed.
            SSCValues::Set_login_site("");
            top = std::make_unique<WaitingWxLogin>(nullptr, "wx");
        } else if (window.startsWith(QLatin1String("login window"))) {
            SSCValues::Set_login_site(window.endsWith(QLatin1String("long service name"))
                                          ? "https://passport-login.social-aggregator.example.com"
                                          : "https://login.example.com");
            top = std::make_unique<WxLoginWindow>(nullptr, "https://127.0.0.1:9/qr");
            SSCValues::Set_login_site(site);
        } else if (window == QLatin1String("device id")) {
            top = std::make_unique<ShowDeviceID>(nullptr);
        } else {
            const bool property = window == QLatin1String("settings of a job");
            top = std::make_unique<SettingWindow1File>(
                nullptr, input.toStdString(), (work.path() + QStringLiteral("/clip_output.mp4")).toStdString(),
                property, property ? jobId : std::string());
        }
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));

        Fits fits;
        fits.checkAll(top.get());
        if (auto* waiting = qobject_cast<WaitingWxLogin*>(top.get()))
            QTRY_VERIFY_WITH_TIMEOUT(waiting->IsTaskDone(), 30000);
        top.reset();
        SSCValues::Set_login_site(site);
        QVERIFY2(fits.checked >= texts, qPrintable(QString::number(fits.checked)));
        QVERIFY2(fits.cuts.isEmpty(), qPrintable(fits.cuts.join(QLatin1Char('\n'))));
    }
};

VIDMORA_GUI_TEST_MAIN(TestTextFits)
#include "tst_textfits.moc"
