// The "Web Browser" tab's behaviour: Enter, Go and Refresh, the address box following the page,
// and the fallback that turns a failed navigation into a web search (connected) or the local
// help page (not connected).
//
// Text is handed over as typed: QUrl(text) in tolerant mode, no scheme added. Text that does
// not make an absolute address (no scheme, as plain words give, or an http/https address
// without a host) or names a scheme the view does not load itself (http, https, file and
// about are the ones it does) is a navigation that fails at once: the view is not asked to
// load it, since WebEngine would quietly show an empty page for a relative address, ignore a
// hostless one and drop an unknown scheme, and the fallback runs just as for a load that
// WebEngine reports as failed.
//
// A fallback is answered by no further fallback when it fails itself.
#pragma once

#include "browsing/web_module.h"
#include "common/installation.h"
#include "protocol/endpoints.h"

#include <QObject>
#include <QUrl>

namespace tarnwell::core {
class ConnectionState;
}

namespace tarnwell::ui {

class BrowserView;
class WebSlot;

class BrowserPresenter : public QObject {
    Q_OBJECT
  public:
    // The view, the page slot and the connection state outlive the presenter.
    BrowserPresenter(BrowserView &view, WebSlot &page, const core::ConnectionState &connection,
                     Installation installation, protocol::Endpoints endpoints, QObject *parent = nullptr);

    // "Homepage Tarnwell" while connected.
    void showHomePage();
    // Stop: back to the local help page (remembered only, while there is no view).
    void returnToHelp();

    // The text of the last Enter (BrowserQuery); a fallback while connected searches for it.
    const QString &browserQuery() const { return browserQuery_; }
    // For a tab that starts with a remembered query.
    void setBrowserQuery(const QString &query) { browserQuery_ = query; }

    QUrl helpPage() const;
    // What the fallback of a failed navigation loads now.
    QUrl fallbackPage() const;

    // True when text holds an address: neither empty nor exactly "http://".
    static bool holdsAddress(const QString &text);
    // True when QUrl(text) is something the browser can try to load.
    static bool isLoadable(const QUrl &url);

  private:
    void enter(const QString &text);
    void go(const QString &text);
    void navigateTyped(const QString &text);
    void loadEnded(browsing::LoadEnd end);
    void updateAddressBox();
    void runFallback();

    BrowserView &view_;
    WebSlot &page_;
    const core::ConnectionState &connection_;
    Installation installation_;
    protocol::Endpoints endpoints_;
    QString browserQuery_;
    // What the user types wins over the address of a load that was already under way.
    bool editedSinceNavigation_ = false;
    // True while the navigation under way is a fallback; its failure ends the chain.
    bool fallbackUnderWay_ = false;
};

} // namespace tarnwell::ui
