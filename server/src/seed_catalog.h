#pragma once
// The sample catalogue a fresh database starts with, and the ".torrent" files behind it.
// Everything is generated from fixed seeds, so every fresh server holds the same catalogue.

#include <cstdint>
#include <string>
#include <vector>

#include "catalog_db.h"

namespace tarnwell::server {

inline constexpr int kCategoryCount = 11;
// Names as the client's category box shows them, index = category number - 1.
extern const char *const kCategoryNames[kCategoryCount];

std::vector<NewTorrent> seedCatalogue();

// A single-file torrent: info with name, length, piece length, pieces. The piece hashes are the
// SHA-1 of a per-piece text derived from the name, since the shared data does not exist.
// The piece length grows with the size so that even terabyte torrents stay a few dozen KiB.
std::string makeTorrentFile(const std::string &name, std::int64_t length);
// A torrent whose file is about approxFileBytes long (small pieces, many of them); sets
// contentLength to the length it describes.
std::string makeLargeTorrentFile(const std::string &name, std::size_t approxFileBytes,
                                 std::int64_t &contentLength);

} // namespace tarnwell::server
