/*
 * Opens the rating and comment windows for the catalogue row that the SelectedRecord callback
 * reports, and points the upload and news LazyWebViews at their server pages. Windows are looked
 * up and opened through the shared SecondaryWindows registry under the names "ratinga" and "comm",
 * so a second request on the same name reaches the same window. Addresses come from Endpoints and
 * use the install id in wire form. showTab loads only while ConnectionState reports a connection,
 * and returnToHelp sends both views to the local null.htm page.
 */
#include "browsing/community_pages.h"
#include "common/wire.h"

#include "browsing/browser_window.h"
#include "browsing/lazy_web_view.h"
#include "common/widgets/secondary_windows.h"
#include "protocol/formatting.h"
#include "protocol/text.h"

#include <QWebEngineView>

namespace tarnwell::browsing {

CommunityPages::CommunityPages(const core::ConnectionState &connection, Installation installation,
                               QString installId, protocol::Endpoints endpoints, SelectedRecord selected,
                               widgets::SecondaryWindows &windows, LazyWebView &webupload, LazyWebView &corva,
                               QObject *parent)
    : QObject(parent), connection_(connection), installation_(std::move(installation)),
      installId_(std::move(installId)), windows_(windows), endpoints_(std::move(endpoints)),
      selected_(std::move(selected)), webupload_(webupload), corva_(corva)
{
}

CommunityPages::~CommunityPages() = default;

BrowserWindow *CommunityPages::ratinga() const
{
    return windows_.window<BrowserWindow>("ratinga");
}

BrowserWindow *CommunityPages::comm() const
{
    return windows_.window<BrowserWindow>("comm");
}

void CommunityPages::showRating()
{
    openPage("ratinga", QStringLiteral("Rating:  "), true);
}

void CommunityPages::showComments()
{
    openPage("comm", QStringLiteral("Comment:  "), false);
}

void CommunityPages::openPage(const char *name, const QString &captionPrefix, bool rating)
{
    // An empty SelectedRecord callback counts as no selection, so nothing opens.
    const std::optional<protocol::TorrentRecord> record = selected_ ? selected_() : std::nullopt;
    if (!record)
        return;
    const auto displayName = protocol::displayName(record->serverFileName, endpoints_.catalogTag());
    if (!displayName)
        return; // a listed row always has one

    // The lambda only builds a window when the registry has to make one. The caption and page
    // below are set on every call, so asking again retitles the window and reloads it for the
    // current row.
    BrowserWindow *window = windows_.open<BrowserWindow>(name, [name, rating] {
        return rating ? new BrowserWindow(QString::fromLatin1(name), QStringLiteral("ratingbrow"),
                                          QStringLiteral("Rating page"), kRatingLeastSize)
                      : new BrowserWindow(QString::fromLatin1(name), QStringLiteral("pagecomment"),
                                          QStringLiteral("Comments page"), kCommentLeastSize);
    });
    window->setWindowTitle(captionPrefix + fromWire(displayName.value()));
    const std::string installId = toWire(installId_);
    // The rating address carries the install id, the display name and the record id; the comment
    // address carries only the install id and the record id.
    window->browser()->load(wireUrl(rating ? endpoints_.ratingUrl(installId, displayName.value(), record->id)
                                           : endpoints_.commentUrl(installId, record->id)));
    window->show();
    window->raise();
    window->activateWindow();
}

void CommunityPages::showTab(int index)
{
    if (!connection_.isConnected())
        return;
    // Any index other than kUploadTab (1) or kNewsTab (3) does nothing.
    if (index == kUploadTab)
        webupload_.navigate(wireUrl(endpoints_.uploadUrl(toWire(installId_))));
    else if (index == kNewsTab)
        corva_.navigate(wireUrl(endpoints_.newsUrl()));
}

QUrl CommunityPages::nullPage() const
{
    return installation_.helpPageUrl(QStringLiteral("null.htm"));
}

void CommunityPages::returnToHelp()
{
    // For a view not yet created, navigate only stores this local page as its start page, so
    // stopping never creates a view.
    webupload_.navigate(nullPage());
    corva_.navigate(nullPage());
}

} // namespace tarnwell::browsing
