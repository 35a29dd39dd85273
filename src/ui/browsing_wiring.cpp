#include "ui/browsing_wiring.h"
#include "common/wire.h"

#include "ui/main_window.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace tarnwell {

BrowsingWiring::BrowsingWiring(Form1 &form, const catalog::ConnectionState &connection,
                               const Installation &installation, const QString &installId,
                               const protocol::Endpoints &endpoints,
                               browsing::CommunityPages::SelectedRecord selected, QObject *parent)
    : QObject(parent), form_(form),
      webroser_(form.ui.browserHost, QStringLiteral("Web page"), form.helpPage(QStringLiteral("web.htm"))),
      webupload_(form.ui.uploadHost, QStringLiteral("Upload page"),
                 form.helpPage(QStringLiteral("null.htm"))),
      corva_(form.ui.newsHost, QStringLiteral("News"), form.helpPage(QStringLiteral("null.htm"))),
      adv_(form.ui.bannerHost, QStringLiteral("Banner"), QUrl(QStringLiteral("about:blank"))),
      banner_(adv_, form.ui.bannerReloadTimer, WireUrl(endpoints.BannerUrl())),
      browserTab_(connection, installation, endpoints, webroser_, form.ui.addressBox, form.ui.goButton,
                  form.ui.browserRefreshButton),
      community_(connection, installation, installId, endpoints, std::move(selected), form.secondaryWindows(),
                 webupload_, corva_)
{
    connect(form.ui.rateButton, &QPushButton::clicked, &community_, &browsing::CommunityPages::rate_Click);
    connect(form.ui.commentButton, &QPushButton::clicked, &community_,
            &browsing::CommunityPages::commen_Click);
    connect(form.ui.tabs, &QTabWidget::currentChanged, &community_, &browsing::CommunityPages::tabs_Click);
    connect(&form, &Form1::createTorrentRequested, &community_, &browsing::CommunityPages::creto_Click);
    connect(&form, &Form1::homePageRequested, &browserTab_, &browsing::BrowserTab::showHomePage);
    connect(&community_, &browsing::CommunityPages::message, &form, &Form1::message);
}

BrowsingWiring::~BrowsingWiring() = default;

void BrowsingWiring::ShowBanner(bool show)
{
    banner_.ShowBanner(show);
}

void BrowsingWiring::stopped()
{
    browserTab_.returnToHelp();
    community_.returnToHelp();
}

} // namespace tarnwell
