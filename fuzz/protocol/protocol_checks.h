// Invariant checks shared by the protocol fuzz targets.
#pragma once

#include <string_view>

#include "../fuzz_check.h"
#include "protocol/formatting.h"
#include "protocol/record.h"
#include "protocol/text.h"

namespace tarnwell::protocol::fuzz {

// Rows cut from an answer hold neither separator; a record line handed in alone may hold a
// carriage return in its fields, as nothing split it at one.
inline bool hasNoSeparator(std::string_view s, bool fromAnswer)
{
    return (!fromAnswer || s.find(kLineEnd) == std::string_view::npos) &&
           s.find(kFieldEnd) == std::string_view::npos;
}

inline bool sameRow(const CatalogRow &a, const CatalogRow &b)
{
    // Compares the size bit for bit so that -0 and 0 differ as they would on screen.
    return a.record.id == b.record.id && a.record.serverFileName == b.record.serverFileName &&
           a.record.description == b.record.description &&
           std::string_view(reinterpret_cast<const char *>(&a.record.sizeBytes), sizeof(double)) ==
               std::string_view(reinterpret_cast<const char *>(&b.record.sizeBytes), sizeof(double)) &&
           a.record.voteCount == b.record.voteCount && a.record.ratingSum == b.record.ratingSum &&
           a.category == b.category && a.hits == b.hits && a.views == b.views &&
           a.displayNameLength == b.displayNameLength;
}

// What every row must satisfy, and the texts a window would make of it.
inline void checkRow(const CatalogRow &row, bool fromAnswer)
{
    FUZZ_CHECK(row.displayNameLength <= row.record.serverFileName.size());
    FUZZ_CHECK(hasNoSeparator(row.record.serverFileName, fromAnswer) &&
               hasNoSeparator(row.record.description, fromAnswer) && hasNoSeparator(row.hits, fromAnswer) &&
               hasNoSeparator(row.views, fromAnswer));
    const auto rating = formatRating(row.record.voteCount, row.record.ratingSum);
    FUZZ_CHECK(rating.size() <= static_cast<std::size_t>(kMaxRatingMarks));
    const auto size = formatSize(row.record.sizeBytes, ',');
    FUZZ_CHECK(size.find('.') == std::string::npos);
    FUZZ_CHECK(size.ends_with(" KiB") || size.ends_with(" MB") || size.ends_with(" GB") ||
               size.ends_with(" TB"));
}

} // namespace tarnwell::protocol::fuzz
