#pragma once

#include "browsing/banner.h"
#include "browsing/browser_tab.h"
#include "browsing/community_pages.h"
#include "browsing/lazy_web_view.h"
#include "browsing/web_downloads.h"
#include "browsing/web_pages.h"

namespace tarnwell::browsing {

// The module's pages, bound to the main window's controls. No web view exists until one is
// needed; a host that is already visible gets its view one turn after this is made.
class WebPageSet : public WebPages {
  public:
    explicit WebPageSet(const PageSetup &setup);
    ~WebPageSet() override;

    void showBanner(bool show) override;
    void loadBanner() override;
    void stopped() override;
    void showHomePage() override;
    void showTab(int index) override;
    void showRating() override;
    void showComments() override;

    LazyWebView &webroser() { return webroser_; }
    LazyWebView &webupload() { return webupload_; }
    LazyWebView &corva() { return corva_; }
    LazyWebView &adv() { return adv_; }
    Banner &banner() { return banner_; }
    BrowserTab &browserTab() { return browserTab_; }
    CommunityPages &community() { return community_; }
    WebDownloads &downloads() { return downloads_; }

  private:
    LazyWebView webroser_;
    LazyWebView webupload_;
    LazyWebView corva_;
    LazyWebView adv_;
    Banner banner_;
    BrowserTab browserTab_;
    CommunityPages community_;
    WebDownloads downloads_;
};

} // namespace tarnwell::browsing
