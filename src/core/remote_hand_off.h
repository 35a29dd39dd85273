// A stored torrent sent to the BitTorrent client the settings name, by its remote interface:
// the password asked of the PasswordKeeper once, then one RemoteClient session for every torrent
// until the settings change or the client refuses the log-in.
#pragma once

#include "core/hand_off_settings.h"
#include "core/remote_client.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarnwell::core {

class PasswordKeeper;
class TransferManager;

class RemoteHandOff : public QObject {
    Q_OBJECT
  public:
    // The manager and the keeper outlive this.
    RemoteHandOff(TransferManager &transfers, PasswordKeeper &passwords, QObject *parent = nullptr);
    ~RemoteHandOff() override;

    // Sends in flight finish under the session they began in; later ones use these settings.
    void setSettings(const HandOffSettings &settings);
    const HandOffSettings &settings() const { return settings_; }
    bool isRemote() const { return settings_.isRemote(); }
    // "Transmission at nas.local"; empty for the desktop.
    QString where() const;

    // Sends the stored torrent at path; finished() tells what became of it.
    void handOff(const QString &path);

  signals:
    void finished(const QString &path, const tarnwell::core::RemoteReport &report);

  private:
    void startSession(const QString &password);
    void failWaiting(const RemoteReport &report);
    void sendFile(const QString &path);

    TransferManager &transfers_;
    PasswordKeeper &passwords_;
    HandOffSettings settings_;
    std::unique_ptr<RemoteClient> client_;
    QStringList waiting_; // paths that wait for the password
    bool asking_ = false;
    bool refused_ = false; // the session's log-in was refused: the next torrent starts another
    int generation_ = 0;   // a password that comes after the settings changed is not used
};

} // namespace tarnwell::core
