/*
 * Runs the version request once per run, on the first onConnected, and turns a parsed answer into
 * an update offer. reply_ holds the request in flight; cancel() or a newer request drops it, and
 * finished() ignores any reply that is not the current one.
 */
#include "update/update_checker.h"
#include "catalog/wire.h"

#include "catalog/protocol/answers.h"
#include "catalog/protocol/catalog_page.h"
#include "catalog/protocol/text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tarnwell {

UpdateChecker::UpdateChecker(AppState &state, QNetworkAccessManager &network, protocol::Endpoints endpoints,
                             int timeoutMs, QObject *parent)
    : QObject(parent), state_(state), network_(network), endpoints_(std::move(endpoints)),
      timeoutMs_(timeoutMs)
{
}

UpdateChecker::~UpdateChecker()
{
    cancel();
}

void UpdateChecker::onConnected()
{
    if (state_.UpdateChecked)
        return;
    state_.UpdateChecked = true;

    cancel(); // a new check supersedes an older one
    QNetworkRequest request(WireUrl(endpoints_.UpdateCheckUrl()));
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply *reply = network_.get(request);
    reply_ = reply;
    // An answer larger than the protocol's limit is aborted as it arrives, and the abort then ends
    // in finished with an error and no offer.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > qint64(protocol::kMaxAnswerBytes))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void UpdateChecker::cancel()
{
    if (QNetworkReply *reply = reply_.data()) {
        reply_.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void UpdateChecker::finished(QNetworkReply *reply)
{
    // Deletion is scheduled first, so the reply is freed on every path, including a stale one.
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_.clear();

    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        const auto answer = protocol::ParseUpdateAnswer(std::string_view(body.constData(), body.size()));
        if (answer) {
            const QString version = FromWire(answer->Version);
            // Any difference counts; versions are not compared by order, so an older answer is
            // offered too.
            if (version != state_.AppVersion) {
                emit offerUpdate(version, FromWire(answer->PatchName));
            }
        }
    }
    // Emitted on every reply that is still current, whether the answer failed, parsed or matched.
    emit checkEnded();
}

} // namespace tarnwell
