#pragma once

#include "browsing/banner.h"
#include "browsing/browser_tab.h"
#include "browsing/community_pages.h"
#include "browsing/lazy_web_view.h"
#include "catalog/protocol/endpoints.h"
#include "common/installation.h"
#include "core/connection_state.h"

#include <QObject>

namespace tarnwell {

class Form1;

// The web pages of the main window, bound to its controls: the browser tab, the banner, the
// upload and news tabs, the rating and comment windows and "Create Torrent". No web view
// exists until one is needed.
class BrowsingWiring : public QObject {
    Q_OBJECT
  public:
    BrowsingWiring(Form1 &form, const catalog::ConnectionState &connection, const Installation &installation,
                   const QString &installId, const protocol::Endpoints &endpoints,
                   browsing::CommunityPages::SelectedRecord selected, QObject *parent = nullptr);
    ~BrowsingWiring() override;

    // Connect and Stop reach the pages through these two.
    void ShowBanner(bool show);
    void stopped();

    browsing::LazyWebView &webroser() { return webroser_; }
    browsing::LazyWebView &webupload() { return webupload_; }
    browsing::LazyWebView &corva() { return corva_; }
    browsing::LazyWebView &adv() { return adv_; }
    browsing::Banner &banner() { return banner_; }
    browsing::BrowserTab &browserTab() { return browserTab_; }
    browsing::CommunityPages &community() { return community_; }

  private:
    Form1 &form_;
    browsing::LazyWebView webroser_;
    browsing::LazyWebView webupload_;
    browsing::LazyWebView corva_;
    browsing::LazyWebView adv_;
    browsing::Banner banner_;
    browsing::BrowserTab browserTab_;
    browsing::CommunityPages community_;
};

} // namespace tarnwell
