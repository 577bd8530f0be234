#include "online/login/WebEngineBrowser.h"

#include <QUrl>
#include <QWebEnginePage>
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

} // namespace

WebEngineBrowser::WebEngineBrowser(QWidget* parent, const QRect& rect)
    : webView(new QWebEngineView(parent))
{
    auto* page = new QuietPage(webView);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    webView->setPage(page);
    webView->setGeometry(rect);
}

WebEngineBrowser::~WebEngineBrowser()
{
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
