#pragma once
// A stand-in for the login window's embedded browser: it shows whatever address it was last sent to
// or the test puts in it, and remembers every address it was sent to. Install() makes every login
// window built afterwards embed one; Last() is the newest.

#include "online/login/EmbeddedBrowser.h"
#include "online/login/WxLoginWindow.h"

#include <QStringList>

class ScriptedBrowser : public EmbeddedBrowser
{
public:
    explicit ScriptedBrowser(const QRect& r) : rect(r) { last() = this; }
    ~ScriptedBrowser() override
    {
        if (last() == this)
            last() = nullptr;
    }

    void navigate(const QString& url) override
    {
        navigations << url;
        shown = url;
    }
    QString currentUrl() const override { return shown; }
    void setGeometry(const QRect& r) override { rect = r; }
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    bool isVisible() const override { return visible; }
    bool isEnabled() const override { return enabled; }

    // The page the browser shows now, as if it had followed a link or a redirect by itself.
    void show(const QString& url) { shown = url; }

    QStringList navigations;
    QString shown;
    QRect rect;
    bool visible = true;
    bool enabled = true;

    static void Install()
    {
        WxLoginWindow::SetBrowserFactory([](QWidget*, const QRect& r) -> std::unique_ptr<EmbeddedBrowser> {
            return std::make_unique<ScriptedBrowser>(r);
        });
    }
    static ScriptedBrowser* Last() { return last(); }

private:
    static ScriptedBrowser*& last()
    {
        static ScriptedBrowser* newest = nullptr;
        return newest;
    }
};
