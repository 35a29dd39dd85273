// What Tarnwell knows of its web views. They live in a module of their own, the only part of the
// program that needs Qt WebEngine, loaded on first need (ui/web_module_host.h): nothing here
// names a WebEngine type, and nothing crosses the module's edge but these virtual calls.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace tarnwell::browsing {

enum class LoadEnd {
    Succeeded,
    Stopped, // superseded by another navigation, or stopped: not a failure
    Failed,
};

// What a web view reports to whoever shows it; on the UI thread, while the view exists.
class WebViewEvents {
  public:
    virtual ~WebViewEvents() = default;
    // A load ended; url is the address it was for.
    virtual void loadEnded(LoadEnd end, const QUrl &url) = 0;
    // Whether Back and Forward can move now.
    virtual void historyChanged(bool canGoBack, bool canGoForward) = 0;
};

// One web view, a widget the window places where it wants it.
class WebView {
  public:
    // Deletes the widget too, wherever it was placed.
    virtual ~WebView() = default;

    // Null once the widget is gone (its window closed).
    virtual QWidget *widget() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    // The address shown now.
    virtual QUrl url() const = 0;
};

// How a view is found and read: by tests and assistive technology.
struct WebViewIdentity {
    QString objectName;
    QString accessibleName;
    QString toolTip;
};

// A window of its own holding one web view: the rating and comment windows. The window owns the
// view and is deleted when closed.
struct PageWindow {
    QWidget *window = nullptr;
    WebView *view = nullptr;
};

// Whom the web views trust besides the system's authorities, and where they never go in clear text.
struct WebTrust {
    // PEM: the extra authorities as the client core read them from its extra CA file.
    QByteArray extraAuthorities;
    // Host names the catalogue is configured to reach by https: no page request goes to them by
    // http, so no redirect takes a view down to clear text there.
    QStringList httpsOnlyHosts;
};

class WebModule {
  public:
    virtual ~WebModule() = default;

    // A view that loads nothing until told; events may be null.
    virtual std::unique_ptr<WebView> createView(const WebViewIdentity &identity, WebViewEvents *events) = 0;
    // The view sits in the top left corner, one pixel short of the window's inner size; the
    // window is sizable, has no minimize button and never gets smaller than leastSize.
    virtual PageWindow createPageWindow(const QString &objectName, const WebViewIdentity &view,
                                        QSize leastSize) = 0;

    // A ".torrent" a page downloads goes to openTorrent (its address and suggested name); any
    // other file is saved where chooseSavePath says for a proposed path (empty: not saved),
    // or where the user says in a save dialog when chooseSavePath is empty.
    using OpenTorrent = std::function<void(const QUrl &url, const QString &fileName)>;
    using ChooseSavePath = std::function<QString(const QString &proposed)>;
    virtual void setDownloadHandlers(OpenTorrent openTorrent, ChooseSavePath chooseSavePath) = 0;

    // Every view, made before or after, follows it. A certificate error is never put to the user.
    virtual void setTrust(const WebTrust &trust) = 0;
};

// The module's one entry point, looked up by name; the caller owns what it returns.
using CreateWebModule = WebModule *(*)();
inline constexpr char kCreateWebModuleSymbol[] = "tarnwell_create_web_module";

} // namespace tarnwell::browsing
