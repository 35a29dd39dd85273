// Connect and Stop: the log-in, the first page, the connected state and the log-out.
#pragma once

#include "core/catalog_controls.h"
#include "core/connection_state.h"
#include "core/message_kind.h"
#include "protocol/endpoints.h"

#include <QObject>
#include <QPointer>

namespace tarnwell::core {

class CatalogPageController;
class Transfer;
class TransferManager;
struct TransferResult;

class ConnectionController : public QObject {
    Q_OBJECT
  public:
    ConnectionController(QString installId, TransferManager &transfers, CatalogControls &controls,
                         CatalogPageController &pages, protocol::Endpoints endpoints,
                         QObject *parent = nullptr);

    // Connect: ConnectToServer, then the connected state and connected(). Ignored while a
    // Connect is already under way.
    void connectToCatalog();
    // Stop: cancels a Connect under way and every catalogue request, returns every control
    // to its idle state and sends the log-out, whose answer is ignored.
    void stop();

    bool isConnecting() const { return phase_ != Phase::Idle; }
    // Connected: set by a successful log-in, cleared by a failed Connect and by Stop.
    const ConnectionState &state() const { return state_; }
    bool isConnected() const { return state_.isConnected(); }

  signals:
    void message(const QString &text, tarnwell::core::MessageKind kind);
    // ShowBanner(True) / ShowBanner(False).
    void bannerShown(bool show);
    // A Connect succeeded and the connected state is set: the update check runs from here.
    void connected();
    // A Connect ended: true when connected, false on any failure (not when Stop cut it short).
    void connectFinished(bool ok);
    // Stop ran: the browsers return to their local pages and the search list empties.
    void stopped();

  private:
    enum class Phase { Idle, AwaitingLogout, LoggingIn, FirstPage };

    void sendLogin();
    void onLoginAnswer(const TransferResult &result);
    void onFirstPage(bool loaded);
    void finishConnect(bool ok);
    std::string installId() const;

    QString installId_;
    ConnectionState state_;
    TransferManager &transfers_;
    CatalogControls &controls_;
    CatalogPageController &pages_;
    protocol::Endpoints endpoints_;
    Phase phase_ = Phase::Idle;
    QPointer<Transfer> login_;
    // The log-out Stop sent; a log-in must not overtake it at the server.
    QPointer<Transfer> logout_;
};

} // namespace tarnwell::core
