/*
 * Drives the browser tab: the address box and buttons call enter, go and refresh, each typed
 * address passes through navigateTyped, and loadEnded hears every load the view reports once watch
 * has connected it. Two flags shape that flow. fallbackUnderWay_ marks a fallback navigation so
 * that its own failure is not answered again. editedSinceNavigation_ keeps updateAddressBox from
 * overwriting what the user typed since the last navigation.
 */
#include "browsing/browser_tab.h"
#include "common/log.h"
#include "common/wire.h"

#include "browsing/lazy_web_view.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tarnwell::browsing {

namespace {

// This is the box's placeholder text; holdsAddress treats it like an empty box, and
// updateAddressBox puts it back for local pages.
const QString kEmptyAddress = QStringLiteral("http://");

} // namespace

BrowserTab::BrowserTab(const core::ConnectionState &connection, Installation installation,
                       protocol::Endpoints endpoints, LazyWebView &webroser, QLineEdit *urlbox,
                       QAbstractButton *pulsgo, QAbstractButton *pulrefresh, QObject *parent)
    : QObject(parent), connection_(connection), installation_(std::move(installation)),
      endpoints_(std::move(endpoints)), webroser_(webroser), urlbox_(urlbox)
{
    connect(urlbox_, &QLineEdit::returnPressed, this, &BrowserTab::enter);
    connect(pulsgo, &QAbstractButton::clicked, this, &BrowserTab::go);
    connect(pulrefresh, &QAbstractButton::clicked, this, &BrowserTab::refresh);
    // The view may be created later; created hooks it up then, and the check below covers a view
    // that exists already.
    connect(&webroser_, &LazyWebView::created, this, &BrowserTab::watch);
    // What the user types wins over the address of a load that was already under way.
    connect(urlbox_, &QLineEdit::textEdited, this, [this] { editedSinceNavigation_ = true; });
    connect(&webroser_, &LazyWebView::navigationRequested, this, [this] { editedSinceNavigation_ = false; });
    if (webroser_.view())
        watch(webroser_.view());
}

bool BrowserTab::holdsAddress(const QString &text)
{
    return !text.isEmpty() && text != kEmptyAddress;
}

bool BrowserTab::isLoadable(const QUrl &url)
{
    // Example: "hello world" in tolerant mode has no scheme and is relative, so it is refused.
    // "http:foo" has a scheme but an empty host, so it fails the next test.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    if ((scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && url.host().isEmpty())
        return false;
    return true;
}

QUrl BrowserTab::helpPage() const
{
    return installation_.helpPageUrl(QStringLiteral("web.htm"));
}

QUrl BrowserTab::fallbackPage() const
{
    if (connection_.isConnected()) {
        // A web search engine expects the query as UTF-8.
        return wireUrl(endpoints_.webSearchUrl(browserQuery_.toUtf8().toStdString()));
    }
    return helpPage();
}

void BrowserTab::enter()
{
    const QString text = urlbox_->text();
    if (!holdsAddress(text))
        return;
    browserQuery_ = text;
    navigateTyped(text);
}

void BrowserTab::go()
{
    const QString text = urlbox_->text();
    if (holdsAddress(text))
        navigateTyped(text);
}

void BrowserTab::refresh()
{
    if (QWebEngineView *view = webroser_.view())
        view->reload();
}

void BrowserTab::showHomePage()
{
    fallbackUnderWay_ = false;
    webroser_.navigate(wireUrl(endpoints_.homePageUrl()));
}

void BrowserTab::returnToHelp()
{
    fallbackUnderWay_ = false;
    webroser_.navigate(helpPage());
}

void BrowserTab::navigateTyped(const QString &text)
{
    // A new typed navigation starts a fresh chain, so its failure may run a fallback even if an
    // earlier fallback was pending.
    fallbackUnderWay_ = false;
    const QUrl url(text, QUrl::TolerantMode);
    if (isLoadable(url))
        webroser_.navigate(url);
    else
        runFallback();
}

void BrowserTab::watch(QWebEngineView *view)
{
    // loadingChanged reports start, success, stop and failure; urlChanged keeps Back and Forward
    // current as the history moves.
    connect(view->page(), &QWebEnginePage::loadingChanged, this, &BrowserTab::loadEnded);
    connect(view, &QWebEngineView::urlChanged, this, &BrowserTab::updateHistoryButtons);
    updateHistoryButtons();
}

void BrowserTab::setHistoryButtons(QAbstractButton *back, QAbstractButton *forward)
{
    backButton_ = back;
    forwardButton_ = forward;
    if (back)
        connect(back, &QAbstractButton::clicked, this, [this] {
            if (QWebEngineView *view = webroser_.view())
                view->back();
        });
    if (forward)
        connect(forward, &QAbstractButton::clicked, this, [this] {
            if (QWebEngineView *view = webroser_.view())
                view->forward();
        });
    updateHistoryButtons();
}

void BrowserTab::updateHistoryButtons()
{
    QWebEngineView *view = webroser_.view();
    // Both buttons are disabled while no view exists; QPointer leaves a deleted button null, so it
    // is skipped.
    if (backButton_)
        backButton_->setEnabled(view && view->history()->canGoBack());
    if (forwardButton_)
        forwardButton_->setEnabled(view && view->history()->canGoForward());
}

void BrowserTab::loadEnded(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        fallbackUnderWay_ = false;
        updateAddressBox();
        updateHistoryButtons();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Superseded by another navigation or stopped: not a failure.
        updateAddressBox();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        qCInfo(lcWeb, "%s failed: %s", qUtf8Printable(info.url().toDisplayString()),
               qUtf8Printable(info.errorString()));
        updateAddressBox();
        // The failure of a fallback ends here. Otherwise runFallback marks the next navigation as
        // a fallback, so at most one fallback follows a failed load.
        if (fallbackUnderWay_) {
            fallbackUnderWay_ = false;
            return;
        }
        runFallback();
        return;
    }
}

void BrowserTab::updateAddressBox()
{
    QWebEngineView *view = webroser_.view();
    if (!view || editedSinceNavigation_)
        return;
    const QString location = view->url().toString();
    if (location.left(4) == QStringLiteral("file")) {
        urlbox_->setText(kEmptyAddress);
        urlbox_->setCursorPosition(int(urlbox_->text().size()));
    } else if (location != QStringLiteral("http:///")) {
        urlbox_->setText(location);
    }
}

void BrowserTab::runFallback()
{
    // The flag is set before navigating so that a failure reported for this navigation is seen as
    // the fallback's own.
    fallbackUnderWay_ = true;
    webroser_.navigate(fallbackPage());
}

} // namespace tarnwell::browsing
