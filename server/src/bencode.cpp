/*
 * Encodes a BValue tree as bencode and decodes bytes back into one, accepting only canonical
 * integers and string lengths. encodeInto recurses over the variant: integers as i…e, strings
 * length-prefixed, lists and dictionaries between l or d and e, with dictionary keys in the order
 * BDict iterates them. Decoder walks the input with a single cursor, pos_: value dispatches on the
 * current byte to integer or string and recurses for list items and dictionary values, with a
 * depth cap. Only the first failure message is kept, with its byte offset, and bdecode also
 * refuses bytes left over after a complete value.
 */
#include "bencode.h"

#include <limits>

namespace tarnwell::server {
namespace {

void encodeInto(std::string &out, const BValue &value)
{
    if (const auto *i = std::get_if<std::int64_t>(&value.v)) {
        out += 'i' + std::to_string(*i) + 'e';
    } else if (const auto *s = std::get_if<std::string>(&value.v)) {
        out += std::to_string(s->size()) + ':' + *s;
    } else if (const auto *l = std::get_if<BList>(&value.v)) {
        out += 'l';
        for (const auto &item : *l)
            encodeInto(out, item);
        out += 'e';
    } else {
        out += 'd';
        for (const auto &[key, item] : std::get<BDict>(value.v)) {
            out += std::to_string(key.size()) + ':' + key;
            encodeInto(out, item);
        }
        out += 'e';
    }
}

// A value at depth 65, such as the item inside the 65th nested list, fails instead of recursing
// further.
constexpr int kMaxDepth = 64;

class Decoder {
  public:
    explicit Decoder(std::string_view in) : in_(in) {}

    std::optional<BValue> value(int depth)
    {
        if (depth > kMaxDepth)
            return fail("nested too deeply");
        // Empty input fails here as "unexpected end at byte 0".
        if (pos_ >= in_.size())
            return fail("unexpected end");
        const char c = in_[pos_];
        if (c == 'i')
            return integer();
        if (c >= '0' && c <= '9') {
            auto s = string();
            if (!s)
                return std::nullopt;
            return BValue{std::move(*s)};
        }
        if (c == 'l') {
            ++pos_;
            BList list;
            // The loop ends at the closing 'e' or at the end of the input; only the first of these
            // is a complete list.
            while (pos_ < in_.size() && in_[pos_] != 'e') {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.push_back(std::move(*item));
            }
            if (pos_ >= in_.size())
                return fail("unterminated list");
            ++pos_;
            return BValue{std::move(list)};
        }
        if (c == 'd') {
            ++pos_;
            BDict dict;
            while (pos_ < in_.size() && in_[pos_] != 'e') {
                // Only strings can be keys, and a string always starts with a digit of its length.
                if (in_[pos_] < '0' || in_[pos_] > '9')
                    return fail("dictionary key is not a string");
                auto key = string();
                if (!key)
                    return std::nullopt;
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                // A repeated key is refused rather than dropped, so no decoded value goes missing
                // when it is encoded again.
                if (!dict.emplace(std::move(*key), std::move(*item)).second)
                    return fail("duplicate dictionary key");
            }
            if (pos_ >= in_.size())
                return fail("unterminated dictionary");
            ++pos_;
            return BValue{std::move(dict)};
        }
        return fail("unexpected byte");
    }

    bool atEnd() const { return pos_ == in_.size(); }
    const std::string &error() const { return error_; }

  private:
    // Returns nullopt so that callers can return the result directly; callers further out pass
    // nullopt up without calling fail again.
    std::nullopt_t fail(const char *why)
    {
        if (error_.empty())
            error_ = std::string(why) + " at byte " + std::to_string(pos_);
        return std::nullopt;
    }

    std::optional<BValue> integer()
    {
        ++pos_;
        const std::size_t start = pos_;
        // The integer runs to the first 'e' after the 'i', and every byte between them is then
        // checked.
        const auto end = in_.find('e', pos_);
        if (end == std::string_view::npos)
            return fail("unterminated integer");
        std::string_view digits = in_.substr(start, end - start);
        const bool negative = !digits.empty() && digits[0] == '-';
        if (negative)
            digits.remove_prefix(1);
        // Refuses "ie", leading zeros such as "i03e", and "i-0e".
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || (negative && digits == "0"))
            return fail("integer not in canonical form");
        std::uint64_t magnitude = 0;
        for (char d : digits) {
            if (d < '0' || d > '9')
                return fail("integer holds a non-digit");
            // Checked before multiplying: magnitude * 10 + 9 must still fit in 64 bits.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
                return fail("integer out of range");
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(d - '0');
        }
        // The limit is 2^63 - 1 for a positive value and 2^63 for a negative one, so
        // "i-9223372036854775808e" is accepted.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
        if (magnitude > limit)
            return fail("integer out of range");
        // The cursor moves past the 'e' only once the integer is known to be good.
        pos_ = end + 1;
        const auto value =
            negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return BValue{value};
    }

    std::optional<std::string> string()
    {
        std::size_t length = 0;
        const std::size_t start = pos_;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            // Once length is larger than the input it can never fit, so this stops before length *
            // 10 can overflow.
            if (length > in_.size())
                return fail("string length out of range");
            length = length * 10 + static_cast<std::size_t>(in_[pos_] - '0');
            ++pos_;
        }
        // "0:" is a valid empty string, but "01:a" is refused.
        if (pos_ - start > 1 && in_[start] == '0')
            return fail("string length not canonical");
        if (pos_ >= in_.size() || in_[pos_] != ':')
            return fail("string length without colon");
        ++pos_;
        // Compares against the bytes that are left, so pos_ + length cannot overflow.
        if (length > in_.size() - pos_)
            return fail("string runs past the end");
        std::string s(in_.substr(pos_, length));
        pos_ += length;
        return s;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace

std::string bencode(const BValue &value)
{
    std::string out;
    encodeInto(out, value);
    return out;
}

BDecodeResult bdecode(std::string_view bytes)
{
    Decoder decoder(bytes);
    auto value = decoder.value(0);
    if (!value)
        return {std::nullopt, decoder.error()};
    // A complete value followed by more bytes, as in "i1ei2e", is refused.
    if (!decoder.atEnd())
        return {std::nullopt, "bytes after the end of the value"};
    return {std::move(value), {}};
}

} // namespace tarnwell::server
