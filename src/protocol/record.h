// One record line of a catalogue page or search answer, and the row it becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/result.h"

namespace tarnwell::protocol {

struct TorrentRecord {
    int32_t id = 0;
    std::string serverFileName;
    std::string description;
    double sizeBytes = 0;
    int32_t voteCount = 0;
    int32_t ratingSum = 0;

    friend bool operator==(const TorrentRecord &, const TorrentRecord &) = default;
};

struct CatalogRow {
    TorrentRecord record;
    // As received; a number outside 1..11 keeps its row, which then shows no picture.
    int16_t category = 0;
    std::string hits;
    std::string views;
    // DisplayName is always a prefix of the server file name; only its length is kept.
    std::size_t displayNameLength = 0;

    std::string_view displayName() const
    {
        return std::string_view(record.serverFileName).substr(0, displayNameLength);
    }
};

inline constexpr int kRecordFields = 9;

// A record line without its carriage return: nine fields, each ended by the code-1 character
// (fields after the ninth are ignored). Id, votes and sum are 32-bit integers, the category a
// 16-bit integer, the size a double; integers are an optional sign and decimal digits, the size
// may also carry a fraction and an exponent. Spaces are not accepted around numbers.
Result<CatalogRow> parseRecordLine(std::string_view line, std::string_view catalogTag);

namespace detail {
// ParseRecordLine filling a row in place, for the page parsers' inner loop; after an error the
// row may be half filled and is to be dropped.
std::optional<ProtocolError> parseRecordInto(std::string_view line, std::string_view catalogTag,
                                             CatalogRow &row);
} // namespace detail

} // namespace tarnwell::protocol
