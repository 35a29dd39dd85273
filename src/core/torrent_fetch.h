// The double-click on a torrent: its ".torrent" file fetched (the window shows `downtor` while
// it runs), stored in the repository folder and handed to the desktop's BitTorrent client.
#pragma once

#include "catalog/protocol/endpoints.h"
#include "catalog/protocol/record.h"
#include "common/installation.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

namespace tarnwell::catalog {

class Transfer;
class TransferManager;
struct TransferResult;

// The desktop's "open" on a stored file; whether anything opened it is not known or asked.
void OpenWithDesktop(const QString &path);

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

    // Replaces OpenWithDesktop, for a program that hands files elsewhere.
    void setHandOff(HandOff handOff) { handOff_ = std::move(handOff); }

    // Fetches the record's file. A fetch still running is superseded: it ends without a
    // message and without finished().
    void OpenTorrent(const protocol::TorrentRecord &record);
    bool isFetching() const { return current_ != nullptr; }

    QString repositoryFolder() const { return installation_.repositoryFolder(); }

  signals:
    void message(const QString &text, int kind);
    // A fetch began (`downtor` follows it); a superseded fetch ends in cancelled().
    void fetchStarted(tarnwell::catalog::Transfer *transfer);
    // The fetch is over, by any path but being superseded: `downtor` closes.
    void fetchEnded();
    // Just before the desktop is asked to open path.
    void handedOff(const QString &path);
    // A fetch ended by any path but being superseded or cancelled by Stop.
    void finished(tarnwell::catalog::TorrentFetchController::Outcome outcome);

  private:
    void onAnswer(const protocol::TorrentRecord &record, const TransferResult &result);
    Outcome store(const protocol::TorrentRecord &record, const QByteArray &body);
    void end(Outcome outcome);

    Installation installation_;
    TransferManager &transfers_;
    protocol::Endpoints endpoints_;
    std::string catalogTag_;
    HandOff handOff_;
    QPointer<Transfer> current_;
};

} // namespace tarnwell::catalog
