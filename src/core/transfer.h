// Every request of Tarnwell goes through one TransferManager over one QNetworkAccessManager:
// answers in memory or streamed to a file (through a bounded buffer, however fast they come), a
// size cap, a time-out and a whole-request deadline by purpose, one rule for HTTP errors, one
// request in flight per purpose, Stop's cancellation of the catalogue ones, and one rule of trust
// (core/transport_security.h) for every address and every redirect.
#pragma once

#include "core/client_options.h"
#include "core/transport_security.h"
#include "core/trust_problem.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <utility>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace tarnwell::core {

enum class TransferError {
    None,
    Timeout,     // no byte for the time-out, or the whole answer not in by the deadline
    Network,     // refused, unreachable, cut short
    HttpStatus,  // the server answered with a status other than 2xx
    TooLarge,    // more bytes than the cap
    Aborted,     // abort(): the user closed the window that watched it
    Storage,     // the file the answer streams to cannot take it
    Certificate, // the peer's certificate did not verify: nothing was sent to it
    Insecure,    // plain http to another computer, or a redirect from https to http: not sent
};

struct TransferResult {
    TransferError error = TransferError::None;
    int httpStatus = 0;
    QByteArray body;       // the whole answer when ok() and kept in memory; nothing otherwise
    QString errorText;     // for logs and tests
    qint64 received = 0;   // bytes of the answer that arrived
    qint64 announced = -1; // the length the server announced, -1 when it did not
    // Certificate and Insecure: why, and the address it was about (after redirects, the hop).
    std::optional<TrustProblem> trustProblem;
    QUrl refusedAddress;
    // The answer's headers, also of an error status (a session id comes with a 409).
    QList<std::pair<QByteArray, QByteArray>> headers;

    bool ok() const { return error == TransferError::None; }
    // The first header of that name, compared without regard to case; empty when none.
    QByteArray header(QByteArrayView name) const;
};

// A request that sends something. Its headers and body are never logged (they may carry a
// password), and it follows no redirect, so they reach no host but the one named; the cookie
// jar is left alone, so a log-in cookie is the caller's to keep.
struct OutgoingRequest {
    QUrl url;
    QByteArray method = "POST";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// One request. Ends exactly once: finished() with the answer or the failure, or, when
// cancelled, cancelled() and nothing else. Deletes itself after it ended.
class Transfer : public QObject {
    Q_OBJECT
  public:
    Purpose purpose() const { return purpose_; }
    QUrl url() const { return url_; }
    bool isRunning() const { return reply_ != nullptr || refusalPending_; }

    // Ends the request as failed (TransferError::Aborted); the caller takes its failure path.
    void abort();
    // Ends the request silently: its answer, if one comes, changes nothing.
    void cancel();

  signals:
    // total is -1 while the server has not said how long the answer is.
    void progress(qint64 received, qint64 total);
    void finished(const tarnwell::core::TransferResult &result);
    void cancelled();
    // Right after finished(), when the rule of trust refused the address or its certificate.
    void refused(const QUrl &address, tarnwell::core::TrustProblem problem);

  private:
    friend class TransferManager;
    Transfer(Purpose purpose, const QUrl &url, qint64 capBytes, QIODevice *sink, QObject *parent);
    void setOutgoing(OutgoingRequest outgoing) { outgoing_ = std::move(outgoing); }
    // The manager outlives its transfers, and with it security.
    void start(QNetworkAccessManager *network, const TransferSettings &settings,
               const TransportSecurity &security);
    void onRedirected(const QUrl &target);
    void refuse(TransferError error, const QUrl &address, TrustProblem problem, const QString &text);
    void checkDeadline();
    bool take(const QByteArray &chunk);
    void onReadyRead();
    void onFinished();
    void end(TransferError error, const QString &text);
    void detachReply();

    Purpose purpose_;
    QUrl url_;
    qint64 capBytes_;
    QIODevice *sink_;          // null: the answer is kept in memory
    OutgoingRequest outgoing_; // an empty url: a plain GET of url_
    const TransportSecurity *security_ = nullptr;
    QNetworkReply *reply_ = nullptr;
    bool refusalPending_ = false; // refused before it went out; ends on the next turn
    QUrl hop_;                    // where the request is now, after the redirects followed
    std::optional<TrustProblem> trustProblem_;
    QUrl refusedAddress_;
    QByteArray body_;
    qint64 received_ = 0;
    QElapsedTimer clock_;
    QTimer deadline_;
    int timeoutMs_ = 0;
    qint64 minRate_ = 0;
};

class TransferManager : public QObject {
    Q_OBJECT
  public:
    explicit TransferManager(QNetworkAccessManager *network, TransferSettings settings = {},
                             QObject *parent = nullptr);

    const TransferSettings &settings() const { return settings_; }
    const TransportSecurity &security() const { return security_; }

    // Text answers: the purpose's time-out and deadline, and the text cap.
    Transfer *fetchText(Purpose purpose, const QUrl &url);
    // Byte answers with progress: the purpose's time-out and deadline, and the caller's cap.
    Transfer *fetchBytes(Purpose purpose, const QUrl &url, qint64 capBytes);
    // The answer written to sink as it arrives, up to capBytes; the result holds no body.
    Transfer *fetchToFile(Purpose purpose, const QUrl &url, QIODevice *sink, qint64 capBytes);
    // A request with a method, headers and a body (see OutgoingRequest), its answer in memory up
    // to capBytes: the purpose's time-out as its deadline.
    Transfer *send(Purpose purpose, OutgoingRequest request, qint64 capBytes);

    Transfer *inFlight(Purpose purpose) const;
    void cancel(Purpose purpose);
    // Stop: every catalogue request in flight; not a torrent the user asked for, nor a patch
    // download of the update window.
    void cancelCatalogue();

  signals:
    // Every request, as it goes out; windows follow it to show that something is under way.
    void started(tarnwell::core::Transfer *transfer);
    // A request failed because the rule of trust refused its address or its certificate; after
    // the request's own finished().
    void trustRefused(const QUrl &address, tarnwell::core::TrustProblem problem);

  private:
    Transfer *launch(Purpose purpose, const QUrl &url, qint64 capBytes, QIODevice *sink,
                     OutgoingRequest outgoing = {});

    QNetworkAccessManager *network_;
    TransferSettings settings_;
    TransportSecurity security_;
    QHash<int, QPointer<Transfer>> inFlight_;
};

} // namespace tarnwell::core

Q_DECLARE_METATYPE(tarnwell::core::TransferResult)
