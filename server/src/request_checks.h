#pragma once
// Small checks on values that arrive in requests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::server {

// 1 to 64 ASCII letters and digits.
bool isWellFormedInstallId(std::string_view id);
// A torrent id: decimal digits only, 1 to 2147483647.
std::optional<std::int64_t> parseTorrentId(std::string_view text);
// A non-negative decimal number without sign or spaces, at most max.
std::optional<std::int64_t> parseCount(std::string_view text, std::int64_t max);
// The peer address of a request is this machine's loopback interface.
bool isLoopbackPeer(std::string_view address);

} // namespace tarnwell::server
