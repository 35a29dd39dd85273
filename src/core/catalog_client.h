// The client core of one running Tarnwell: the one transfer manager every request goes
// through, and the controllers of the catalogue and the update, built together.
#pragma once

#include "common/installation.h"
#include "core/catalog_controls.h"
#include "core/catalog_page_controller.h"
#include "core/client_options.h"
#include "core/connection_controller.h"
#include "core/message_kind.h"
#include "core/search_controller.h"
#include "core/torrent_fetch.h"
#include "core/transfer.h"
#include "core/update_client.h"
#include "protocol/endpoints.h"

#include <QObject>

#include <string>

class QNetworkAccessManager;

namespace tarnwell::core {

// Who this installation is to the catalogue.
struct ClientIdentity {
    QString installId;
    QString appVersion;
};

class CatalogClient : public QObject {
    Q_OBJECT
  public:
    using Options = ClientOptions;

    CatalogClient(QNetworkAccessManager &network, ClientIdentity identity, Installation installation,
                  Options options, QObject *parent = nullptr);
    CatalogClient(QNetworkAccessManager &network, ClientIdentity identity, Installation installation,
                  QObject *parent = nullptr)
        : CatalogClient(network, std::move(identity), std::move(installation), Options{}, parent)
    {
    }

    const protocol::Endpoints &endpoints() const { return endpoints_; }
    const ClientIdentity &identity() const { return identity_; }
    const Installation &installation() const { return installation_; }
    TransferManager &transfers() { return transfers_; }
    CatalogControls &controls() { return controls_; }
    CatalogPageController &pages() { return pages_; }
    ConnectionController &connection() { return connection_; }
    SearchController &search() { return search_; }
    TorrentFetchController &torrents() { return torrents_; }
    UpdateClient &update() { return update_; }

  signals:
    // Every message of the controllers, for the message window.
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    protocol::Endpoints endpoints_;
    ClientIdentity identity_;
    Installation installation_;
    TransferManager transfers_;
    CatalogControls controls_;
    CatalogPageController pages_;
    ConnectionController connection_;
    SearchController search_;
    TorrentFetchController torrents_;
    UpdateClient update_;
};

} // namespace tarnwell::core
