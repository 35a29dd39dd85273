/*
 * Converts text between UTF-8 and Windows-1252, and prepares UTF-8 for search and web output.
 * decodeUtf8 is the one strict decoder: isValidUtf8 uses it to accept or reject, while
 * toCodePoints and utf8ToCp1252 turn each lead byte it refuses into U+FFFD and step one byte on.
 * appendUtf8 encodes code points back to UTF-8. kHigh serves both directions of the code page, so
 * a byte 0x80..0x9F and its code point map onto each other.
 */
#include "text_codec.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwell::server {
namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; unassigned bytes keep their C1 value.
constexpr std::array<char32_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string &out, char32_t cp)
{
    // Example: 0x20AC needs three bytes and comes out as E2 82 AC; the lead byte carries the top
    // bits, and each following byte carries six bits under the 10 marker.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one sequence at pos; returns false on malformed input (pos is then unchanged).
bool decodeUtf8(std::string_view s, std::size_t &pos, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (pos + len > s.size())
        return false;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The min bound rejects overlong forms, such as C0 80, which decodes to 0; surrogates and
    // values past 0x10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += len;
    return true;
}

std::vector<char32_t> toCodePoints(std::string_view utf8)
{
    std::vector<char32_t> cps;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!decodeUtf8(utf8, pos, cp)) {
            // Only the lead byte is skipped, so the next byte is tried as the start of a fresh
            // sequence.
            cp = 0xFFFD;
            ++pos;
        }
        cps.push_back(cp);
    }
    return cps;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < text.size())
        if (!decodeUtf8(text, pos, cp))
            return false;
    return true;
}

std::string utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // Decoded in place, not through toCodePoints: every record field of every answer comes here.
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        if (!decodeUtf8(utf8, pos, cp)) {
            cp = 0xFFFD;
            ++pos;
        }
        // ASCII and 0xA0..0xFF have the same number as code point and as byte; only 0x80..0x9F and
        // higher code points need the table.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char mapped = '?';
        // This is a linear search of the 32 entries. U+FFFD from malformed input and code point
        // 0x80 are not in the table, so they stay '?'.
        for (std::size_t i = 0; i < kHigh.size(); ++i)
            if (kHigh[i] == cp)
                mapped = static_cast<char>(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
    }
    return out;
}

std::string requestTextToUtf8(std::string_view bytes)
{
    // Plain ASCII is valid UTF-8 and passes unchanged, which gives the same bytes either way.
    return isValidUtf8(bytes) ? std::string(bytes) : cp1252ToUtf8(bytes);
}

std::string foldCase(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char32_t cp : toCodePoints(utf8)) {
        // 0xC0..0xDE move down by 32 (0xC0 becomes 0xE0), skipping 0xD7, which is not a letter.
        // The three capitals from the 0x80..0x9F range sit one below their lower case, and 0x178
        // pairs with 0xFF.
        if (cp >= 'A' && cp <= 'Z')
            cp += 32;
        else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
            cp += 32;
        else if (cp == 0x160 || cp == 0x152 || cp == 0x17D)
            cp += 1;
        else if (cp == 0x178)
            cp = 0xFF;
        appendUtf8(out, cp);
    }
    return out;
}

std::string truncateUtf8(std::string_view utf8, std::size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return std::string(utf8);
    std::size_t cut = maxBytes;
    // Steps back over continuation bytes so the cut lands on the start of a sequence. Example: "é"
    // (C3 A9) with maxBytes 1 finds A9 at index 1, backs up to 0 and returns "".
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(utf8.substr(0, cut));
}

std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string urlEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            // Example: a space, byte 0x20, becomes "%20"; non-ASCII UTF-8 bytes are encoded one
            // byte at a time.
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

} // namespace tarnwell::server
