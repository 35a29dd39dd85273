#pragma once
// SHA-1 for torrent piece hashes; nothing here is used for security.

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwell::server {

std::array<std::uint8_t, 20> sha1(std::string_view data);

} // namespace tarnwell::server
