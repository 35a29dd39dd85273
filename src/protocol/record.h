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
    int32_t Id = 0;
    std::string ServerFileName;
    std::string Description;
    double SizeBytes = 0;
    int32_t VoteCount = 0;
    int32_t RatingSum = 0;

    friend bool operator==(const TorrentRecord &, const TorrentRecord &) = default;
};

struct CatalogRow {
    TorrentRecord Record;
    // As received; a number outside 1..11 keeps its row, which then shows no picture.
    int16_t Category = 0;
    std::string Hits;
    std::string Views;
    // DisplayName is always a prefix of the server file name; only its length is kept.
    std::size_t DisplayNameLength = 0;

    std::string_view DisplayName() const
    {
        return std::string_view(Record.ServerFileName).substr(0, DisplayNameLength);
    }
};

inline constexpr int kRecordFields = 9;

// A record line without its carriage return: nine fields, each ended by the code-1 character
// (fields after the ninth are ignored). Id, votes and sum are 32-bit integers, the category a
// 16-bit integer, the size a double; integers are an optional sign and decimal digits, the size
// may also carry a fraction and an exponent. Spaces are not accepted around numbers.
Result<CatalogRow> ParseRecordLine(std::string_view line, std::string_view catalogTag);

namespace detail {
// ParseRecordLine filling a row in place, for the page parsers' inner loop; after an error the
// row may be half filled and is to be dropped.
std::optional<ProtocolError> ParseRecordInto(std::string_view line, std::string_view catalogTag,
                                             CatalogRow &row);
} // namespace detail

} // namespace tarnwell::protocol
