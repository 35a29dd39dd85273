/*
 * Turns one record line into a CatalogRow. cutFields splits it at kFieldEnd into nine views,
 * displayName checks the file name against the catalogue tag, readInt and readDouble convert the
 * numeric fields, and the text fields are copied in only when all of these pass. parseRecordInto
 * fills a caller's row for the page parsers' loop, and parseRecordLine wraps it with a fresh row.
 */
#include "protocol/record.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "protocol/formatting.h"
#include "protocol/text.h"

namespace tarnwell::protocol {

namespace {

// Indexed by field number, so the order must follow the wire order of the nine fields.
constexpr std::array<const char *, kRecordFields> kFieldNames = {
    "id", "file name", "description", "category", "size", "votes", "rating sum", "hits", "views",
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

ProtocolError numberError(ErrorKind kind, int field, std::string_view text)
{
    std::string message = "field " + std::to_string(field) + " (" + kFieldNames[field] + ") \"";
    message.append(text);
    message.append(kind == ErrorKind::NotANumber ? "\" is not a number" : "\" is out of range");
    return {kind, std::move(message)};
}

// Empty text or a lone sign is NotANumber. A value that fits int64 but not Int, such as 40000 for
// the 16-bit category, is NumberOutOfRange, and "-0" gives 0.
template <typename Int> bool readInt(std::string_view text, int field, Int &out, ProtocolError &error)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    if (i == text.size()) {
        error = numberError(ErrorKind::NotANumber, field, text);
        return false;
    }
    // Saturates far above any 32-bit value, so long inputs cannot wrap around.
    constexpr uint64_t kSaturated = uint64_t{1} << 40;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) {
            error = numberError(ErrorKind::NotANumber, field, text);
            return false;
        }
        // Past the bound, digits are still checked but no longer added, so a huge number stays far
        // outside Int and reports out of range instead of wrapping.
        if (magnitude < kSaturated)
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
        error = numberError(ErrorKind::NumberOutOfRange, field, text);
        return false;
    }
    out = static_cast<Int>(value);
    return true;
}

// Sizes are nearly always whole numbers; up to 15 digits they convert exactly without from_chars.
bool readPlainDigits(std::string_view text, double &out)
{
    // Fifteen digits stay below 2^53, so the uint64 value converts to double exactly; a sign,
    // fraction or exponent goes on to the full path in readDouble.
    if (text.empty() || text.size() > 15)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    out = static_cast<double>(value);
    return true;
}

// [+-] digits [. digits] | [+-] . digits, then an optional exponent: no "inf", "nan" or hex.
bool looksDecimal(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t mantissaDigits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++mantissaDigits;
    }
    // A mantissa needs at least one digit, so ".", "+" and "e5" are rejected; an exponent marker
    // with no digits, as in "1e", is rejected below.
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == s.size();
}

bool readDouble(std::string_view text, int field, double &out, ProtocolError &error)
{
    if (readPlainDigits(text, out))
        return true;
    if (!looksDecimal(text)) {
        error = numberError(ErrorKind::NotANumber, field, text);
        return false;
    }
    std::string_view s = text;
    // from_chars does not accept a leading plus sign, so it is dropped first; looksDecimal has
    // already made sure the text is not empty.
    if (s.front() == '+')
        s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // A value too large for a double, such as 1e400, is out of range; text that from_chars leaves
    // unconsumed is not a number.
    if (ec == std::errc::result_out_of_range) {
        error = numberError(ErrorKind::NumberOutOfRange, field, text);
        return false;
    }
    if (ec != std::errc() || end != s.data() + s.size()) {
        error = numberError(ErrorKind::NotANumber, field, text);
        return false;
    }
    return true;
}

// Cuts up to kRecordFields terminated fields; returns how many it found. Fields are short, so
// eight bytes are tested at a time instead of calling memchr once per field.
int cutFields(std::string_view line, std::array<std::string_view, kRecordFields> &f)
{
    const char *const begin = line.data();
    const char *const end = begin + line.size();
    const char *fieldStart = begin;
    int count = 0;
    // Stores the field that ends at sep and moves past the separator. It returns true once nine
    // fields are found, so scanning stops and later fields are ignored.
    const auto found = [&](const char *sep) {
        f[static_cast<std::size_t>(count++)] =
            std::string_view(fieldStart, static_cast<std::size_t>(sep - fieldStart));
        fieldStart = sep + 1;
        return count == kRecordFields;
    };
    const char *p = begin;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101u;
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
        for (; end - p >= 8; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // Each byte of x is zero exactly where the word's byte equals kFieldEnd, which the
            // multiplication copies into all eight bytes.
            const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(kFieldEnd));
            // High bit of each byte of x that is zero, exactly (no borrow between bytes).
            uint64_t hits = ~(((x & kLow7) + kLow7) | x | kLow7);
            // Little-endian loading puts the line's first byte in the lowest bits, so countr_zero
            // / 8 yields the separators in line order; hits &= hits - 1 clears the one just
            // handled.
            while (hits) {
                if (found(p + std::countr_zero(hits) / 8))
                    return count;
                hits &= hits - 1;
            }
        }
    }
    // Scans the bytes left over that do not fill a word, or the whole line on other byte orders;
    // text after the last separator never becomes a field.
    for (; p < end; ++p)
        if (*p == kFieldEnd && found(p))
            return count;
    return count;
}

} // namespace

std::optional<ProtocolError> detail::parseRecordInto(std::string_view line, std::string_view catalogTag,
                                                     CatalogRow &row)
{
    std::array<std::string_view, kRecordFields> f;
    const int fields = cutFields(line, f);
    if (fields < kRecordFields)
        return ProtocolError{ErrorKind::MissingFields, "record has " + std::to_string(fields) +
                                                           " terminated fields, needs " +
                                                           std::to_string(kRecordFields)};

    // Same order of checks as the row is built: name, category, size, rating, id.
    const auto name = displayName(f[1], catalogTag);
    if (!name)
        return ProtocolError{name.error().kind, "field 1 (file name): " + name.error().message};

    ProtocolError error{};
    // The || chain stops at the first failing conversion and leaves its message in error; fields
    // converted before it have already been written into row.
    if (!readInt(f[3], 3, row.category, error) || !readDouble(f[4], 4, row.record.sizeBytes, error) ||
        !readInt(f[5], 5, row.record.voteCount, error) || !readInt(f[6], 6, row.record.ratingSum, error) ||
        !readInt(f[0], 0, row.record.id, error))
        return error;

    // The text fields are copied only after every check has passed.
    row.record.serverFileName.assign(f[1]);
    row.record.description.assign(f[2]);
    row.hits.assign(f[7]);
    row.views.assign(f[8]);
    // The name is a prefix of f[1], so its length is enough to rebuild it from the copied
    // serverFileName.
    row.displayNameLength = name.value().size();
    return std::nullopt;
}

Result<CatalogRow> parseRecordLine(std::string_view line, std::string_view catalogTag)
{
    CatalogRow row;
    if (auto error = detail::parseRecordInto(line, catalogTag, row))
        return std::move(*error);
    return row;
}

} // namespace tarnwell::protocol
