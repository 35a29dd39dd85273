/*
 * Parses one catalogue record line into a CatalogRow. The line is cut at field terminators into
 * exactly kRecordFields views, the file name is checked through DisplayName, and the numeric
 * fields are converted with strict checks whose errors name the field by number and name. Integers
 * are read as 64-bit values and then checked against the target type's range. Decimals must match
 * a plain decimal pattern before from_chars reads them. The first failing check's ProtocolError is
 * returned instead of a partial row.
 */
#include "catalog/protocol/record.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "catalog/protocol/formatting.h"
#include "catalog/protocol/text.h"

namespace tarnwell::protocol {

namespace {

// Indexed by field number for error messages; the order matches the positions ParseRecordLine
// reads: 0 id, 1 name, 3 category, 4 size, 5 votes, 6 rating sum.
constexpr std::array<const char *, kRecordFields> kFieldNames = {
    "id", "file name", "description", "category", "size", "votes", "rating sum", "hits", "views",
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

ProtocolError NumberError(ErrorKind kind, int field, std::string_view text)
{
    // Example: field 5 with text "x" gives: field 5 (votes) "x" is not a number.
    std::string message = "field " + std::to_string(field) + " (" + kFieldNames[field] + ") \"";
    message.append(text);
    message.append(kind == ErrorKind::NotANumber ? "\" is not a number" : "\" is out of range");
    return {kind, std::move(message)};
}

// from_chars takes no '+', so it is dropped here when a digit follows.
std::string_view DropPlus(std::string_view text)
{
    // A lone "+" or "+-3" keeps its plus, so from_chars rejects it and the field is reported as
    // not a number.
    if (text.size() > 1 && text[0] == '+' && IsDigit(text[1]))
        text.remove_prefix(1);
    return text;
}

template <typename Int>
bool ReadInt(std::string_view text, int field, Int &out, ProtocolError &error)
{
    const std::string_view digits = DropPlus(text);
    // Every width is read as int64_t first, so a value that fits 64 bits but not Int can be told
    // apart from text that is not a number at all.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text such as "12a" leaves end short of the input and gives NotANumber. A 64-bit
    // overflow still consumes all the digits, so it falls through to the range branch.
    if (digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        error = NumberError(ErrorKind::NotANumber, field, text);
        return false;
    }
    // For a 32-bit Int, "3000000000" parses into value but exceeds the type's maximum, so it is
    // NumberOutOfRange.
    if (ec == std::errc::result_out_of_range || value < std::numeric_limits<Int>::min() ||
        value > std::numeric_limits<Int>::max()) {
        error = NumberError(ErrorKind::NumberOutOfRange, field, text);
        return false;
    }
    out = static_cast<Int>(value);
    return true;
}

// [+-] digits [. digits] | [+-] . digits, then an optional exponent: no "inf", "nan" or hex.
bool LooksDecimal(std::string_view s)
{
    // Examples: ".5", "5.", "-1e3" pass; ".", "1e", "inf" and "0x1A" fail, the last because 'x'
    // stops the scan before the end.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t mantissaDigits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++mantissaDigits;
    }
    // At least one digit on either side of the point is required, so "." or "-" alone is rejected.
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == s.size();
}

bool ReadDouble(std::string_view text, int field, double &out, ProtocolError &error)
{
    if (!LooksDecimal(text)) {
        error = NumberError(ErrorKind::NotANumber, field, text);
        return false;
    }
    std::string_view s = text;
    // Only '+' is stripped, since from_chars takes a leading '-' but not '+'. LooksDecimal has
    // already required a digit, so s is not empty here.
    if (s.front() == '+')
        s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // A value too large for a double, such as "1e400", is NumberOutOfRange; any other failure is
    // NotANumber.
    if (ec == std::errc::result_out_of_range) {
        error = NumberError(ErrorKind::NumberOutOfRange, field, text);
        return false;
    }
    if (ec != std::errc() || end != s.data() + s.size()) {
        error = NumberError(ErrorKind::NotANumber, field, text);
        return false;
    }
    return true;
}

}  // namespace

Result<CatalogRow> ParseRecordLine(std::string_view line, std::string_view catalogTag)
{
    // Each field must be ended by kFieldEnd. Text after the last needed terminator is ignored, and
    // a line with too few terminators reports how many it had.
    std::array<std::string_view, kRecordFields> f;
    const char *p = line.data();
    const char *const end = p + line.size();
    for (int i = 0; i < kRecordFields; ++i) {
        const auto *hit = static_cast<const char *>(
            p < end ? std::memchr(p, kFieldEnd, static_cast<std::size_t>(end - p)) : nullptr);
        if (!hit)
            return ProtocolError{ErrorKind::MissingFields, "record has " + std::to_string(i) +
                                                               " terminated fields, needs " +
                                                               std::to_string(kRecordFields)};
        f[i] = std::string_view(p, static_cast<std::size_t>(hit - p));
        p = hit + 1;
    }

    // Same order of checks as the row is built: name, category, size, rating, id.
    const auto name = DisplayName(f[1], catalogTag);
    if (!name)
        return ProtocolError{name.error().Kind, "field 1 (file name): " + name.error().Message};

    CatalogRow row;
    ProtocolError error{};
    // The || chain stops at the first failure and leaves that field's error in error. Fields are
    // written into row as they convert, but the row is discarded on any failure.
    if (!ReadInt(f[3], 3, row.Category, error) || !ReadDouble(f[4], 4, row.Record.SizeBytes, error) ||
        !ReadInt(f[5], 5, row.Record.VoteCount, error) || !ReadInt(f[6], 6, row.Record.RatingSum, error) ||
        !ReadInt(f[0], 0, row.Record.Id, error))
        return error;

    row.Record.ServerFileName.assign(f[1]);
    row.Record.Description.assign(f[2]);
    row.Hits.assign(f[7]);
    row.Views.assign(f[8]);
    // Only the display name's length is kept; ServerFileName holds the whole text of field 1.
    row.DisplayNameLength = name.value().size();
    return row;
}

}  // namespace tarnwell::protocol
