/*
 * Connects the browser view's controls to the page slot and decides what is loaded. Typed text
 * goes straight to the page when isLoadable accepts it; otherwise, and when a load fails,
 * runFallback loads fallbackPage. Two flags carry state between calls: fallbackUnderWay_ stops a
 * failed fallback from starting another one, and editedSinceNavigation_ keeps the user's typing
 * from being overwritten until the page requests a new navigation. The page is asked to be created
 * each time the view is shown, with a test that the view is still visible.
 */
#include "ui/browser_presenter.h"

#include "common/wire.h"
#include "core/connection_state.h"
#include "ui/browser_view.h"
#include "ui/web_slot.h"

namespace tarnwell::ui {

namespace {

// This counts as no address, just like the empty box, and it is also what the box shows while a
// local file is loaded.
const QString kEmptyAddress = QStringLiteral("http://");

} // namespace

BrowserPresenter::BrowserPresenter(BrowserView &view, WebSlot &page, const core::ConnectionState &connection,
                                   Installation installation, protocol::Endpoints endpoints, QObject *parent)
    : QObject(parent), view_(view), page_(page), connection_(connection),
      installation_(std::move(installation)), endpoints_(std::move(endpoints))
{
    connect(&view_, &BrowserView::addressEntered, this, &BrowserPresenter::enter);
    connect(&view_, &BrowserView::goClicked, this, &BrowserPresenter::go);
    connect(&view_, &BrowserView::refreshClicked, &page_, &WebSlot::reload);
    connect(&view_, &BrowserView::backClicked, &page_, &WebSlot::back);
    connect(&view_, &BrowserView::forwardClicked, &page_, &WebSlot::forward);
    connect(&view_, &BrowserView::addressEdited, this, [this] { editedSinceNavigation_ = true; });
    // The callback lets the slot check, when it gets round to creating the page, that the view is
    // still visible.
    connect(&view_, &BrowserView::shown, this,
            [this] { page_.createSoon([this] { return view_.isVisible(); }); });
    connect(&page_, &WebSlot::created, &view_, &BrowserView::setPage);
    connect(&page_, &WebSlot::navigationRequested, this, [this] { editedSinceNavigation_ = false; });
    connect(&page_, &WebSlot::loadEnded, this, &BrowserPresenter::loadEnded);
    connect(&page_, &WebSlot::historyChanged, &view_, &BrowserView::setHistory);
}

bool BrowserPresenter::holdsAddress(const QString &text)
{
    return !text.isEmpty() && text != kEmptyAddress;
}

bool BrowserPresenter::isLoadable(const QUrl &url)
{
    // For example, "weather" has no scheme and parses as relative, so it returns false and the
    // fallback searches for it.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    // Any other scheme the engine would hand to the desktop, or drop without a word.
    return scheme == QStringLiteral("file") || scheme == QStringLiteral("about");
}

QUrl BrowserPresenter::helpPage() const
{
    return installation_.helpPageUrl(QStringLiteral("web.htm"));
}

QUrl BrowserPresenter::fallbackPage() const
{
    if (connection_.isConnected()) {
        // A web search engine expects the query as UTF-8.
        return wireUrl(endpoints_.webSearchUrl(browserQuery_.toUtf8().toStdString()));
    }
    return helpPage();
}

void BrowserPresenter::enter(const QString &text)
{
    // Only Enter stores the text as the query that a connected fallback searches for; Go keeps the
    // query from the last Enter.
    if (!holdsAddress(text))
        return;
    browserQuery_ = text;
    navigateTyped(text);
}

void BrowserPresenter::go(const QString &text)
{
    if (holdsAddress(text))
        navigateTyped(text);
}

void BrowserPresenter::showHomePage()
{
    // A navigation the user or the program asks for is never a fallback, so its own failure may
    // still start one.
    fallbackUnderWay_ = false;
    page_.navigate(wireUrl(endpoints_.homePageUrl()));
}

void BrowserPresenter::returnToHelp()
{
    fallbackUnderWay_ = false;
    page_.navigate(helpPage());
}

void BrowserPresenter::navigateTyped(const QString &text)
{
    fallbackUnderWay_ = false;
    const QUrl url(text, QUrl::TolerantMode);
    if (isLoadable(url))
        page_.navigate(url);
    else
        runFallback();
}

void BrowserPresenter::loadEnded(browsing::LoadEnd end)
{
    // The box follows the page on every outcome, including a stopped load.
    updateAddressBox();
    switch (end) {
    case browsing::LoadEnd::Succeeded:
        fallbackUnderWay_ = false;
        return;
    case browsing::LoadEnd::Stopped:
        // Superseded by another navigation or stopped: not a failure.
        return;
    case browsing::LoadEnd::Failed:
        // The failed load was itself the fallback, so the chain ends here and the failed page
        // stays.
        if (fallbackUnderWay_) {
            fallbackUnderWay_ = false;
            return;
        }
        runFallback();
        return;
    }
}

void BrowserPresenter::updateAddressBox()
{
    if (!page_.exists() || editedSinceNavigation_)
        return;
    const QString location = page_.url().toString();
    if (location.left(4) == QStringLiteral("file"))
        view_.showAddress(kEmptyAddress, true);
    else if (location != QStringLiteral("http:///"))
        view_.showAddress(location, false);
}

void BrowserPresenter::runFallback()
{
    // The flag is set before navigating so that the loadEnded of this navigation sees it.
    fallbackUnderWay_ = true;
    page_.navigate(fallbackPage());
}

} // namespace tarnwell::ui
