// The module's entry point and what it makes: web views, page windows, and the handling of
// downloads that pages start.
#include "browsing/web_module.h"

#include "browsing/browser_window.h"
#include "browsing/engine_view.h"
#include "browsing/web_downloads.h"
#include "browsing/web_trust.h"

#include <QPointer>
#include <QWebEngineProfile>

namespace tarnwell::browsing {

namespace {

class EngineModule : public WebModule {
  public:
    // Every request of the profile passes the guard, a child of the profile like the downloads,
    // made once and kept: an interceptor set in place of another is not asked about the redirects
    // of pages the engine served before.
    EngineModule() : trust_(QWebEngineProfile::defaultProfile()->findChild<WebTrustGuard *>())
    {
        if (trust_)
            return;
        trust_ = new WebTrustGuard(QWebEngineProfile::defaultProfile());
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(trust_);
    }
    // The handlers and the extra authorities belong to the program that made this module; a view
    // that outlives it refuses every certificate error.
    ~EngineModule() override
    {
        delete downloads_.data();
        if (trust_)
            trust_->forgetAuthorities();
    }
    EngineModule(const EngineModule &) = delete;
    EngineModule &operator=(const EngineModule &) = delete;

    std::unique_ptr<WebView> createView(const WebViewIdentity &identity, WebViewEvents *events) override
    {
        return std::make_unique<EngineView>(identity, events, trust_.data());
    }

    PageWindow createPageWindow(const QString &objectName, const WebViewIdentity &view,
                                QSize leastSize) override
    {
        auto *window = new BrowserWindow(objectName, view, leastSize, trust_.data());
        return PageWindow{window, &window->page()};
    }

    void setDownloadHandlers(OpenTorrent openTorrent, ChooseSavePath chooseSavePath) override
    {
        // A child of the profile whose downloads it takes, where tests find it.
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        delete downloads_.data();
        downloads_ = new WebDownloads(profile, std::move(openTorrent), std::move(chooseSavePath), profile);
    }

    void setTrust(const WebTrust &trust) override
    {
        if (trust_)
            trust_->setTrust(trust);
    }

  private:
    QPointer<WebDownloads> downloads_;
    QPointer<WebTrustGuard> trust_;
};

} // namespace

} // namespace tarnwell::browsing

// A C symbol, looked up by the name kCreateWebModuleSymbol spells.
extern "C" Q_DECL_EXPORT tarnwell::browsing::WebModule *
tarnwell_create_web_module() // NOLINT(readability-identifier-naming)
{
    return new tarnwell::browsing::EngineModule;
}
