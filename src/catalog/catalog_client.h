// The catalogue client of one running program: transfers, controls, pages, connection and
// the download window, built together over one network access manager.
#pragma once

#include "catalog/app_state.h"
#include "catalog/catalog_controls.h"
#include "catalog/catalog_page_controller.h"
#include "catalog/connection_controller.h"
#include "catalog/download_window.h"
#include "catalog/protocol/endpoints.h"
#include "catalog/search_controller.h"
#include "catalog/torrent_fetch.h"
#include "catalog/transfer.h"

#include <QObject>

class QNetworkAccessManager;

namespace tarnwell::catalog {

class CatalogClient : public QObject {
    Q_OBJECT
  public:
    CatalogClient(AppState &state, QNetworkAccessManager &network,
                  protocol::Endpoints endpoints = protocol::Endpoints::Compiled(),
                  TransferSettings settings = {}, QObject *parent = nullptr);

    const protocol::Endpoints &endpoints() const { return endpoints_; }
    TransferManager &transfers() { return transfers_; }
    CatalogControls &controls() { return controls_; }
    CatalogPageController &pages() { return pages_; }
    ConnectionController &connection() { return connection_; }
    DownloadWindowHost &downloads() { return downloads_; }
    SearchController &search() { return search_; }
    TorrentFetchController &torrents() { return torrents_; }

  signals:
    // Every message of the catalogue controllers, for the message window.
    void message(const QString &text, int kind);

  private:
    protocol::Endpoints endpoints_;
    TransferManager transfers_;
    CatalogControls controls_;
    CatalogPageController pages_;
    ConnectionController connection_;
    DownloadWindowHost downloads_;
    SearchController search_;
    TorrentFetchController torrents_;
};

} // namespace tarnwell::catalog
