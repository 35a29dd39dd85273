/*
 * Byte-level text helpers for the catalogue protocol. They split text on one-byte separators,
 * compare and search without regard to case under a Windows-1252 lowercase table, replace every
 * match on top of that search, and convert between Windows-1252 and UTF-8. kLower maps each byte
 * to its lowercase form, and kCased marks every byte that belongs to a case pair, which lets the
 * search use memchr for the others. Conversion uses one 32-entry table for bytes 0x80..0x9F in
 * both directions, and anything that cannot be encoded becomes '?'.
 */
#include "catalog/protocol/text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tarnwell::protocol {

namespace {

constexpr std::array<unsigned char, 256> MakeLowerTable()
{
    // The table starts as the identity, so every byte not changed below lowercases to itself.
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 0x20);
    // Bytes 0xC0..0xDE shift by 0x20 like ASCII letters, except 0xD7, which keeps its own value.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            t[c] = static_cast<unsigned char>(c + 0x20);
    t[0x8A] = 0x9A; // Š
    t[0x8C] = 0x9C; // Œ
    t[0x8E] = 0x9E; // Ž
    t[0x9F] = 0xFF; // Ÿ
    return t;
}

constexpr auto kLower = MakeLowerTable();

// Bytes that some other byte equals when case is ignored; the rest can be searched with memchr.
constexpr std::array<bool, 256> MakeCasedTable()
{
    // Both sides of each pair are marked: 'A' and 'a' are both true, because a search for 'a' must
    // also stop at 'A'.
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i)
        if (kLower[i] != i) {
            t[i] = true;
            t[kLower[i]] = true;
        }
    return t;
}

constexpr auto kCased = MakeCasedTable();

inline unsigned char Lower(char c)
{
    return kLower[static_cast<unsigned char>(c)];
}

// Code points of bytes 0x80..0x9F; the undefined five keep their C1 value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string &out, char32_t cp)
{
    // Three bytes at most are enough, since every code point passed here comes from a byte or from
    // kHighControls, all below 0x10000. Example: 0xE9 becomes 0xC3 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char ByteFor(char32_t cp)
{
    // ASCII and 0xA0..0xFF map to the byte of the same value. Anything else is searched for
    // linearly in kHighControls, and an unmatched code point becomes '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0 when malformed.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // s.size() - i counts the bytes left, so a sequence cut off at the end of the text is
    // malformed.
    if (s.size() - i < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms (below min), values past 0x10FFFF and surrogate halves are rejected. Example:
    // C0 80 decodes to 0, which is below min 0x80, so the function returns 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::vector<std::string_view> SplitOn(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    // Empty text, or a separator that is not exactly one byte, gives no pieces. Text after the
    // last separator is dropped: "a;b" split on ";" yields only "a".
    if (text.empty() || separator.size() != 1)
        return pieces;
    const char sep = separator.front();
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const auto *hit = static_cast<const char *>(std::memchr(p, sep, static_cast<std::size_t>(end - p)));
        if (!hit)
            break;
        pieces.emplace_back(p, static_cast<std::size_t>(hit - p));
        p = hit + 1;
    }
    return pieces;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    // Each line must be ended by kLineEnd; an unterminated last line is not returned.
    return SplitOn(text, std::string_view(&kLineEnd, 1));
}

char ToLower1252(char c)
{
    return static_cast<char>(Lower(c));
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from)
{
    // The size check subtracts only after from has been tested against the size, so from +
    // needle.size() can never overflow. An empty needle matches at from, even when from equals the
    // size.
    if (from > haystack.size() || needle.size() > haystack.size() - from)
        return std::string_view::npos;
    if (needle.empty())
        return from;
    const unsigned char first = Lower(needle.front());
    // When the first needle byte has no case partner, memchr jumps straight to its next exact
    // occurrence; otherwise each position is compared through Lower.
    const bool exactFirst = !kCased[static_cast<unsigned char>(needle.front())];
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (exactFirst) {
            // The memchr range ends at last, the final start position where the whole needle still
            // fits. When the rest does not match, the loop's ++i resumes one byte past the hit.
            const void *hit = std::memchr(haystack.data() + i, needle.front(), last - i + 1);
            if (!hit)
                break;
            i = static_cast<std::size_t>(static_cast<const char *>(hit) - haystack.data());
        } else if (Lower(haystack[i]) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < needle.size() && Lower(haystack[i + k]) == Lower(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

std::string ReplaceAll(std::string_view find, std::string_view replacement, std::string_view text)
{
    // An empty find returns the text unchanged; FindNoCase would otherwise match at pos every time
    // and pos would never advance.
    if (find.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        // Matches ignore case and do not overlap: replacing "aa" in "aaa" gives one replacement
        // followed by the final "a".
        const std::size_t hit = FindNoCase(text, find, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + find.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    // The reserve allows an eighth more for multi-byte output; push_back grows the string past
    // that when needed.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else if (b < 0xA0)
            AppendUtf8(out, kHighControls[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string Utf8ToWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            out.push_back('?');
            ++i;
            continue;
        }
        // A well-formed code point above 0xFF that kHighControls does not hold becomes '?' through
        // ByteFor.
        out.push_back(ByteFor(cp));
        i += len;
    }
    return out;
}

} // namespace tarnwell::protocol
