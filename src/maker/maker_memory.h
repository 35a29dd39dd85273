#pragma once
// What the maker's window remembers from one run to the next, kept in the settings store that
// the programs share, under the maker's own key. The command line neither reads nor writes it:
// a script's torrent depends only on its arguments.

#include "maker/torrent_maker.h"

#include <QString>
#include <QStringList>

namespace tarnwell::settings {
class SettingsStore;
}

namespace tarnwell::maker {

inline constexpr char kMakerKey[] = "Software\\Tarnwell\\Maker";
inline constexpr int kRecentTrackersKept = 10;

struct MakerMemory {
    QStringList recentTrackers; // addresses, the most recently used first
    QStringList webSeeds;
    QString lastFolder; // the folder that held the last shared file or folder
    int pieceSize = 0;  // 0: automatic
    bool isPrivate = false;
    TorrentFormat format = TorrentFormat::V1;

    bool operator==(const MakerMemory &) const = default;
};

// What is stored; anything missing or unreadable reads as the default.
MakerMemory loadMemory(const settings::SettingsStore &store);
void saveMemory(settings::SettingsStore &store, const MakerMemory &memory);

// recent with the addresses of tiers put first in their order, each address once, at most
// kRecentTrackersKept of them.
QStringList withTrackersUsed(const QStringList &recent, const QList<QStringList> &tiers);

} // namespace tarnwell::maker
