/*
 * Builds one client core around a single transfer manager that all five controllers share, and
 * ties their signals together. Each controller's message is passed on as this object's message.
 * Errors are also logged. A connection that stops resets the search, and a completed connect
 * starts the update check.
 */
#include "core/catalog_client.h"

#include "common/clock.h"
#include "common/log.h"

namespace tarnwell::core {

// Members are built in declaration order, so endpoints_, identity_, transfers_ and controls_ exist
// before the controllers that take them. When options.clock is null, the torrent controller gets
// the system clock.
CatalogClient::CatalogClient(QNetworkAccessManager &network, ClientIdentity identity,
                             Installation installation, Options options, QObject *parent)
    : QObject(parent), endpoints_(std::move(options.endpoints)), identity_(std::move(identity)),
      installation_(std::move(installation)), transfers_(&network, options.transfers),
      pages_(identity_.installId, transfers_, controls_, endpoints_),
      connection_(identity_.installId, transfers_, controls_, pages_, endpoints_),
      search_(identity_.installId, transfers_, controls_, endpoints_),
      torrents_(installation_, transfers_, endpoints_, options.clock ? *options.clock : Clock::system()),
      update_(transfers_, installation_, identity_.appVersion, endpoints_,
              std::move(options.updatePublicKeyHex))
{
    connect(&pages_, &CatalogPageController::message, this, &CatalogClient::message);
    connect(&connection_, &ConnectionController::message, this, &CatalogClient::message);
    connect(&search_, &SearchController::message, this, &CatalogClient::message);
    connect(&torrents_, &TorrentFetchController::message, this, &CatalogClient::message);
    connect(&update_, &UpdateClient::message, this, &CatalogClient::message);
    connect(&connection_, &ConnectionController::stopped, &search_, &SearchController::reset);
    // What the user is told went wrong is worth a line in the log too.
    connect(this, &CatalogClient::message, this, [](const QString &text, MessageKind kind) {
        // Only errors are logged, with each CR LF turned into a space so a multi-line message
        // stays on one log line.
        if (kind == MessageKind::Error)
            qCInfo(lcCatalog, "%s",
                   qUtf8Printable(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
    });
    // The update check runs after a Connect; Stop cancels it with the other catalogue requests.
    connect(&connection_, &ConnectionController::connected, &update_, &UpdateClient::onConnected);
}

} // namespace tarnwell::core
