/*
 * Transfer wraps one QNetworkReply. start() sends a GET, the body is gathered as bytes arrive, and
 * the cap is enforced both from Content-Length and from the bytes received. A non-null reply_
 * means running. end() and cancel() each null it through detachReply() before they signal and
 * delete themselves, so any later call or reply signal does nothing. TransferManager keeps one
 * QPointer per Purpose, and launch() cancels the previous transfer of that purpose before starting
 * the next.
 */
#include "catalog/transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace tarnwell::catalog {

Transfer::Transfer(Purpose purpose, const QUrl &url, qint64 capBytes, QObject *parent)
    : QObject(parent), purpose_(purpose), url_(url), capBytes_(capBytes)
{
}

void Transfer::start(QNetworkAccessManager *network, int timeoutMs)
{
    QNetworkRequest request(url_);
    // Counts from the last byte received, so a slow but moving answer is not cut off.
    request.setTransferTimeout(timeoutMs);
    reply_ = network->get(request);

    // Lets an announced oversize answer end before any body is read: Content-Length of 200 MiB
    // against a 100 MiB cap gives TooLarge. Without a header, only onReadyRead() enforces the cap.
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > capBytes_)
            end(TransferError::TooLarge, QStringLiteral("the answer announces %1 bytes, more than %2")
                                             .arg(length.toLongLong())
                                             .arg(capBytes_));
    });
    connect(reply_, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &Transfer::progress);
    connect(reply_, &QNetworkReply::finished, this, &Transfer::onFinished);
}

void Transfer::onReadyRead()
{
    // Drained as it arrives, so Qt's own buffer never holds more than one chunk.
    body_.append(reply_->readAll());
    // end() here nulls reply_; the reply's later signals no longer reach this object.
    if (body_.size() > capBytes_)
        end(TransferError::TooLarge, QStringLiteral("the answer passed %1 bytes").arg(capBytes_));
}

void Transfer::onFinished()
{
    // The status is checked before the error, so a 404 is reported as HttpStatus even though Qt
    // also sets an error for it.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply_->error();
    if (status >= 400) {
        end(TransferError::HttpStatus, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    // We never abort a reply that is still connected, so a cancel here is the transfer time-out.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        end(TransferError::Timeout, QStringLiteral("timed out"));
        return;
    }
    if (error != QNetworkReply::NoError) {
        end(TransferError::Network, reply_->errorString());
        return;
    }
    // Drains bytes still buffered. This may itself end the transfer as TooLarge and null reply_,
    // hence the check below.
    onReadyRead();
    if (reply_)
        end(TransferError::None, {});
}

void Transfer::end(TransferError error, const QString &text)
{
    TransferResult result;
    result.error = error;
    result.errorText = text;
    // The status is read while reply_ still exists, that is, before detachReply().
    if (reply_)
        result.httpStatus = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // std::exchange hands the body over and leaves body_ empty; a failed result carries no body.
    if (error == TransferError::None)
        result.body = std::exchange(body_, {});
    body_.clear();
    // Detached before emitting, so a slot sees isRunning() false and its abort() or cancel()
    // returns without effect.
    detachReply();
    emit finished(result);
    // deleteLater() rather than delete, so slots of finished() can still use this object.
    deleteLater();
}

void Transfer::detachReply()
{
    QNetworkReply *reply = std::exchange(reply_, nullptr);
    if (!reply)
        return;
    // Disconnecting first keeps the finished() that abort() emits from re-entering onFinished()
    // with reply_ already null.
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void Transfer::abort()
{
    if (reply_)
        end(TransferError::Aborted, QStringLiteral("aborted"));
}

void Transfer::cancel()
{
    if (!reply_)
        return;
    detachReply();
    body_.clear();
    emit cancelled();
    deleteLater();
}

TransferManager::TransferManager(QNetworkAccessManager *network, TransferSettings settings, QObject *parent)
    : QObject(parent), network_(network), settings_(settings)
{
    // Registered so TransferResult can pass through queued connections.
    qRegisterMetaType<TransferResult>();
}

Transfer *TransferManager::fetchText(Purpose purpose, const QUrl &url)
{
    return launch(purpose, url, settings_.textCapBytes, settings_.textTimeoutMs);
}

Transfer *TransferManager::fetchBytes(Purpose purpose, const QUrl &url, qint64 capBytes)
{
    return launch(purpose, url, capBytes, settings_.byteTimeoutMs);
}

Transfer *TransferManager::launch(Purpose purpose, const QUrl &url, qint64 capBytes, int timeoutMs)
{
    // The old transfer of this purpose emits cancelled() synchronously here, before the new one
    // exists.
    cancel(purpose);
    auto *transfer = new Transfer(purpose, url, capBytes, this);
    inFlight_.insert(static_cast<int>(purpose), transfer);
    transfer->start(network_, timeoutMs);
    return transfer;
}

Transfer *TransferManager::inFlight(Purpose purpose) const
{
    Transfer *t = inFlight_.value(static_cast<int>(purpose)).data();
    // Between end() and its deferred deletion a Transfer is still alive but not running; that case
    // counts as none.
    return t && t->isRunning() ? t : nullptr;
}

void TransferManager::cancel(Purpose purpose)
{
    if (Transfer *t = inFlight(purpose))
        t->cancel();
    // The entry is removed even when it was already ended or deleted.
    inFlight_.remove(static_cast<int>(purpose));
}

void TransferManager::cancelCatalogue()
{
    // Purpose::Patch is left out, so a patch download survives Stop.
    for (Purpose p : {Purpose::Login, Purpose::Page, Purpose::Search, Purpose::Torrent, Purpose::UpdateCheck,
                      Purpose::Logout})
        cancel(p);
}

} // namespace tarnwell::catalog
