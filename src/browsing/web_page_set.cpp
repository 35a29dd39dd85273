#include "browsing/web_page_set.h"
#include "common/wire.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWebEngineProfile>
#include <QWidget>

namespace tarnwell::browsing {

WebPageSet::WebPageSet(const PageSetup &setup)
    : webroser_(setup.browserHost, QStringLiteral("Web page"),
                setup.installation.helpPageUrl(QStringLiteral("web.htm"))),
      webupload_(setup.uploadHost, QStringLiteral("Upload page"),
                 setup.installation.helpPageUrl(QStringLiteral("null.htm"))),
      corva_(setup.newsHost, QStringLiteral("News"),
             setup.installation.helpPageUrl(QStringLiteral("null.htm"))),
      adv_(setup.bannerHost, QStringLiteral("Banner"), QUrl(QStringLiteral("about:blank"))),
      banner_(adv_, setup.bannerReloadTimer, WireUrl(setup.endpoints.BannerUrl())),
      browserTab_(*setup.connection, setup.installation, setup.endpoints, webroser_, setup.addressBox,
                  setup.goButton, setup.browserRefreshButton),
      community_(*setup.connection, setup.installation, setup.installId, setup.endpoints, setup.selected,
                 *setup.windows, webupload_, corva_),
      downloads_(QWebEngineProfile::defaultProfile(), setup.openTorrent, setup.chooseSavePath)
{
    browserTab_.setHistoryButtons(setup.backButton, setup.forwardButton);
}

WebPageSet::~WebPageSet() = default;

void WebPageSet::ShowBanner(bool show)
{
    banner_.ShowBanner(show);
}

void WebPageSet::loadBanner()
{
    banner_.load();
}

void WebPageSet::stopped()
{
    browserTab_.returnToHelp();
    community_.returnToHelp();
}

void WebPageSet::showHomePage()
{
    browserTab_.showHomePage();
}

void WebPageSet::tabs_Click(int index)
{
    community_.tabs_Click(index);
}

void WebPageSet::rate_Click()
{
    community_.rate_Click();
}

void WebPageSet::commen_Click()
{
    community_.commen_Click();
}

} // namespace tarnwell::browsing

extern "C" Q_DECL_EXPORT tarnwell::browsing::WebPages *
tarnwell_create_web_pages(const tarnwell::browsing::PageSetup &setup)
{
    return new tarnwell::browsing::WebPageSet(setup);
}
