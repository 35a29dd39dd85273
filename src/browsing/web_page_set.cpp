/*
 * Builds the module's four lazily made web views and the objects that drive them from one
 * PageSetup, then forwards each WebPages call to the banner, the browser tab or the community
 * pages. Members are built in declaration order, so the four views exist before banner_,
 * browserTab_ and community_ are handed them. The exported C function is how the program obtains
 * an instance.
 */
#include "browsing/web_page_set.h"
#include "common/wire.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWebEngineProfile>
#include <QWidget>

namespace tarnwell::browsing {

// The upload and news views share one local help page, and the banner view starts blank.
// setup.connection and setup.windows are dereferenced here, so neither may be null.
WebPageSet::WebPageSet(const PageSetup &setup)
    : webroser_(setup.browserHost, QStringLiteral("Web page"),
                setup.installation.helpPageUrl(QStringLiteral("web.htm"))),
      webupload_(setup.uploadHost, QStringLiteral("Upload page"),
                 setup.installation.helpPageUrl(QStringLiteral("null.htm"))),
      corva_(setup.newsHost, QStringLiteral("News"),
             setup.installation.helpPageUrl(QStringLiteral("null.htm"))),
      adv_(setup.bannerHost, QStringLiteral("Banner"), QUrl(QStringLiteral("about:blank"))),
      banner_(adv_, setup.bannerReloadTimer, wireUrl(setup.endpoints.bannerUrl())),
      browserTab_(*setup.connection, setup.installation, setup.endpoints, webroser_, setup.addressBox,
                  setup.goButton, setup.browserRefreshButton),
      community_(*setup.connection, setup.installation, setup.installId, setup.endpoints, setup.selected,
                 *setup.windows, webupload_, corva_),
      downloads_(QWebEngineProfile::defaultProfile(), setup.openTorrent, setup.chooseSavePath)
{
    browserTab_.setHistoryButtons(setup.backButton, setup.forwardButton);
}

WebPageSet::~WebPageSet() = default;

void WebPageSet::showBanner(bool show)
{
    banner_.showBanner(show);
}

void WebPageSet::loadBanner()
{
    banner_.load();
}

void WebPageSet::stopped()
{
    // Both the browser tab and the community pages go back to their help pages; the banner and the
    // downloads are left as they are.
    browserTab_.returnToHelp();
    community_.returnToHelp();
}

void WebPageSet::showHomePage()
{
    browserTab_.showHomePage();
}

void WebPageSet::showTab(int index)
{
    community_.showTab(index);
}

void WebPageSet::showRating()
{
    community_.showRating();
}

void WebPageSet::showComments()
{
    community_.showComments();
}

} // namespace tarnwell::browsing

// A C symbol, looked up by the name kCreateWebPagesSymbol spells.
extern "C" Q_DECL_EXPORT tarnwell::browsing::WebPages *
tarnwell_create_web_pages( // NOLINT(readability-identifier-naming)
    const tarnwell::browsing::PageSetup &setup)
{
    // Allocated with new; the caller owns the object and deletes it through the virtual WebPages
    // destructor.
    return new tarnwell::browsing::WebPageSet(setup);
}
