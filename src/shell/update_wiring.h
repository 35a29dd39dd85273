#pragma once

#include "update/update_client.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace tarnwell {

class TarnwellApp;

namespace catalog {
class ConnectionController;
}

// The update client bound to the program: its check runs after a successful Connect and is
// dropped by Stop, its messages go to the message window, and `updat` is closed in its turn
// when the main window closes.
class UpdateWiring : public QObject {
    Q_OBJECT
  public:
    UpdateWiring(TarnwellApp &app, QNetworkAccessManager &network, UpdateClientOptions options = {},
                 QObject *parent = nullptr);
    ~UpdateWiring() override;

    void connectTo(catalog::ConnectionController &connection);

    UpdateClient &client() { return *client_; }

  private:
    std::unique_ptr<UpdateClient> client_;
};

} // namespace tarnwell
