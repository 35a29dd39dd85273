// What a program chooses about its client core: the catalogue's addresses, the transfers'
// time-outs, size caps and trust, the key updates are signed with. No network type: the windows and
// the program set these without knowing how the requests travel.
#pragma once

#include "protocol/endpoints.h"

#include <QString>
#include <QtGlobal>

#include <string>

namespace tarnwell {
class Clock;
}

namespace tarnwell::core {

// A new request of one purpose supersedes the one of the same purpose still in flight.
// HandOff: a torrent sent to a BitTorrent client by its remote interface; HandOffTest: the
// Preferences window's Test, which must not supersede a send under way.
enum class Purpose { Login, Page, Search, Torrent, UpdateCheck, Logout, Patch, HandOff, HandOffTest };

inline constexpr qint64 kMaxTextBytes = qint64{64} * 1024 * 1024;
inline constexpr qint64 kMaxTorrentBytes = qint64{100} * 1024 * 1024;

inline constexpr qint64 kMaxPatchBytes = qint64{512} * 1024 * 1024;
// A remote BitTorrent client answers in a few lines of JSON or text.
inline constexpr qint64 kMaxHandOffAnswerBytes = qint64{1} * 1024 * 1024;

// Who a request may talk to, the same for every purpose (core/transport_security.h holds the rule).
struct TransportOptions {
    // A PEM file of authorities trusted besides the system's: a private catalogue's CA.
    QString extraCaFile;
    // Plain http:// to hosts other than this computer; http to loopback always goes.
    bool allowCleartext = false;

    // The running program's: TARNWELL_EXTRA_CA_FILE and the build's TARNWELL_ALLOW_CLEARTEXT.
    static TransportOptions program();
};

// Every request ends with TransferError::Timeout when no byte came for its time-out, and when
// its whole answer has not come by its deadline, so an answer that trickles in ends too. The
// catalogue's own requests (log-in, pages, search, update check, log-out) have their time-out
// as the deadline. Torrents and the patch may take longer, as much longer as their bytes take
// at minBytesPerSecond: an honest answer on a slow line goes on, a trickle ends after the
// time-out, and an endless answer at any rate ends at its size cap.
struct TransferSettings {
    int textTimeoutMs = 3000;  // log-in, pages, search
    int byteTimeoutMs = 10000; // torrent files, log-out
    qint64 textCapBytes = kMaxTextBytes;
    int updateCheckTimeoutMs = 3000;
    int patchTimeoutMs = 20000;
    qint64 patchCapBytes = kMaxPatchBytes;
    qint64 minBytesPerSecond = 8 * 1024; // torrents and the patch: 64 kbit/s
    int handOffTimeoutMs = 10000;        // each request to a remote BitTorrent client
    TransportOptions transport;          // no extra authority, no clear text beyond loopback

    int timeoutMs(Purpose purpose) const;
    // 0: the deadline is the time-out itself.
    qint64 minRate(Purpose purpose) const;
};

// The client core of one running Tarnwell, as the program sets it up.
struct ClientOptions {
    protocol::Endpoints endpoints = protocol::Endpoints::compiled();
    TransferSettings transfers{.transport = TransportOptions::program()};
    std::string updatePublicKeyHex; // empty: the compiled-in update key
    Clock *clock = nullptr;         // null: the system clock
};

} // namespace tarnwell::core
