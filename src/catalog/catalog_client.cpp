#include "catalog/catalog_client.h"

namespace tarnwell::catalog {

CatalogClient::CatalogClient(AppState &state, QNetworkAccessManager &network, protocol::Endpoints endpoints,
                             TransferSettings settings, QObject *parent)
    : QObject(parent), endpoints_(std::move(endpoints)), transfers_(&network, settings),
      pages_(state, transfers_, controls_, endpoints_),
      connection_(state, transfers_, controls_, pages_, endpoints_)
{
    connect(&pages_, &CatalogPageController::message, this, &CatalogClient::message);
    connect(&connection_, &ConnectionController::message, this, &CatalogClient::message);
}

} // namespace tarnwell::catalog
