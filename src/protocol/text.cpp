/*
 * Builds a Windows-1252 lower-case table at compile time, and from it a table of bytes that have a
 * case partner. splitOn cuts text with memchr. equalsNoCase and findNoCase compare through the
 * lower-case table, and replaceAll calls findNoCase again from the end of each match.
 */
#include "protocol/text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tarnwell::protocol {

namespace {

constexpr std::array<unsigned char, 256> makeLowerTable()
{
    // Starts as the identity, so every byte that is not a listed letter lowers to itself.
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 0x20);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            t[c] = static_cast<unsigned char>(c + 0x20);
    t[0x8A] = 0x9A; // Š
    t[0x8C] = 0x9C; // Œ
    t[0x8E] = 0x9E; // Ž
    t[0x9F] = 0xFF; // Ÿ
    return t;
}

constexpr auto kLower = makeLowerTable();

// Bytes that some other byte equals when case is ignored; the rest can be searched with memchr.
constexpr std::array<bool, 256> makeCasedTable()
{
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i)
        if (kLower[i] != i) {
            t[i] = true;
            // Both the byte and its lower form are marked, so an unmarked byte equals only itself
            // when case is ignored.
            t[kLower[i]] = true;
        }
    return t;
}

constexpr auto kCased = makeCasedTable();

inline unsigned char lower(char c)
{
    return kLower[static_cast<unsigned char>(c)];
}

} // namespace

std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    // Consecutive separators give empty pieces, and the loop ends at the first memchr miss, which
    // drops the unterminated rest.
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

std::vector<std::string_view> splitLines(std::string_view text)
{
    return splitOn(text, std::string_view(&kLineEnd, 1));
}

char toLower1252(char c)
{
    return static_cast<char>(lower(c));
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t from)
{
    // The length test subtracts only after from is known to lie within haystack, so the size_t
    // arithmetic cannot wrap; an empty needle then matches at from, even when from equals the
    // size.
    if (from > haystack.size() || needle.size() > haystack.size() - from)
        return std::string_view::npos;
    if (needle.empty())
        return from;
    const unsigned char first = lower(needle.front());
    const bool exactFirst = !kCased[static_cast<unsigned char>(needle.front())];
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (exactFirst) {
            // The search is limited to the last start that still leaves room for the whole needle.
            // On a hit, i jumps there and the comparison starts at the second byte, since the
            // first is known to be equal.
            const void *hit = std::memchr(haystack.data() + i, needle.front(), last - i + 1);
            if (!hit)
                break;
            i = static_cast<std::size_t>(static_cast<const char *>(hit) - haystack.data());
        } else if (lower(haystack[i]) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < needle.size() && lower(haystack[i + k]) == lower(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

std::string replaceAll(std::string_view find, std::string_view replacement, std::string_view text)
{
    if (find.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = findNoCase(text, find, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        // Searching resumes after the match, so matches never overlap and the inserted replacement
        // is never searched; for example, "a" replaced by "b" in "AaX" gives "bbX".
        pos = hit + find.size();
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace tarnwell::protocol
