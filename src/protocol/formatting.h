// Texts of a catalogue row (size, rating, shown name) and the category table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/result.h"

namespace tarnwell::protocol {

struct Category {
    int16_t number;
    std::string_view name;     // as in the search category box
    std::string_view imageKey; // picture of the list's small icon
};

inline constexpr std::array<Category, 11> kCategories = {{
    {1, "Movies", "movie"},
    {2, "Music", "music"},
    {3, "TV", "tv"},
    {4, "Games", "game"},
    {5, "Software", "software"},
    {6, "Other", "other"},
    {7, "Images", "images"},
    {8, "Anime", "anime"},
    {9, "Comics", "comics"},
    {10, "Book", "book"},
    {11, "Adult", "adult"},
}};

// Items of the search category box, in their order; "All" searches every category.
inline constexpr std::array<std::string_view, 12> kSearchCategoryItems = {
    "All",   "Movies", "Music", "Games",  "Software", "TV",
    "Anime", "Adult",  "Other", "Images", "Comics",   "Book",
};

// The number whose name equals name exactly (case counts); 0 for anything else, "All" included.
int categoryCode(std::string_view name);
// Image key of a category number, empty outside 1..11 (such a row shows no picture).
std::string_view categoryImageKey(int number);

// Size in KiB, MB, GB or TB: a unit is used from 1000 of it on (sizes below 1 KiB are KiB too),
// two decimals rounded half away from zero, no grouping, decimalSeparator between.
std::string formatSize(double bytes, char decimalSeparator);

inline constexpr char kRatingMark = '\xA9'; // © in Windows-1252
// Upper bound of marks shown, so a forged vote count cannot ask for gigabytes of text.
inline constexpr int kMaxRatingMarks = 100;
// "---" without votes; otherwise sum / votes rounded half to even, as that many kRatingMark
// bytes (at most kMaxRatingMarks); empty when that is 0 or less.
std::string formatRating(int32_t votes, int32_t sum);

// The server file name less its last (tag length + 8) characters when it contains catalogTag
// in any letter case, otherwise less its last 8 (".torrent"). The view points into
// serverFileName. NameTooShort when the name is shorter than the cut.
Result<std::string_view> displayName(std::string_view serverFileName, std::string_view catalogTag);

} // namespace tarnwell::protocol
