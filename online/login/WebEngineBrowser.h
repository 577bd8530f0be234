#pragma once
// The embedded browser on Qt WebEngine: a QWebEngineView whose pages raise no alert, confirmation or
// prompt boxes and show no scroll bars.

#include "online/login/EmbeddedBrowser.h"

#include <QPointer>
#include <QWebEngineView>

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

private:
    // A child of the parent widget: it may go with the parent first.
    QPointer<QWebEngineView> webView;
};
