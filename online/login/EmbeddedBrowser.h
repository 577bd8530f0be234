#pragma once
// The web browser the login window embeds, as far as the window uses it: created as a child of a
// widget at a position and size, told to load an address, asked for the address it shows (after
// redirects, with its query), shown or hidden, enabled or disabled. The program's browser is Qt
// WebEngine (WebEngineBrowser); tests put a scripted one in its place.

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

class EmbeddedBrowser
{
public:
    virtual ~EmbeddedBrowser() = default;
    // Starts loading the address and returns at once.
    virtual void navigate(const QString& url) = 0;
    // The address of the page shown now; empty before the first page.
    virtual QString currentUrl() const = 0;
    virtual void setGeometry(const QRect& rect) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isVisible() const = 0;
    virtual bool isEnabled() const = 0;
};

// Makes a browser as a child of `parent` at `rect` (the parent's coordinates).
using EmbeddedBrowserFactory =
    std::function<std::unique_ptr<EmbeddedBrowser>(QWidget* parent, const QRect& rect)>;
