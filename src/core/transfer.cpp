/*
 * Runs each HTTP request of the program as a Transfer object that deletes itself, created by
 * TransferManager. launch first cancels any request of the same purpose, then builds the Transfer,
 * gives it an optional outgoing request and starts it. start checks the address against
 * TransportSecurity, sends either a redirect-checked GET or a custom request that follows no
 * redirect, and wires the reply's signals. Bytes pass through onReadyRead and take into the sink
 * or an in-memory body, while a timer enforces a deadline that grows with the bytes received. Each
 * ending path calls end(), which builds the TransferResult, drops the reply, emits finished and,
 * for a trust failure, refused, and schedules deletion; cancel() ends with cancelled() alone.
 */
#include "core/transfer.h"

#include "common/log.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnwell::core {

namespace {

// What a reply may hold before Qt's network thread stops reading from the socket. Unbounded,
// that thread reads as fast as the peer sends and queues every chunk for this one: an endless
// patch then grew the process by hundreds of megabytes while it streamed to its file.
constexpr qint64 kReadBufferBytes = qint64{512} * 1024;

} // namespace

int TransferSettings::timeoutMs(Purpose purpose) const
{
    // Purposes that share a class of answer share its time-out; a value outside the enum gets the
    // text time-out.
    switch (purpose) {
    case Purpose::Login:
    case Purpose::Page:
    case Purpose::Search:
        return textTimeoutMs;
    case Purpose::Torrent:
    case Purpose::Logout:
        return byteTimeoutMs;
    case Purpose::UpdateCheck:
        return updateCheckTimeoutMs;
    case Purpose::Patch:
        return patchTimeoutMs;
    case Purpose::HandOff:
    case Purpose::HandOffTest:
        return handOffTimeoutMs;
    }
    return textTimeoutMs;
}

qint64 TransferSettings::minRate(Purpose purpose) const
{
    // Only torrent and patch downloads earn extra time per byte; every other purpose has a rate of
    // 0, so its deadline is the bare time-out.
    return purpose == Purpose::Torrent || purpose == Purpose::Patch ? minBytesPerSecond : 0;
}

QByteArray TransferResult::header(QByteArrayView name) const
{
    // A linear search that returns the first match, so a repeated header yields its first value
    // only.
    for (const auto &[key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Transfer::Transfer(Purpose purpose, const QUrl &url, qint64 capBytes, QIODevice *sink, QObject *parent)
    : QObject(parent), purpose_(purpose), url_(url), capBytes_(capBytes), sink_(sink)
{
}

void Transfer::start(QNetworkAccessManager *network, const TransferSettings &settings,
                     const TransportSecurity &security)
{
    timeoutMs_ = settings.timeoutMs(purpose_);
    minRate_ = settings.minRate(purpose_);
    security_ = &security;
    hop_ = url_;
    // An address the rule refuses never reaches the network: no reply is made, and isRunning stays
    // true through refusalPending_.
    if (const auto problem = security.refusal(url_)) {
        // Ends on the next turn, as every other failure does: the caller connects first.
        refusalPending_ = true;
        QTimer::singleShot(0, this, [this, problem = *problem] {
            // A cancel() or abort() before the timer fires clears the flag, and the refusal is
            // skipped; the timer is tied to this object, so it does not fire after deletion.
            if (refusalPending_)
                refuse(TransferError::Insecure, url_, problem, QStringLiteral("not sent in clear text"));
        });
        return;
    }
    QNetworkRequest request(url_);
    request.setTransferTimeout(timeoutMs_); // Qt's is an idle time-out: it restarts with every byte
    request.setSslConfiguration(security.configuration());
    // An empty outgoing url means a plain GET; only this branch follows redirects, each one
    // checked in onRedirected.
    if (outgoing_.url.isEmpty()) {
        // Every hop is judged by the same rule as the first address, not by Qt's default policy.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        reply_ = network->get(request);
    } else {
        for (const auto &[name, value] : std::as_const(outgoing_.headers))
            request.setRawHeader(name, value);
        // What these headers carry is for this host alone.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The cookie jar is neither read nor written for a request that sends something.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        reply_ = network->sendCustomRequest(request, outgoing_.method, outgoing_.body);
        // Once Qt has the request, the Transfer no longer holds its method, headers or body.
        outgoing_ = {};
    }
    reply_->setReadBufferSize(kReadBufferBytes);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &Transfer::checkDeadline);
    // The clock starts before any byte arrives, so the deadline counts the connection and the
    // handshake too.
    clock_.start();
    deadline_.start(timeoutMs_);

    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 covers a reply whose status is not yet known. A cap of 1000000 against an
        // announced 2000000 ends as TooLarge before any byte is read; an error page is not judged
        // by its length, since its body is thrown away.
        if (length.isValid() && length.toLongLong() > capBytes_ &&
            (status == 0 || (status >= 200 && status <= 299)))
            end(TransferError::TooLarge, QStringLiteral("the answer announces %1 bytes, more than %2")
                                             .arg(length.toLongLong())
                                             .arg(capBytes_));
    });
    connect(reply_, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &Transfer::progress);
    connect(reply_, &QNetworkReply::finished, this, &Transfer::onFinished);
    connect(reply_, &QNetworkReply::redirected, this, &Transfer::onRedirected);
    // Nothing ignores these: the handshake fails and the reply ends with the errors noted.
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        // The handshake is not ended here; onFinished turns the reply's error into a Certificate
        // failure, using the problem noted for this hop.
        trustProblem_ = TransportSecurity::problemOf(errors);
        refusedAddress_ = hop_;
        for (const QSslError &e : errors)
            qCInfo(lcTransfer, "%s: %s", qUtf8Printable(hop_.host()), qUtf8Printable(e.errorString()));
    });
}

void Transfer::onRedirected(const QUrl &target)
{
    const QUrl next = hop_.resolved(target);
    if (const auto problem = security_->redirectRefusal(hop_, next)) {
        refuse(TransferError::Insecure, next, *problem,
               QStringLiteral("redirect from %1 to %2 refused")
                   .arg(hop_.toDisplayString(), next.toDisplayString()));
        return;
    }
    hop_ = next;
    // Qt waits for this call before following the redirect; without it the hop is not taken.
    reply_->redirectAllowed();
}

void Transfer::refuse(TransferError error, const QUrl &address, TrustProblem problem, const QString &text)
{
    // The pending flag is cleared before end(), so the deferred refusal in start cannot run a
    // second time.
    refusalPending_ = false;
    trustProblem_ = problem;
    refusedAddress_ = address;
    end(error, text);
}

void Transfer::checkDeadline()
{
    if (!reply_)
        return;
    // Looked at only when the timer fires: the bytes that came meanwhile bought their time.
    const qint64 allowedMs = timeoutMs_ + (minRate_ > 0 ? received_ * 1000 / minRate_ : 0);
    const qint64 elapsedMs = clock_.elapsed();
    // With a time-out of 30000 ms, a rate of 10000 bytes/s and 500000 bytes received, 80000 ms are
    // allowed; at 40000 ms elapsed the timer is re-armed for 40000 more. The re-arm is clamped
    // because QTimer takes an int.
    if (elapsedMs < allowedMs) {
        deadline_.start(int(std::min<qint64>(allowedMs - elapsedMs, std::numeric_limits<int>::max())));
        return;
    }
    end(TransferError::Timeout,
        QStringLiteral("not whole after %1 ms: %2 bytes came").arg(elapsedMs).arg(received_));
}

bool Transfer::take(const QByteArray &chunk)
{
    received_ += chunk.size();
    // The cap is tested before writing, so a chunk that crosses it is never stored: with a cap of
    // 100, 90 received and a chunk of 20, the total of 110 ends the request.
    if (received_ > capBytes_) {
        end(TransferError::TooLarge, QStringLiteral("the answer passed %1 bytes").arg(capBytes_));
        return false;
    }
    if (sink_) {
        // A short write counts as a failure of the sink, reported with the device's own error
        // text.
        if (sink_->write(chunk) != chunk.size()) {
            end(TransferError::Storage, sink_->errorString());
            return false;
        }
    } else {
        body_.append(chunk);
    }
    return true;
}

void Transfer::onReadyRead()
{
    // Drained as it arrives, so Qt's own buffer never holds more than one chunk. An error
    // page is not part of the answer.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        // Reading still empties the bounded buffer so the reply keeps moving; these bytes count
        // neither toward received_ nor toward the cap.
        reply_->readAll();
        return;
    }
    take(reply_->readAll());
}

void Transfer::onFinished()
{
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply_->error();
    // The status is judged first, so a 404 reported together with a network error still ends as
    // HttpStatus; a 3xx answer to a request that follows no redirect ends here too.
    if (status != 0 && (status < 200 || status > 299)) {
        end(TransferError::HttpStatus, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    // The certificate's errors came before (sslErrors); a handshake can also fail without them.
    if (error == QNetworkReply::SslHandshakeFailedError ||
        (trustProblem_ && error != QNetworkReply::NoError)) {
        end(TransferError::Certificate, reply_->errorString());
        return;
    }
    // We never abort a reply that is still connected, so a cancel here is Qt's idle time-out.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        end(TransferError::Timeout, QStringLiteral("timed out"));
        return;
    }
    if (error != QNetworkReply::NoError) {
        end(TransferError::Network, reply_->errorString());
        return;
    }
    // The last bytes may arrive with finished rather than with readyRead.
    if (!take(reply_->readAll()))
        return;
    bool known = false;
    const qint64 announced = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // With 1000 bytes announced and 800 received, the answer ends as "cut short after 800 of 1000
    // bytes"; without an announced length, any amount counts as whole.
    if (known && received_ < announced) {
        end(TransferError::Network,
            QStringLiteral("cut short after %1 of %2 bytes").arg(received_).arg(announced));
        return;
    }
    end(TransferError::None, {});
}

void Transfer::end(TransferError error, const QString &text)
{
    TransferResult result;
    result.error = error;
    result.errorText = text;
    result.received = received_;
    if (reply_) {
        // Status, length and headers are taken before the reply is dropped, and headers are kept
        // on an error status too.
        result.httpStatus = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool known = false;
        const qint64 announced = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known)
            result.announced = announced;
        result.headers = reply_->rawHeaderPairs();
    }
    // The body is handed over only on success; a failure delivers none, even when bytes came.
    if (error == TransferError::None)
        result.body = std::exchange(body_, {});
    else
        qCInfo(lcTransfer, "%s failed: %s", qUtf8Printable(url_.toDisplayString()), qUtf8Printable(text));
    // Only Certificate and Insecure results carry the trust problem and the address it concerns.
    const bool trust = error == TransferError::Certificate || error == TransferError::Insecure;
    if (trust) {
        result.trustProblem = trustProblem_;
        result.refusedAddress = refusedAddress_;
    }
    body_.clear();
    refusalPending_ = false;
    // Dropping the reply first means no reply signal can reach this object while finished()
    // handlers run. deleteLater keeps the object alive through both emits.
    detachReply();
    emit finished(result);
    // A handshake that failed without certificate errors leaves trustProblem_ empty and emits no
    // refused().
    if (trust && trustProblem_)
        emit refused(refusedAddress_, *trustProblem_);
    deleteLater();
}

void Transfer::detachReply()
{
    deadline_.stop();
    QNetworkReply *reply = std::exchange(reply_, nullptr);
    if (!reply)
        return;
    // Disconnecting before abort() keeps the reply's own finished signal from reaching onFinished
    // and ending the request a second time.
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void Transfer::abort()
{
    // A request that has already ended ignores abort().
    if (isRunning())
        end(TransferError::Aborted, QStringLiteral("aborted"));
}

void Transfer::cancel()
{
    // Unlike abort(), no finished() is emitted: a listener sees only cancelled().
    if (!isRunning())
        return;
    refusalPending_ = false;
    detachReply();
    body_.clear();
    qCDebug(lcTransfer, "%s cancelled", qUtf8Printable(url_.toDisplayString()));
    emit cancelled();
    deleteLater();
}

TransferManager::TransferManager(QNetworkAccessManager *network, TransferSettings settings, QObject *parent)
    : QObject(parent), network_(network), settings_(settings), security_(settings_.transport)
{
    // Registered so TransferResult can travel through queued connections.
    qRegisterMetaType<TransferResult>();
}

Transfer *TransferManager::fetchText(Purpose purpose, const QUrl &url)
{
    return launch(purpose, url, settings_.textCapBytes, nullptr);
}

Transfer *TransferManager::fetchBytes(Purpose purpose, const QUrl &url, qint64 capBytes)
{
    return launch(purpose, url, capBytes, nullptr);
}

Transfer *TransferManager::fetchToFile(Purpose purpose, const QUrl &url, QIODevice *sink, qint64 capBytes)
{
    return launch(purpose, url, capBytes, sink);
}

Transfer *TransferManager::send(Purpose purpose, OutgoingRequest request, qint64 capBytes)
{
    // The url is copied before the request is moved into launch.
    const QUrl url = request.url;
    return launch(purpose, url, capBytes, nullptr, std::move(request));
}

Transfer *TransferManager::launch(Purpose purpose, const QUrl &url, qint64 capBytes, QIODevice *sink,
                                  OutgoingRequest outgoing)
{
    // A new request of a purpose silently replaces the one in flight; the old one emits
    // cancelled(), not finished().
    cancel(purpose);
    auto *transfer = new Transfer(purpose, url, capBytes, sink, this);
    // The QPointer becomes null once the transfer deletes itself, so a stale entry is never used.
    inFlight_.insert(static_cast<int>(purpose), transfer);
    // The address only: never a header or a body, and never a password in the address.
    qCDebug(lcTransfer, "%s %s", outgoing.url.isEmpty() ? "GET" : outgoing.method.constData(),
            qUtf8Printable(url.toDisplayString(QUrl::RemoveUserInfo)));
    transfer->setOutgoing(std::move(outgoing));
    // Connected before start, so a refusal is forwarded as trustRefused; started() follows start,
    // and listeners see the transfer already running or with its refusal pending.
    connect(transfer, &Transfer::refused, this, &TransferManager::trustRefused);
    transfer->start(network_, settings_, security_);
    emit started(transfer);
    return transfer;
}

Transfer *TransferManager::inFlight(Purpose purpose) const
{
    Transfer *t = inFlight_.value(static_cast<int>(purpose)).data();
    // A transfer that has ended but is not yet deleted no longer counts as in flight.
    return t && t->isRunning() ? t : nullptr;
}

void TransferManager::cancel(Purpose purpose)
{
    if (Transfer *t = inFlight(purpose))
        t->cancel();
    // The entry is removed even when its transfer already ended, so the hash does not keep dead
    // slots.
    inFlight_.remove(static_cast<int>(purpose));
}

void TransferManager::cancelCatalogue()
{
    // Torrent, Patch, HandOff and HandOffTest are left running.
    for (Purpose p : {Purpose::Login, Purpose::Page, Purpose::Search, Purpose::UpdateCheck, Purpose::Logout})
        cancel(p);
}

} // namespace tarnwell::core
