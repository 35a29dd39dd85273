/*
 * Builds the catalogue controllers over one shared transfer manager, controls object and
 * endpoints, and funnels every controller's message signal into the client's own. A stop of the
 * connection resets the search controller.
 */
#include "catalog/catalog_client.h"

namespace tarnwell::catalog {

// Members are built in declaration order, so endpoints_ is already moved in, and pages_ already
// exists, when the controllers that are handed them are made.
CatalogClient::CatalogClient(AppState &state, QNetworkAccessManager &network, protocol::Endpoints endpoints,
                             TransferSettings settings, QObject *parent)
    : QObject(parent), endpoints_(std::move(endpoints)), transfers_(&network, settings),
      pages_(state, transfers_, controls_, endpoints_),
      connection_(state, transfers_, controls_, pages_, endpoints_),
      search_(state, transfers_, controls_, endpoints_), torrents_(state, transfers_, downloads_, endpoints_)
{
    connect(&pages_, &CatalogPageController::message, this, &CatalogClient::message);
    connect(&connection_, &ConnectionController::message, this, &CatalogClient::message);
    connect(&search_, &SearchController::message, this, &CatalogClient::message);
    connect(&torrents_, &TorrentFetchController::message, this, &CatalogClient::message);
    connect(&connection_, &ConnectionController::stopped, &search_, &SearchController::reset);
}

} // namespace tarnwell::catalog
