// Where fetched torrents go, as the settings keep it (Software\Tarnwell\HandOff): the desktop's
// application for ".torrent" files, or a BitTorrent client by its remote interface. The
// password is never here: it is kept by a SecretStore under passwordAccount().
#pragma once

#include "core/remote_client.h"

#include <QString>

#include <optional>

namespace tarnwell::settings {
class SettingsStore;
}

namespace tarnwell::core {

enum class HandOffKind { Desktop, Transmission, QBittorrent };

struct HandOffSettings {
    HandOffKind kind = HandOffKind::Desktop;
    QString address;
    QString user;
    QString savePath;
    QString category;
    bool paused = false;

    bool isRemote() const { return kind != HandOffKind::Desktop; }
    // The client these name, with password; nothing for the desktop.
    std::optional<RemoteClientConfig> remote(const QString &password) const;
    // Who the password belongs to: the kind, the user and the address.
    QString passwordAccount() const;
};

// Anything missing or unknown reads as the desktop's hand-off.
HandOffSettings readHandOffSettings(const settings::SettingsStore &store);
// False when a value could not be written (the store's writeError() says why).
bool writeHandOffSettings(settings::SettingsStore &store, const HandOffSettings &handOff);

} // namespace tarnwell::core
