// Tells the user, in words, why Tarnwell would not talk to a host: once per host a run, through
// the message window. A refused certificate never comes with a way to go on anyway.
#pragma once

#include "core/message_kind.h"
#include "core/trust_problem.h"

#include <QObject>
#include <QSet>
#include <QString>

class QUrl;

namespace tarnwell::core {
class TransferManager;
}

namespace tarnwell::ui {

// The sentence for a refused address: its host, and why.
QString trustRefusalText(const QUrl &address, core::TrustProblem problem);

class TrustPresenter : public QObject {
    Q_OBJECT
  public:
    // The transfers outlive the presenter.
    explicit TrustPresenter(core::TransferManager &transfers, QObject *parent = nullptr);

  signals:
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    QSet<QString> told_; // host:port already told about
};

} // namespace tarnwell::ui
