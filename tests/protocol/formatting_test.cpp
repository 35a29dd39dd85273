/*
 * Checks the display helpers against tables of cases: formatSize turns a byte count into a
 * two-decimal figure with a unit, formatRating turns a vote count and rating sum into a run of
 * mark bytes, categoryCode and categoryImageKey map between category names, numbers and picture
 * keys, and displayName cuts a file name down for display. Each parameterized suite pairs a case
 * struct, named and printed by its name member through RowName, with one TEST_P that feeds every
 * row to the function under test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "protocol/formatting.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RowName;

// name labels the generated test and is what the stream operator prints when a check fails.
struct SizeCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const SizeCase &c) { return os << c.name; }
    double bytes;
    char separator;
    std::string expected;
};

class FormatSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(FormatSizeTest, PicksUnitAndRounds)
{
    const auto &c = GetParam();
    EXPECT_EQ(formatSize(c.bytes, c.separator), c.expected);
}

// A value moves to the next unit once it reaches 1000 of the current one. So 1023999 bytes is
// 999.999 KiB and rounds to 1000.00 KiB, while 1024000 bytes is 1024000 / 1048576 = 0.9766,
// printed as 0.98 MB. TB is the last unit, so larger values grow with no grouping. -1 byte is
// -0.00098 KiB, which must print without a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatSizeTest,
    testing::Values(SizeCase{"Zero", 0, '.', "0.00 KiB"}, SizeCase{"BelowOneKiB", 500, '.', "0.49 KiB"},
                    SizeCase{"ExactHalfRoundsUp", 128, '.', "0.13 KiB"},
                    SizeCase{"LastKiBValueRoundsTo1000", 1023999, '.', "1000.00 KiB"},
                    SizeCase{"FirstMB", 1024000, '.', "0.98 MB"}, SizeCase{"OneMB", 1048576, '.', "1.00 MB"},
                    SizeCase{"LastMBValue", 1048575999, '.', "1000.00 MB"},
                    SizeCase{"FirstGB", 1048576000, '.', "0.98 GB"},
                    SizeCase{"OneGB", 1073741824, '.', "1.00 GB"},
                    SizeCase{"LastGBValue", 1073741823999, '.', "1000.00 GB"},
                    SizeCase{"FirstTB", 1073741824000, '.', "0.98 TB"},
                    SizeCase{"ManyTBNoGrouping", 1099511627776.0 * 123456.5, '.', "123456.50 TB"},
                    SizeCase{"DecimalComma", 1536, ',', "1,50 KiB"},
                    SizeCase{"DecimalCommaMB", 734003200, ',', "700,00 MB"},
                    SizeCase{"FractionalBytes", 1024.5, '.', "1.00 KiB"},
                    SizeCase{"NegativeStaysKiB", -512, '.', "-0.50 KiB"},
                    SizeCase{"TinyNegativeNoMinusZero", -1, '.', "0.00 KiB"}),
    RowName());

// 1e300 bytes stays in TB. The check only looks for an exponent letter and the fixed two-decimal
// tail, since the integer digits are too many to spell out.
TEST(FormatSize, HugeValueIsFixedNotation)
{
    const auto text = formatSize(1e300, '.');
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 6), ".00 TB") << text;
}

struct RatingCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const RatingCase &c) { return os << c.name; }
    int32_t votes, sum;
    std::string expected;
};

class FormatRatingTest : public testing::TestWithParam<RatingCase> {};

TEST_P(FormatRatingTest, RoundsHalfToEven)
{
    const auto &c = GetParam();
    EXPECT_EQ(formatRating(c.votes, c.sum), c.expected);
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// Expected text once the quotient exceeds kMaxRatingMarks and is capped.
const std::string kCapped(kMaxRatingMarks, '\xA9');

// Zero votes prints three dashes whatever the sum, and a negative quotient prints nothing. kMin /
// -1 is 2147483648, one past the int32 range, so that row checks that the division does not wrap.
// kMax / kMin is just above -1 and gives no marks.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatRatingTest,
    testing::Values(
        RatingCase{"NoVotes", 0, 0, "---"}, RatingCase{"NoVotesWithSum", 0, 5, "---"},
        RatingCase{"TwoAndAHalfToTwo", 2, 5, "\xA9\xA9"},
        RatingCase{"ThreeAndAHalfToFour", 2, 7, "\xA9\xA9\xA9\xA9"}, RatingCase{"HalfToZero", 4, 2, ""},
        RatingCase{"OneAndAHalfToTwo", 2, 3, "\xA9\xA9"}, RatingCase{"BelowHalfDown", 3, 7, "\xA9\xA9"},
        RatingCase{"AboveHalfUp", 3, 8, "\xA9\xA9\xA9"}, RatingCase{"NegativeSumEmpty", 2, -7, ""},
        RatingCase{"BothNegative", -2, -7, "\xA9\xA9\xA9\xA9"}, RatingCase{"NegativeVotes", -1, 3, ""},
        RatingCase{"MinOverMinusOneNoOverflow", -1, kMin, kCapped},
        RatingCase{"MaxOverOneCapped", 1, kMax, kCapped}, RatingCase{"MaxOverMax", kMax, kMax, "\xA9"},
        RatingCase{"MinOverMin", kMin, kMin, "\xA9"}, RatingCase{"MinVotes", kMin, kMax, ""}),
    RowName());

struct CategoryCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const CategoryCase &c) { return os << c.name; }
    std::string text;
    int expected;
};

class CategoryCodeTest : public testing::TestWithParam<CategoryCase> {};

// Matching is exact and case-sensitive; any text outside the table, including All, the empty
// string and a trailing space, gives 0.
TEST_P(CategoryCodeTest, MatchesNameExactly)
{
    EXPECT_EQ(categoryCode(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CategoryCodeTest,
                         testing::Values(CategoryCase{"Movies", "Movies", 1}, CategoryCase{"TV", "TV", 3},
                                         CategoryCase{"Book", "Book", 10}, CategoryCase{"Adult", "Adult", 11},
                                         CategoryCase{"LowerCase", "movies", 0},
                                         CategoryCase{"All", "All", 0}, CategoryCase{"Empty", "", 0},
                                         CategoryCase{"TrailingSpace", "Movies ", 0}),
                         RowName());

// Only numbers 1 through 11 have a picture key; 0, 12, -1 and the int16 maximum all give the empty
// key.
TEST(CategoryImageKey, OnlyOneToElevenHavePictures)
{
    const std::pair<int, std::string_view> rows[] = {{1, "movie"}, {4, "game"}, {11, "adult"}, {0, ""},
                                                     {12, ""},     {-1, ""},    {32767, ""}};
    for (const auto &[number, key] : rows)
        EXPECT_EQ(categoryImageKey(number), key) << "category " << number;
}

// categoryCode returns a 1-based position in kCategories, so code - 1 indexes the row whose name
// must equal the menu entry. The ASSERT ends the test before a code of 0 could index at -1.
TEST(CategoryCode, EverySearchItemButAllNamesItsCategory)
{
    for (const auto item : kSearchCategoryItems) {
        const int code = categoryCode(item);
        if (item == "All") {
            EXPECT_EQ(code, 0);
            continue;
        }
        ASSERT_GE(code, 1) << item;
        EXPECT_EQ(kCategories[static_cast<std::size_t>(code - 1)].name, item);
    }
}

struct DisplayNameCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const DisplayNameCase &c) { return os << c.name; }
    std::string fileName;
    std::string expected; // used when Error is empty
    std::string error;
};

class DisplayNameTest : public testing::TestWithParam<DisplayNameCase> {};

// How much is cut depends only on whether the tag appears anywhere in the name, ignoring case: 13
// tag characters plus 8 = 21 when it does, 8 otherwise. The ending itself is never compared, so a
// 30-character name with the tag in front keeps its first 9 characters. A name shorter than the
// cut fails with NameTooShort.
TEST_P(DisplayNameTest, CutsFromTheEnd)
{
    const auto &c = GetParam();
    const auto name = displayName(c.fileName, "[cat.example]");
    if (c.error.empty()) {
        ASSERT_TRUE(name.ok()) << name.error().message;
        EXPECT_EQ(name.value(), c.expected);
    } else {
        ASSERT_FALSE(name.ok()) << name.value();
        EXPECT_EQ(name.error().kind, ErrorKind::NameTooShort);
        EXPECT_EQ(name.error().message, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayNameTest,
    testing::Values(
        DisplayNameCase{"TagLowerCase", "Big Movie[cat.example].torrent", "Big Movie", ""},
        DisplayNameCase{"TagUpperCase", "Big Movie[CAT.EXAMPLE].torrent", "Big Movie", ""},
        DisplayNameCase{"TagMixedCase", "Song[Cat.Example].TORRENT", "Song", ""},
        DisplayNameCase{"NoTag", "Big Movie.torrent", "Big Movie", ""},
        DisplayNameCase{"TagElsewhereStillCutFromEnd", "[cat.example]Big Movie.torrent", "[cat.exam", ""},
        DisplayNameCase{"EndingNotExamined", "Big Movie.zip-file", "Big Movie.", ""},
        DisplayNameCase{"ExactlyEightCharacters", "a.torren", "", ""},
        DisplayNameCase{"ExactlyTagAndEight", "[cat.example].torrent", "", ""},
        DisplayNameCase{"SevenCharacters", "a.torre", "",
                        "file name \"a.torre\" is shorter than the 8 characters cut from its end"},
        DisplayNameCase{"TagOnly", "[cat.example]", "",
                        "file name \"[cat.example]\" is shorter than the 21 characters cut from its end"},
        DisplayNameCase{"Empty", "", "", "file name \"\" is shorter than the 8 characters cut from its end"}),
    RowName());

// Case folding covers Windows-1252 letters as well as ASCII, so bytes C9 and E9 match as one
// letter.
TEST(DisplayName, TagComparisonFoldsWindows1252Letters)
{
    const auto name = displayName("Film[CAF\xC9].torrent", "[caf\xE9]");
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(name.value(), "Film");
}

} // namespace
} // namespace tarnwell::protocol
