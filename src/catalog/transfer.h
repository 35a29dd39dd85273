// Asynchronous fetches over one QNetworkAccessManager: a text fetch and a byte fetch with
// progress, one request in flight per purpose, and Stop's cancellation of the catalogue ones.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarnwell::catalog {

// A new request of one purpose supersedes the one of the same purpose still in flight.
enum class Purpose { Login, Page, Search, Torrent, UpdateCheck, Logout, Patch };

enum class TransferError {
    None,
    Timeout,    // no byte for the time-out
    Network,    // refused, unreachable, cut short
    HttpStatus, // the server answered with a status of 400 or more
    TooLarge,   // more bytes than the caller's cap
    Aborted,    // abort(): the user closed the window that watched it
};

struct TransferResult {
    TransferError error = TransferError::None;
    int httpStatus = 0;
    QByteArray body;   // the whole answer when ok(); nothing otherwise
    QString errorText; // for logs and tests

    bool ok() const { return error == TransferError::None; }
};

inline constexpr qint64 kMaxTextBytes = qint64{64} * 1024 * 1024;
inline constexpr qint64 kMaxTorrentBytes = qint64{100} * 1024 * 1024;

struct TransferSettings {
    int textTimeoutMs = 3000;
    int byteTimeoutMs = 10000;
    qint64 textCapBytes = kMaxTextBytes;
};

// One request. Ends exactly once: finished() with the answer or the failure, or, when
// cancelled, cancelled() and nothing else. Deletes itself after it ended.
class Transfer : public QObject {
    Q_OBJECT
  public:
    Purpose purpose() const { return purpose_; }
    QUrl url() const { return url_; }
    bool isRunning() const { return reply_ != nullptr; }

    // Ends the request as failed (TransferError::Aborted); the caller takes its failure path.
    void abort();
    // Ends the request silently: its answer, if one comes, changes nothing.
    void cancel();

  signals:
    // total is -1 while the server has not said how long the answer is.
    void progress(qint64 received, qint64 total);
    void finished(const tarnwell::catalog::TransferResult &result);
    void cancelled();

  private:
    friend class TransferManager;
    Transfer(Purpose purpose, const QUrl &url, qint64 capBytes, QObject *parent);
    void start(QNetworkAccessManager *network, int timeoutMs);
    void onReadyRead();
    void onFinished();
    void end(TransferError error, const QString &text);
    void detachReply();

    Purpose purpose_;
    QUrl url_;
    qint64 capBytes_;
    QNetworkReply *reply_ = nullptr;
    QByteArray body_;
};

class TransferManager : public QObject {
    Q_OBJECT
  public:
    explicit TransferManager(QNetworkAccessManager *network, TransferSettings settings = {},
                             QObject *parent = nullptr);

    const TransferSettings &settings() const { return settings_; }

    // Text answers: the text time-out and the text cap.
    Transfer *fetchText(Purpose purpose, const QUrl &url);
    // Byte answers with progress: the byte time-out and the caller's cap.
    Transfer *fetchBytes(Purpose purpose, const QUrl &url, qint64 capBytes);

    Transfer *inFlight(Purpose purpose) const;
    void cancel(Purpose purpose);
    // Stop: every catalogue request in flight (not a patch download of the update window).
    void cancelCatalogue();

  private:
    Transfer *launch(Purpose purpose, const QUrl &url, qint64 capBytes, int timeoutMs);

    QNetworkAccessManager *network_;
    TransferSettings settings_;
    QHash<int, QPointer<Transfer>> inFlight_;
};

} // namespace tarnwell::catalog

Q_DECLARE_METATYPE(tarnwell::catalog::TransferResult)
