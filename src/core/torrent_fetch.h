// The double-click on a torrent: its ".torrent" file fetched (the window shows `downtor` while
// it runs), stored in the repository folder and handed to the desktop's BitTorrent client.
#pragma once

#include "common/installation.h"
#include "core/message_kind.h"
#include "protocol/endpoints.h"
#include "protocol/record.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tarnwell {
class Clock;
}

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

class TorrentFetchController : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        HandedOff,     // stored and given to the desktop
        Corrupt,       // an answer that is not a torrent: "File torrent corrupt..."
        NotStored,     // unsafe name or failed write: "Error in torrent try again..."
        Failed,        // the name is shorter than the part DisplayName cuts: no message
        RequestFailed, // no whole answer (refused, cut short, timed out, an HTTP error):
                       // "Connection error try again later..."
        Aborted,       // the user closed `downtor`: no message
    };
    Q_ENUM(Outcome)

    // Why a torrent asked for again is not fetched again.
    enum class Repeat {
        Waiting,       // it waits its turn already
        Running,       // it is being fetched
        JustHandedOff, // it was handed off less than kRepeatGuardMs ago
    };
    Q_ENUM(Repeat)

    // How long after its hand-off a torrent asked for again is taken for the same request
    // (a double-click repeated in haste), and not fetched again.
    static constexpr int kRepeatGuardMs = 5000;

    using HandOff = std::function<void(const QString &path)>;

    // The clock tells how long ago a torrent was handed off; it outlives the controller.
    TorrentFetchController(Installation installation, TransferManager &transfers,
                           protocol::Endpoints endpoints, Clock &clock, QObject *parent = nullptr);

    // What becomes of a stored torrent: the window layer gives it to the desktop. Without one,
    // the file is stored and handedOff() said, and nothing opens it.
    void setHandOff(HandOff handOff) { handOff_ = std::move(handOff); }

    // Fetches the record's file; while another fetch runs, it waits its turn. Every requested
    // torrent is fetched, stored and handed off, in the order asked; a torrent already running
    // or waiting, or handed off moments ago, is not fetched again (repeatRefused()).
    void openTorrent(const protocol::TorrentRecord &record);
    // A torrent a web page links: fetched from url and stored under fileName (as the server
    // named it), in the same queue and the same way as a catalogue row.
    void openTorrentAt(const QUrl &url, const QString &fileName);
    bool isFetching() const { return !current_.isNull(); }

    // The display name of the torrent being fetched, and how many wait after it.
    QString currentName() const;
    int waiting() const { return int(queue_.size()); }
    // The waiting torrents are forgotten; the one running goes on.
    void dropQueue();

    QString repositoryFolder() const { return installation_.repositoryFolder(); }

  signals:
    void message(const QString &text, tarnwell::core::MessageKind kind);
    // A fetch began (`downtor` follows it); a superseded fetch ends in cancelled().
    void fetchStarted(tarnwell::core::Transfer *transfer);
    // Nothing is left to fetch: `downtor` closes.
    void fetchEnded();
    // Another torrent started or joined the queue.
    void queueChanged();
    // Just before the desktop is asked to open path.
    void handedOff(const QString &path);
    // A fetch ended by any path but being superseded; name is the torrent's display name.
    void finished(tarnwell::core::TorrentFetchController::Outcome outcome, const QString &name);
    // A torrent was asked for again and is not fetched again.
    void repeatRefused(const QString &name, tarnwell::core::TorrentFetchController::Repeat why);

  private:
    // A record, and the address to fetch it from when it is not the catalogue's own.
    struct Job {
        protocol::TorrentRecord record;
        QUrl url;
    };
    void enqueue(Job job);
    QString nameOf(const Job &job) const;
    // What tells two requests for the same torrent.
    static QString keyOf(const Job &job);
    void start(const Job &job);
    void onAnswer(const protocol::TorrentRecord &record, const TransferResult &result);
    Outcome store(const protocol::TorrentRecord &record, const QByteArray &body);
    void end(Outcome outcome);

    Installation installation_;
    TransferManager &transfers_;
    protocol::Endpoints endpoints_;
    Clock &clock_;
    std::string catalogTag_;
    HandOff handOff_;
    QPointer<Transfer> current_;
    Job currentJob_;
    std::deque<Job> queue_;
    // When each torrent was last handed off, on clock_.
    QHash<QString, qint64> handedOffAt_;
};

} // namespace tarnwell::core
