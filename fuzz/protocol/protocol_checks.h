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
inline bool HasNoSeparator(std::string_view s, bool fromAnswer)
{
    return (!fromAnswer || s.find(kLineEnd) == std::string_view::npos) &&
           s.find(kFieldEnd) == std::string_view::npos;
}

inline bool SameRow(const CatalogRow &a, const CatalogRow &b)
{
    // Compares the size bit for bit so that -0 and 0 differ as they would on screen.
    return a.Record.Id == b.Record.Id && a.Record.ServerFileName == b.Record.ServerFileName &&
           a.Record.Description == b.Record.Description &&
           std::string_view(reinterpret_cast<const char *>(&a.Record.SizeBytes), sizeof(double)) ==
               std::string_view(reinterpret_cast<const char *>(&b.Record.SizeBytes), sizeof(double)) &&
           a.Record.VoteCount == b.Record.VoteCount && a.Record.RatingSum == b.Record.RatingSum &&
           a.Category == b.Category && a.Hits == b.Hits && a.Views == b.Views &&
           a.DisplayNameLength == b.DisplayNameLength;
}

// What every row must satisfy, and the texts a window would make of it.
inline void CheckRow(const CatalogRow &row, bool fromAnswer)
{
    FUZZ_CHECK(row.DisplayNameLength <= row.Record.ServerFileName.size());
    FUZZ_CHECK(HasNoSeparator(row.Record.ServerFileName, fromAnswer) &&
               HasNoSeparator(row.Record.Description, fromAnswer) && HasNoSeparator(row.Hits, fromAnswer) &&
               HasNoSeparator(row.Views, fromAnswer));
    const auto rating = FormatRating(row.Record.VoteCount, row.Record.RatingSum);
    FUZZ_CHECK(rating.size() <= static_cast<std::size_t>(kMaxRatingMarks));
    const auto size = FormatSize(row.Record.SizeBytes, ',');
    FUZZ_CHECK(size.find('.') == std::string::npos);
    FUZZ_CHECK(size.ends_with(" KiB") || size.ends_with(" MB") || size.ends_with(" GB") ||
               size.ends_with(" TB"));
}

} // namespace tarnwell::protocol::fuzz
