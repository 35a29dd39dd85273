/*
 * Reads a patch's header from a byte buffer: a length-prefixed version text and then, unless only
 * the version is wanted, a count byte and that many entries of three length-prefixed texts
 * (folder, file name, size). ByteCursor does every bounds check, countedString turns a short read
 * into a Truncated error naming the field, and parseSizeText turns the size text into a 32-bit
 * number. contentOffset records where the cursor stopped, so the caller knows where the rest of
 * the patch begins.
 */
#include "patch/patch_reader.h"

#include <limits>

namespace tarnwell::patch {

bool ByteCursor::readByte(unsigned char &out)
{
    if (remaining() < 1)
        return false;
    out = bytes_[pos_++];
    return true;
}

bool ByteCursor::readBytes(std::size_t count, std::string &out)
{
    if (remaining() < count)
        return false;
    // The position moves only after a full read, so a failed read leaves the cursor where it was
    // and copies nothing.
    out.assign(reinterpret_cast<const char *>(bytes_.data() + pos_), count);
    pos_ += count;
    return true;
}

Expected<std::string> countedString(ByteCursor &cursor, std::string_view what)
{
    // The length is a single byte, so a counted text holds at most 255 bytes; a length of 0 gives
    // an empty text and reads nothing more.
    unsigned char length = 0;
    if (!cursor.readByte(length))
        return PatchError{PatchErrorKind::Truncated,
                          "the patch ends before the length of the " + std::string(what)};
    std::string text;
    if (!cursor.readBytes(length, text))
        return PatchError{PatchErrorKind::Truncated, "the patch ends inside the " + std::string(what)};
    return text;
}

std::string folderFromText(std::string_view folderText)
{
    // Example: "C:\Game\maps" gives "maps"; "maps", with no backslash, gives "" (the installation
    // folder); "x\" gives "" too.
    const auto cut = folderText.rfind('\\');
    if (cut == std::string_view::npos)
        return {};
    return std::string(folderText.substr(cut + 1));
}

Expected<std::int32_t> parseSizeText(std::string_view text)
{
    const auto bad = [&](const char *why) {
        return PatchError{PatchErrorKind::BadSize, "size text \"" + windows1252ToUtf8(text) + "\" " + why};
    };
    // Only spaces are trimmed; a tab or any other blank reaches the digit check and makes the text
    // "not a number".
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    bool negative = false;
    // At most one sign is taken: in "+-5" the '-' then fails the digit check.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return bad("is not a number");
    // Accumulate as a negative number so that -2147483648 fits without overflow.
    std::int64_t value = 0;
    // Example: "2147483648" reaches -2147483648, passes the min check, is negated to 2147483648
    // and is out of range, while "-2147483648" returns the minimum; leading zeros pass, so "007"
    // gives 7.
    for (char c : s) {
        if (c < '0' || c > '9')
            return bad("is not a number");
        value = value * 10 - (c - '0');
        if (value < std::numeric_limits<std::int32_t>::min())
            return bad("is out of range");
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max())
            return bad("is out of range");
    }
    return static_cast<std::int32_t>(value);
}

Expected<PatchHeader> readPatchHeader(std::span<const unsigned char> bytes, HeaderScope scope)
{
    ByteCursor cursor(bytes);
    PatchHeader header;
    auto version = countedString(cursor, "version");
    if (!version)
        return version.error();
    header.version = std::move(*version);
    // Set here so that a VersionOnly read reports the offset of the count byte.
    header.contentOffset = cursor.position();
    if (scope == HeaderScope::VersionOnly)
        return header;

    unsigned char count = 0;
    if (!cursor.readByte(count))
        return PatchError{PatchErrorKind::Truncated, "the patch ends before the entry count"};
    // The count is one byte, so there are at most 255 entries; a count of 0 leaves the list empty
    // and the content starts right after the count byte.
    header.entries.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        auto folder = countedString(cursor, "folder text of entry " + n);
        if (!folder)
            return folder.error();
        auto name = countedString(cursor, "file name of entry " + n);
        if (!name)
            return name.error();
        auto sizeText = countedString(cursor, "size text of entry " + n);
        if (!sizeText)
            return sizeText.error();
        auto size = parseSizeText(*sizeText);
        // The BadSize kind is kept; only the entry number is put in front of the message.
        if (!size)
            return PatchError{size.error().kind, "entry " + n + ": " + size.error().message};
        header.entries.push_back(PatchEntry{folderFromText(*folder), std::move(*name), *size});
    }
    header.contentOffset = cursor.position();
    return header;
}

} // namespace tarnwell::patch
