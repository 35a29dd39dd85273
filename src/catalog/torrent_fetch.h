// The double-click on a torrent: its ".torrent" file fetched under `downtor`, stored in the
// repository folder and handed to the desktop's BitTorrent client.
#pragma once

#include "catalog/app_state.h"
#include "catalog/protocol/endpoints.h"
#include "catalog/protocol/record.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

namespace tarnwell::catalog {

class DownloadWindowHost;
class Transfer;
class TransferManager;
struct TransferResult;

// Writes bytes as the whole content of path, through a temporary file renamed into place:
// afterwards path holds exactly bytes, or, when false comes back, whatever it held before.
// The folder is never created. A file the user made read-only (no owner write bit) is left
// alone and gives false, also for root.
bool SaveTextAsBytes(const QString &path, const QByteArray &bytes);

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

    TorrentFetchController(AppState &state, TransferManager &transfers, DownloadWindowHost &downloads,
                           protocol::Endpoints endpoints, QObject *parent = nullptr);

    // Replaces OpenWithDesktop, for a program that hands files elsewhere.
    void setHandOff(HandOff handOff) { handOff_ = std::move(handOff); }

    // Shows `downtor` and fetches the record's file. A fetch still running is superseded: it
    // ends without a message and without finished().
    void OpenTorrent(const protocol::TorrentRecord &record);
    bool isFetching() const { return current_ != nullptr; }

    // ProgramFolder + "/repository/".
    QString repositoryFolder() const;

  signals:
    void message(const QString &text, int kind);
    // Just before the desktop is asked to open path.
    void handedOff(const QString &path);
    // A fetch ended by any path but being superseded or cancelled by Stop.
    void finished(tarnwell::catalog::TorrentFetchController::Outcome outcome);

  private:
    void onAnswer(const protocol::TorrentRecord &record, const TransferResult &result);
    Outcome store(const protocol::TorrentRecord &record, const QByteArray &body);
    void end(Outcome outcome);

    AppState &state_;
    TransferManager &transfers_;
    DownloadWindowHost &downloads_;
    protocol::Endpoints endpoints_;
    std::string catalogTag_;
    HandOff handOff_;
    QPointer<Transfer> current_;
};

} // namespace tarnwell::catalog
