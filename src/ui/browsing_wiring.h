#pragma once

#include "browsing/web_pages.h"
#include "common/installation.h"
#include "core/connection_state.h"
#include "protocol/endpoints.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tarnwell::ui {

class Form1;

// The web pages of the main window, bound to its controls: the browser tab, the banner, the
// upload and news tabs, the rating and comment windows, and "Create Torrent". The pages live
// in the web module, loaded when one is first needed (a web tab shown, Connect's banner, the
// home page, a rating or comment window); until then no part of the web engine is in memory.
class BrowsingWiring : public QObject {
    Q_OBJECT
  public:
    // Makes the pages; null when they cannot be made.
    using Loader = std::function<browsing::WebPages *(const browsing::PageSetup &)>;

    // load: empty loads the installation's web module.
    BrowsingWiring(Form1 &form, const core::ConnectionState &connection, const Installation &installation,
                   const QString &installId, const protocol::Endpoints &endpoints,
                   std::function<std::optional<protocol::TorrentRecord>()> selected, Loader load = {},
                   QObject *parent = nullptr);
    ~BrowsingWiring() override;

    // Where the pages send a ".torrent" they download, and how they ask where other files go;
    // set before the pages are first needed.
    void setDownloadHandlers(std::function<void(const QUrl &, const QString &)> openTorrent,
                             std::function<QString(const QString &)> chooseSavePath = {})
    {
        setup_.openTorrent = std::move(openTorrent);
        setup_.chooseSavePath = std::move(chooseSavePath);
    }

    // A loader for the module in that file.
    static Loader moduleLoader(const QString &file);

    // ShowBanner: the strip, its page and its timer, all at once.
    void showBanner(bool show);
    // The connection's banner: the strip and its timer at once; its page, which brings the web
    // engine with it, once the first catalogue rows are on screen, so it never holds them back.
    void bannerShown(bool show);
    void connectFinished();
    // Stop: the views that exist go back to their local pages.
    void stopped();

    // The pages, loaded now when they are not yet; null when the module cannot be loaded.
    browsing::WebPages *pages();
    bool pagesLoaded() const { return pages_ != nullptr; }

  signals:
    void loaded(browsing::WebPages *pages);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void createTorrent();
    void loadBannerPage();

    Form1 &form_;
    browsing::PageSetup setup_;
    Loader load_;
    std::unique_ptr<browsing::WebPages> pages_;
    bool loadFailed_ = false;
    bool bannerPagePending_ = false;
};

} // namespace tarnwell::ui
