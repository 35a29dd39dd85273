// The answer to a search request: record lines without header, or "no".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/record.h"
#include "protocol/result.h"

namespace tarnwell::protocol {

inline constexpr std::string_view kNoMatchesMarker = "no";

struct SearchAnswer {
    bool noMatches = false;       // the first line was "no"
    std::size_t lineCount = 0;    // lines of the answer (the result count the window shows)
    std::vector<CatalogRow> rows; // every record line before the first bad one
    std::optional<ProtocolError> error;
    std::size_t errorLine = 0; // 0-based

    bool ok() const { return !error; }
};

SearchAnswer parseSearchAnswer(std::string_view bytes, std::string_view catalogTag);

} // namespace tarnwell::protocol
