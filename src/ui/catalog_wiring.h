#pragma once

#include "catalog/protocol/record.h"
#include "core/catalog_client.h"
#include "ui/download_window.h"
#include "ui/torrent_list.h"

#include <QObject>

#include <optional>

namespace tarnwell {

class Form1;

// The catalogue client bound to the main window: the toolbar's Connect and Stop, the page
// buttons, the list `torrent` and its description box, the status panels, the messages and
// the download window's place in the close order; the "Search" tab; the double-click and
// Enter in either list, which fetch and open the torrent.
class CatalogWiring : public QObject {
    Q_OBJECT
  public:
    CatalogWiring(Form1 &form, catalog::CatalogClient &client, QObject *parent = nullptr);

    catalog::CatalogClient &client() { return client_; }
    // Double-click and Enter on `torrent` arrive as its openRequested().
    catalog::TorrentList &torrentList() { return torrentList_; }
    catalog::TorrentList &searchList() { return searchList_; }
    catalog::DownloadWindowHost &downloads() { return downloads_; }
    // The record of the selected row of `torrent`, for the comment and rating windows.
    std::optional<protocol::TorrentRecord> selectedRecord() const;

  private:
    void apply();
    void applySearch();

    Form1 &form_;
    catalog::CatalogClient &client_;
    catalog::TorrentList torrentList_;
    catalog::TorrentList searchList_;
    catalog::DownloadWindowHost downloads_;
};

} // namespace tarnwell
