#include "browsing/community_pages.h"
#include "catalog/wire.h"

#include "browsing/browser_window.h"
#include "browsing/lazy_web_view.h"
#include "catalog/protocol/formatting.h"
#include "catalog/protocol/text.h"

#include <QFileInfo>
#include <QProcess>
#include <QWebEngineView>

namespace tarnwell::browsing {

CommunityPages::CommunityPages(AppState &state, protocol::Endpoints endpoints, SelectedRecord selected,
                               LazyWebView &webupload, LazyWebView &corva, QObject *parent)
    : QObject(parent), state_(state), endpoints_(std::move(endpoints)), selected_(std::move(selected)),
      webupload_(webupload), corva_(corva)
{
}

CommunityPages::~CommunityPages()
{
    // Parentless windows: they go with the pages that opened them.
    delete ratinga_.data();
    delete comm_.data();
}

BrowserWindow *CommunityPages::ratinga() const
{
    return ratinga_.data();
}

BrowserWindow *CommunityPages::comm() const
{
    return comm_.data();
}

void CommunityPages::rate_Click()
{
    openPage(ratinga_, "ratinga", QStringLiteral("Rating:  "), true);
}

void CommunityPages::commen_Click()
{
    openPage(comm_, "comm", QStringLiteral("Comment:  "), false);
}

void CommunityPages::openPage(QPointer<BrowserWindow> &window, const char *name, const QString &captionPrefix,
                              bool rating)
{
    const std::optional<protocol::TorrentRecord> record = selected_ ? selected_() : std::nullopt;
    if (!record)
        return;
    const auto displayName = protocol::DisplayName(record->ServerFileName, endpoints_.CatalogTag());
    if (!displayName)
        return; // a listed row always has one

    if (!window) {
        window = rating ? new BrowserWindow(QString::fromLatin1(name), QStringLiteral("ratingbrow"),
                                            QStringLiteral("Rating page"), kRatingLeastSize)
                        : new BrowserWindow(QString::fromLatin1(name), QStringLiteral("pagecomment"),
                                            QStringLiteral("Comments page"), kCommentLeastSize);
        emit windowCreated(name, window);
    }
    window->setWindowTitle(captionPrefix + FromWire(displayName.value()));
    const std::string installId = ToWire(state_.InstallId);
    window->browser()->load(WireUrl(rating ? endpoints_.RatingUrl(installId, displayName.value(), record->Id)
                                           : endpoints_.CommentUrl(installId, record->Id)));
    window->show();
    window->raise();
    window->activateWindow();
}

void CommunityPages::tabs_Click(int index)
{
    if (!state_.Connected)
        return;
    if (index == kUploadTab)
        webupload_.navigate(WireUrl(endpoints_.UploadUrl(ToWire(state_.InstallId))));
    else if (index == kNewsTab)
        corva_.navigate(WireUrl(endpoints_.NewsUrl()));
}

QUrl CommunityPages::nullPage() const
{
    return QUrl::fromLocalFile(state_.ProgramFolder + QStringLiteral("/help/null.htm"));
}

QString CommunityPages::torrentMakerPath() const
{
    return state_.ProgramFolder + QStringLiteral("/tools/Vururevirever");
}

void CommunityPages::returnToHelp()
{
    webupload_.navigate(nullPage());
    corva_.navigate(nullPage());
}

void CommunityPages::creto_Click()
{
    const QString path = torrentMakerPath();
    if (!QFileInfo(path).isFile()) {
        emit message(QStringLiteral("Torrent maker not found..."), 1);
        return;
    }
    if (!QProcess::startDetached(path, {}))
        emit message(QStringLiteral("Torrent maker cannot be started..."), 1);
}

} // namespace tarnwell::browsing
