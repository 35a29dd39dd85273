// Splitting, case-insensitive search and replace, and code page conversion of wire text.
// Wire text is Windows-1252 bytes held in std::string / std::string_view.
#pragma once

#include "base/windows1252.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::protocol {

inline constexpr char kLineEnd = '\r';
inline constexpr char kFieldEnd = '\x01';

// Pieces of text, each ended by the one-character separator. Text after the last separator is
// not a piece; an empty text, or a separator that is not exactly one character, gives nothing.
// A line feed after a carriage return is an ordinary character of the next piece.
// The views point into text.
std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator);
std::vector<std::string_view> splitLines(std::string_view text);

// Windows-1252 letter case: the ASCII pairs, À..Þ / à..þ (not × ÷), Š/š, Œ/œ, Ž/ž, Ÿ/ÿ.
char toLower1252(char c);
bool equalsNoCase(std::string_view a, std::string_view b);
// Position of the first case-insensitive occurrence of needle at or after from, or npos.
std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// Every case-insensitive occurrence of find replaced by replacement, left to right; the
// replacement is not searched again, so a replacement holding find cannot loop. An empty
// find returns the text unchanged.
std::string replaceAll(std::string_view find, std::string_view replacement, std::string_view text);

// Wire text and UTF-8 convert through the one codec both pure layers share.
using base::utf8ToWindows1252;
using base::windows1252ToUtf8;

} // namespace tarnwell::protocol
