#pragma once

#include "catalog/app_state.h"
#include "catalog/protocol/endpoints.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarnwell {

// The version check at the first successful Connect of a run. It asks update.php once
// (UpdateChecked is set before the request, so a failed check is not repeated) and offers
// the update when the answer names any version other than AppVersion. Every failure is
// silent: a transfer error, a time-out, an HTTP error, or fewer than two lines.
class UpdateChecker : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultTimeoutMs = 3000;

    UpdateChecker(AppState &state, QNetworkAccessManager &network, protocol::Endpoints endpoints,
                  int timeoutMs = kDefaultTimeoutMs, QObject *parent = nullptr);
    ~UpdateChecker() override;

    bool isRunning() const { return !reply_.isNull(); }

  public slots:
    // Connect succeeded and the connected state is set.
    void onConnected();
    // Stop: the answer of a check still in flight is dropped.
    void cancel();

  signals:
    void offerUpdate(const QString &version, const QString &patchName);
    // A check ended, with or without an offer (not when cancelled).
    void checkEnded();

  private:
    void finished(QNetworkReply *reply);

    AppState &state_;
    QNetworkAccessManager &network_;
    protocol::Endpoints endpoints_;
    int timeoutMs_;
    QPointer<QNetworkReply> reply_;
};

} // namespace tarnwell
