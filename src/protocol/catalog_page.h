// The answer to a catalogue page request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/record.h"
#include "protocol/result.h"

namespace tarnwell::protocol {

// A longer answer is not parsed at all; it takes the path of a failed request.
inline constexpr std::size_t kMaxAnswerBytes = 64u * 1024 * 1024;

inline constexpr std::string_view kEmptyMarker = "empty";
inline constexpr std::string_view kEndMarker = "end";

// What a page said, as far as it could be read. Header lines are kept exactly as received and
// only when present, so a failed page still updates what its lines reached; rows hold every
// record line before the first bad one.
struct CatalogPage {
    std::optional<std::string> users;    // line 0
    std::optional<std::string> torrents; // line 1: a total, or "empty"
    std::optional<std::string> next;     // line 2: start of the next page, or "end"
    std::optional<std::string> prev;     // line 3: start of the previous page, or "end"
    std::vector<CatalogRow> rows;
    std::optional<ProtocolError> error;
    std::size_t errorLine = 0; // 0-based index of the answer's line that failed

    bool ok() const { return !error; }
    // The catalogue has nothing to show; lines after line 1 are not read.
    bool isEmptyCatalog() const { return torrents && *torrents == kEmptyMarker; }
    bool hasNextPage() const { return next && *next != kEndMarker; }
    bool hasPrevPage() const { return prev && *prev != kEndMarker; }
};

CatalogPage parseCatalogPage(std::string_view bytes, std::string_view catalogTag);

} // namespace tarnwell::protocol
