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
    bool NoMatches = false;       // the first line was "no"
    std::size_t LineCount = 0;    // lines of the answer (the result count the window shows)
    std::vector<CatalogRow> Rows; // every record line before the first bad one
    std::optional<ProtocolError> Error;
    std::size_t ErrorLine = 0; // 0-based

    bool ok() const { return !Error; }
};

SearchAnswer ParseSearchAnswer(std::string_view bytes, std::string_view catalogTag);

} // namespace tarnwell::protocol
