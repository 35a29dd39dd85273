// The double-click on a torrent: its ".torrent" file fetched (the window shows `downtor` while
// it runs), stored in the repository folder and handed to the desktop's BitTorrent client.
#pragma once

#include "common/installation.h"
#include "core/message_kind.h"
#include "protocol/endpoints.h"
#include "protocol/record.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <string>

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

class TorrentFetchController : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        HandedOff, // stored and given to the desktop
        Corrupt,   // no answer, or not a torrent: "File torrent corrupt..."
        NotStored, // unsafe name or failed write: "Error in torrent try again..."
        Failed,    // the name is shorter than the part DisplayName cuts: no message
    };
    Q_ENUM(Outcome)

    using HandOff = std::function<void(const QString &path)>;

    TorrentFetchController(Installation installation, TransferManager &transfers,
                           protocol::Endpoints endpoints, QObject *parent = nullptr);

    // What becomes of a stored torrent: the window layer gives it to the desktop. Without one,
    // the file is stored and handedOff() said, and nothing opens it.
    void setHandOff(HandOff handOff) { handOff_ = std::move(handOff); }

    // Fetches the record's file; while another fetch runs, it waits its turn. Every requested
    // torrent is fetched, stored and handed off, in the order asked; a torrent already running
    // or waiting is not asked for twice.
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
    // A fetch ended by any path but being superseded or cancelled by Stop.
    void finished(tarnwell::core::TorrentFetchController::Outcome outcome);

  private:
    // A record, and the address to fetch it from when it is not the catalogue's own.
    struct Job {
        protocol::TorrentRecord record;
        QUrl url;
    };
    void enqueue(Job job);
    void start(const Job &job);
    void onAnswer(const protocol::TorrentRecord &record, const TransferResult &result);
    Outcome store(const protocol::TorrentRecord &record, const QByteArray &body);
    void end(Outcome outcome);

    Installation installation_;
    TransferManager &transfers_;
    protocol::Endpoints endpoints_;
    std::string catalogTag_;
    HandOff handOff_;
    QPointer<Transfer> current_;
    Job currentJob_;
    std::deque<Job> queue_;
};

} // namespace tarnwell::core
