// A BitTorrent client reached by its remote interface: Transmission's RPC (with its session-id
// handshake) or qBittorrent's Web API v2 (a log-in cookie). One RemoteClient is one session:
// the session id or the cookie it got is kept for every later torrent, so a batch logs in once.
// Every request goes through the one TransferManager, with its deadline.
#pragma once

#include "core/client_options.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <optional>

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

enum class RemoteClientKind { Transmission, QBittorrent };

// "Transmission", "qBittorrent".
QString remoteClientName(RemoteClientKind kind);

struct RemoteClientConfig {
    RemoteClientKind kind = RemoteClientKind::Transmission;
    QUrl address; // http:// or https://, with a port and a path when the client is not at its default
    QString user; // empty: no log-in
    QString password;
    QString savePath; // empty: the client's own
    QString category; // qBittorrent's category, Transmission's label; empty: none
    bool paused = false;
};

// Why an address cannot be used, in words; empty when it can.
QString addressProblem(const QUrl &address);

enum class RemoteOutcome {
    Added,         // the client took the torrent
    AlreadyThere,  // the client has it already
    Reachable,     // a test: the client answers and accepts the log-in
    WrongPassword, // the user name or the password was refused
    Refused,       // the client answered and said no
    Unreachable,   // refused, unknown host, cut off
    TimedOut,      // no whole answer by the deadline
    Certificate,   // the TLS handshake failed
    NotTheClient,  // something answers there, but not as the client would
    BadAddress,    // the address cannot be used (addressProblem)
    NoPassword,    // the password was asked for and not given
};

// What became of a send or a test, in words for the status bar and the Test button.
struct RemoteReport {
    RemoteOutcome outcome = RemoteOutcome::Unreachable;
    QString text;

    bool delivered() const
    {
        return outcome == RemoteOutcome::Added || outcome == RemoteOutcome::AlreadyThere;
    }
};

class RemoteClient : public QObject {
    Q_OBJECT
  public:
    // The manager outlives this client. Sends and tests go out under purpose, one at a time.
    RemoteClient(TransferManager &transfers, RemoteClientConfig config, Purpose purpose = Purpose::HandOff,
                 QObject *parent = nullptr);
    ~RemoteClient() override;

    const RemoteClientConfig &config() const { return config_; }
    // "Transmission at nas.local".
    QString where() const;

    // Sends a torrent file's bytes; name is how the reports call it. Sends wait their turn.
    void send(const QString &name, const QByteArray &torrent);
    // Logs in, or gets a session id, and asks the client something harmless.
    void test();
    bool isBusy() const { return current_.has_value(); }

  signals:
    void sent(const QString &name, const tarnwell::core::RemoteReport &report);
    void tested(const tarnwell::core::RemoteReport &report);

  private:
    struct Job {
        bool isTest = false;
        QString name;
        QByteArray torrent;
        bool retried = false; // a new session id or a new log-in was tried once already
    };
    enum class Step { Login, Main, Label };

    void next();
    void run();
    void request(Step step, const QUrl &url, const QByteArray &body, QByteArray contentType,
                 QByteArray method = "POST");
    void onAnswer(Step step, const TransferResult &result);
    void onTransmission(Step step, const TransferResult &result);
    void onQBittorrent(Step step, const TransferResult &result);
    void finish(RemoteOutcome outcome, const QString &detail = {});
    RemoteReport report(RemoteOutcome outcome, const QString &detail) const;
    QUrl endpoint(const QString &path) const;

    TransferManager &transfers_;
    RemoteClientConfig config_;
    Purpose purpose_;
    QByteArray sessionId_; // Transmission's X-Transmission-Session-Id
    QByteArray cookie_;    // qBittorrent's SID cookie, "SID=..."
    QString addedHash_;    // the torrent Transmission just took, for its label
    std::deque<Job> queue_;
    std::optional<Job> current_;
    QPointer<Transfer> transfer_;
};

} // namespace tarnwell::core

Q_DECLARE_METATYPE(tarnwell::core::RemoteReport)
