#pragma once

#include "common/installation.h"
#include "core/connection_state.h"
#include "protocol/endpoints.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QAbstractButton;
class QLineEdit;
class QWebEngineLoadingInfo;
class QWebEngineView;

namespace tarnwell::browsing {

class LazyWebView;

// The "Web Browser" tab: the address box, Go, Refresh, and the fallback that turns a failed
// navigation into a web search (connected) or the local help page (not connected).
//
// Text is handed over as typed: QUrl(text) in tolerant mode, no scheme added. Text that does
// not make an absolute address (no scheme, as plain words give, or an http/https address
// without a host) is a navigation that fails at once: the view is not asked to load it, since
// WebEngine would quietly show an empty page for a relative address and ignore a hostless
// one, and the fallback runs just as for a load that WebEngine reports as failed.
//
// A fallback is answered by no further fallback when it fails itself.
class BrowserTab : public QObject {
    Q_OBJECT
  public:
    BrowserTab(const core::ConnectionState &connection, Installation installation,
               protocol::Endpoints endpoints, LazyWebView &webroser, QLineEdit *urlbox,
               QAbstractButton *pulsgo, QAbstractButton *pulrefresh, QObject *parent = nullptr);

    // Enter in the address box: remembers the text as BrowserQuery, then navigates to it.
    void enter();
    // Go: navigates to the box's text; BrowserQuery stays as it was.
    void go();
    // Refresh: the page shown is loaded again.
    void refresh();
    // "Homepage Tarnwell" while connected.
    void showHomePage();
    // Stop: back to the local help page, when the view exists at all.
    void returnToHelp();

    // Back and Forward: they move through the view's history and are enabled when they can.
    void setHistoryButtons(QAbstractButton *back, QAbstractButton *forward);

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
    void navigateTyped(const QString &text);
    void watch(QWebEngineView *view);
    void loadEnded(const QWebEngineLoadingInfo &info);
    void updateAddressBox();
    void updateHistoryButtons();
    void runFallback();

    const core::ConnectionState &connection_;
    Installation installation_;
    QString browserQuery_; // the address box text at the last Enter
    bool editedSinceNavigation_ = false;
    QPointer<QAbstractButton> backButton_;
    QPointer<QAbstractButton> forwardButton_;
    protocol::Endpoints endpoints_;
    LazyWebView &webroser_;
    QLineEdit *urlbox_;
    // True while the navigation under way is a fallback; its failure ends the chain.
    bool fallbackUnderWay_ = false;
};

} // namespace tarnwell::browsing
