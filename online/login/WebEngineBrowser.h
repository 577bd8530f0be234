#pragma once
// The embedded browser on Qt WebEngine: a QWebEngineView whose pages raise no alert, confirmation or
// prompt boxes and show no scroll bars, and that speaks the interface's language. Chromium takes its
// own language from its command line, not from the interface; the first browser of the process puts
// it there (through QTWEBENGINE_CHROMIUM_FLAGS, read when Qt WebEngine starts) and asks the pages for
// it.
//
// Each browser has a profile of its own, off the record (nothing of the login pages stays on disk):
// its connections, cache and cookies end with the browser. On the program-wide default profile the
// connections to the login pages' hosts would stay open after the window has gone.

#include "online/login/EmbeddedBrowser.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <string>

class WebEngineBrowser : public EmbeddedBrowser
{
public:
    WebEngineBrowser(QWidget* parent, const QRect& rect);
    ~WebEngineBrowser() override;

    void navigate(const QString& url) override;
    QString currentUrl() const override;
    void setGeometry(const QRect& rect) override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    bool isVisible() const override;
    bool isEnabled() const override;

    QWebEngineView* view() const { return webView; }

    static std::unique_ptr<EmbeddedBrowser> Create(QWidget* parent, const QRect& rect);

    // Chromium's name of the interface language: "zh-CN" for "cn", "en-US" for "en" (and anything else).
    static QString ChromiumLanguage(const std::string& interfaceLanguage);
    // The Chromium flags with "--lang=" and the language added; flags that already choose a language
    // are kept as they are.
    static QByteArray ChromiumFlagsWithLanguage(const QByteArray& flags, const QString& language);

private:
    // Outlives the view and its page in every order of destruction: the page must go before its
    // profile.
    std::unique_ptr<QWebEngineProfile> profile;
    // A child of the parent widget: it may go with the parent first (its page with it).
    QPointer<QWebEngineView> webView;
};
