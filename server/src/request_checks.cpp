/*
 * Checks request fields with plain loops over ASCII characters, so no locale, sign or whitespace
 * handling applies.
 */
#include "request_checks.h"

namespace tarnwell::server {

bool isWellFormedInstallId(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::optional<std::int64_t> parseCount(std::string_view text, std::int64_t max)
{
    // At most 18 digits keeps value below 10^18, so value * 10 + digit cannot overflow int64.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseTorrentId(std::string_view text)
{
    const auto id = parseCount(text, 2147483647);
    // Zero passes parseCount but is not a torrent id.
    if (!id || *id == 0)
        return std::nullopt;
    return id;
}

bool isLoopbackPeer(std::string_view address)
{
    if (address == "::1")
        return true;
    if (address.starts_with("::ffff:"))
        address.remove_prefix(7);
    // 127.0.0.0/8: four dotted numbers, the first 127.
    if (!address.starts_with("127."))
        return false;
    int parts = 0, digits = 0, value = 0;
    for (char c : address) {
        if (c == '.') {
            // Each dot closes a number, so empty parts like 127..0.1 and numbers above 255 fail.
            if (digits == 0 || value > 255)
                return false;
            ++parts, digits = 0, value = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3)
                return false;
            value = value * 10 + (c - '0');
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0 && value <= 255;
}

} // namespace tarnwell::server
