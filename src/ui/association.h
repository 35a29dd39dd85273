#pragma once

namespace tarnwell {

// True when the desktop has a default application for "application/x-bittorrent".
bool TorrentTypeHasDefaultApp();

} // namespace tarnwell
