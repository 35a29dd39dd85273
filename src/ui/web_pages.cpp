/*
 * Builds and wires the main window's web pages. One web module host is shared by four web slots
 * that make their views only when needed, and presenters bind those slots to the window's views,
 * the connection state and the endpoint addresses. The constructor tells the module which page
 * hosts use https and routes the window's tab selection to the upload and news presenters. The
 * owner calls bannerShown, connectFinished and stopped as the connection changes. connectFinished
 * holds the banner's page back until the catalogue list has painted or a short delay has passed,
 * and stopped sends the browser, upload and news pages back to local pages.
 */
#include "ui/web_pages.h"

#include "common/clock.h"
#include "common/wire.h"
#include "ui/catalog_view.h"
#include "ui/main_window.h"
#include "ui/torrent_list_view.h"

#include <QTimer>

namespace tarnwell::ui {

namespace {

// Should the list never repaint, the banner page comes after this all the same.
constexpr int kBannerPageLatestMs = 250;

// Each string is read as Latin-1 bytes, so name and accessibleName are expected to be plain
// literals; toolTip stays empty unless given.
browsing::WebViewIdentity identity(const char *name, const char *accessibleName, const QString &toolTip = {})
{
    return {QString::fromLatin1(name), QString::fromLatin1(accessibleName), toolTip};
}

// The names of the hosts the pages come from that are configured for https.
QStringList httpsOnlyHosts(const protocol::Endpoints &endpoints)
{
    QStringList hosts;
    // Catalog, home, news and search hosts are reduced to their origins. A host is listed once
    // even when two endpoints share it, and an origin that is not https is left out, so two
    // endpoints on one https host give a single entry.
    for (const std::string &host :
         {endpoints.catalogHost, endpoints.homeHost, endpoints.newsHost, endpoints.searchHost}) {
        const QUrl origin = wireUrl(protocol::origin(host));
        if (origin.scheme() == QStringLiteral("https") && !hosts.contains(origin.host()))
            hosts << origin.host();
    }
    return hosts;
}

} // namespace

WebPages::WebPages(MainWindow &window, const core::ConnectionState &connection,
                   const Installation &installation, const QString &installId,
                   const protocol::Endpoints &endpoints, Clock &clock, WebModuleHost::Loader load,
                   QObject *parent)
    : QObject(parent), module_(std::move(load)), bannerTimer_(clock.createTicker(65535, this)),
      browserPage_(module_, identity("webroser", "Web page"),
                   installation.helpPageUrl(QStringLiteral("web.htm"))),
      uploadPage_(module_, identity("webupload", "Upload page"),
                  installation.helpPageUrl(QStringLiteral("null.htm"))),
      newsPage_(module_, identity("corva", "News"), installation.helpPageUrl(QStringLiteral("null.htm"))),
      bannerPage_(module_, identity("adv", "Banner", QStringLiteral("Find Out More...")),
                  QUrl(QStringLiteral("about:blank"))),
      browser_(window.browserView(), browserPage_, connection, installation, endpoints),
      upload_(window.uploadView(), uploadPage_, connection, wireUrl(endpoints.uploadUrl(toWire(installId))),
              installation.helpPageUrl(QStringLiteral("null.htm"))),
      news_(window.newsView(), newsPage_, connection, wireUrl(endpoints.newsUrl()),
            installation.helpPageUrl(QStringLiteral("null.htm"))),
      banner_(window.banner(), bannerPage_, module_, *bannerTimer_, wireUrl(endpoints.bannerUrl())),
      community_(module_, window.secondaryWindows(), installId, endpoints), window_(window)
{
    module_.setHttpsOnlyHosts(httpsOnlyHosts(endpoints));
    bannerTimer_->setObjectName(QStringLiteral("timeradv"));
    connect(&window, &MainWindow::tabSelected, this, &WebPages::tabSelected);
}

WebPages::~WebPages() = default;

void WebPages::tabSelected(Tab tab)
{
    if (tab == Tab::Upload)
        upload_.tabSelected();
    else if (tab == Tab::News)
        news_.tabSelected();
}

void WebPages::bannerShown(bool show)
{
    banner_.bannerShown(show);
}

void WebPages::connectFinished()
{
    // The banner page brings the web engine with it: it waits until the first catalogue rows
    // are on screen, so it never holds them back.
    if (!banner_.isPagePending())
        return;
    window_.catalogView().list().whenPainted([this] { banner_.loadPendingPage(); });
    // The timer is tied to banner_ as its context, so it is dropped if the presenter goes first;
    // whichever of the first paint and the time-out comes first loads the page.
    QTimer::singleShot(kBannerPageLatestMs, &banner_, &BannerPresenter::loadPendingPage);
}

void WebPages::stopped()
{
    // The upload and news slots without a view only remember their empty page here, so Stop never
    // makes a web view.
    browser_.returnToHelp();
    upload_.returnToEmptyPage();
    news_.returnToEmptyPage();
}

} // namespace tarnwell::ui
