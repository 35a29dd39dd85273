// Clean-up and checks of the search query before it is sent.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarnwell::protocol {

// Replaced by a space, in this order (Windows-1252 bytes; ç also takes Ç, the replace ignoring case).
inline constexpr std::array<char, 24> kForbiddenSearchCharacters = {
    '|',    '\\',   '!', '\xA3', '$', '%', '&',  '/', '=', '?', '^',  '\xE7',
    '\xB0', '\xA7', ',', ';',    ':', '-', '\'', '"', '(', ')', '\r', '\n',
};

// Each forbidden character replaced by one space, then spaces (only spaces) trimmed at both ends.
std::string cleanSearchQuery(std::string_view query);

// The message for a missing query or category, or empty when both are given.
std::string searchInputErrors(std::string_view cleanedQuery, std::string_view categoryText);

} // namespace tarnwell::protocol
