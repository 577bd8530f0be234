#include "online/login/WebEngineBrowser.h"

#include "Util/AppGlobals.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The login pages are someone else's: they may not open boxes over the login window, and what they
// print to their console (addresses with codes in them) does not reach the terminal.
class QuietPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// Before Qt WebEngine starts (with the first view of the process): the language goes into the flags
// it hands Chromium. Later calls change nothing there.
QString prepareLanguage()
{
    static const QString language = [] {
        const QString chosen = WebEngineBrowser::ChromiumLanguage(GetLanguage());
        const QByteArray name("QTWEBENGINE_CHROMIUM_FLAGS");
        qputenv(name.constData(), WebEngineBrowser::ChromiumFlagsWithLanguage(qgetenv(name.constData()), chosen));
        return chosen;
    }();
    return language;
}

} // namespace

QString WebEngineBrowser::ChromiumLanguage(const std::string& interfaceLanguage)
{
    return interfaceLanguage == "cn" ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
}

QByteArray WebEngineBrowser::ChromiumFlagsWithLanguage(const QByteArray& flags, const QString& language)
{
    for (const QByteArray& flag : flags.split(' '))
        if (flag.startsWith("--lang=") || flag == "--lang")
            return flags;
    const QByteArray added = "--lang=" + language.toLatin1();
    return flags.trimmed().isEmpty() ? added : flags + ' ' + added;
}

WebEngineBrowser::WebEngineBrowser(QWidget* parent, const QRect& rect)
    // A profile without a storage name is off the record.
    : profile((prepareLanguage(), std::make_unique<QWebEngineProfile>()))
    , webView(new QWebEngineView(parent))
{
    // The pages, too, are asked for the interface's language first.
    profile->setHttpAcceptLanguage(prepareLanguage());
    auto* page = new QuietPage(profile.get(), webView);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    webView->setPage(page);
    webView->setGeometry(rect);
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The view takes its page along; the profile goes after both.
    delete webView.data();
}

void WebEngineBrowser::navigate(const QString& url)
{
    webView->load(QUrl(url));
}

QString WebEngineBrowser::currentUrl() const
{
    return webView->url().toString(QUrl::FullyEncoded);
}

void WebEngineBrowser::setGeometry(const QRect& rect)
{
    webView->setGeometry(rect);
}

void WebEngineBrowser::setVisible(bool visible)
{
    webView->setVisible(visible);
}

void WebEngineBrowser::setEnabled(bool enabled)
{
    webView->setEnabled(enabled);
}

bool WebEngineBrowser::isVisible() const
{
    return webView->isVisible();
}

bool WebEngineBrowser::isEnabled() const
{
    return webView->isEnabled();
}

std::unique_ptr<EmbeddedBrowser> WebEngineBrowser::Create(QWidget* parent, const QRect& rect)
{
    return std::make_unique<WebEngineBrowser>(parent, rect);
}
