#pragma once
// Text conversions between the catalogue's wire form (Windows-1252 bytes), what SQLite keeps
// (UTF-8) and what web pages need (escaped UTF-8).

#include <string>
#include <string_view>

namespace tarnwell::server {

// UTF-8 to Windows-1252; characters without a single-byte form become '?'.
std::string utf8ToCp1252(std::string_view utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to the C1 controls of the same value.
std::string cp1252ToUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view text);
// Values from a request: taken as UTF-8 when they are valid UTF-8, else as Windows-1252
// (the catalogue client sends its single-byte texts; browsers send UTF-8).
std::string requestTextToUtf8(std::string_view bytes);
// Lower-cases ASCII and the Latin letters that Windows-1252 has, for case-insensitive search.
std::string foldCase(std::string_view utf8);
// Cuts to at most maxBytes without splitting a UTF-8 sequence.
std::string truncateUtf8(std::string_view utf8, std::size_t maxBytes);

std::string htmlEscape(std::string_view text);
// Percent-encodes everything except unreserved characters (RFC 3986).
std::string urlEncode(std::string_view text);

} // namespace tarnwell::server
