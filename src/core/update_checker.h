#pragma once

#include "protocol/endpoints.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

// The version check at the first successful Connect of a run. It asks update.php once (a
// check that ran and failed is not repeated) and offers the update when the answer names a
// version newer than the program's, both read as dotted numbers (an older or unreadable one is
// not offered). Every failure is silent: a transfer error, a time-out, an HTTP error, or fewer
// than two lines. Stop cancels it with the other catalogue requests; a check cancelled that way
// runs again at the next Connect.
class UpdateChecker : public QObject {
    Q_OBJECT
  public:
    UpdateChecker(core::TransferManager &transfers, protocol::Endpoints endpoints, QString appVersion,
                  QObject *parent = nullptr);

    bool isRunning() const;
    bool hasChecked() const { return checked_; }

  public slots:
    // Connect succeeded and the connected state is set.
    void onConnected();

  signals:
    void offerUpdate(const QString &version, const QString &patchName);
    // A check ended, with or without an offer (not when cancelled).
    void checkEnded();

  private:
    void finished(const core::TransferResult &result);

    core::TransferManager &transfers_;
    protocol::Endpoints endpoints_;
    QString appVersion_;
    bool checked_ = false;
    QPointer<core::Transfer> check_;
};

} // namespace tarnwell::core
