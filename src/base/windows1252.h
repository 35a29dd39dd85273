// Windows-1252, the code page of every text the catalogue and the patches carry.
#pragma once

#include <string>
#include <string_view>

namespace tarnwell::base {

// Every byte maps to one character; the five bytes Windows-1252 leaves undefined map to the C1
// controls of the same number, as Windows converts them, so the conversion is reversible.
std::string windows1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 byte, and malformed UTF-8, become '?'.
std::string utf8ToWindows1252(std::string_view utf8);

} // namespace tarnwell::base
