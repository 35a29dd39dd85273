/*
 * Tests parseRecordLine, which reads one line of nine fields, each ended by byte 1, into a
 * CatalogRow. The row holds typed id, size, votes and rating sum in its TorrentRecord, a category
 * number, and hits and views kept as raw text. Most cases start from the kGood line and swap one
 * field through lineWith, so a failure points at that field alone. The tables pin down how many
 * terminated fields are needed, which number spellings each field accepts, the error kind and
 * message for each rejection, and that a category outside the table still parses.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "protocol/formatting.h"
#include "protocol/record.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::recordLine;
using test::RowName;

constexpr std::string_view kTag = "[cat.example]";

using Fields = std::array<std::string, kRecordFields>;
// Field order: id, file name, description, category, size, votes, rating sum, hits, views.
const Fields kGood = {"42", "Big Movie[cat.example].torrent", "A fine film", "1", "734003200", "2", "7", "15",
                      "230"};

// Builds the kGood line with one field, 0 to 8, replaced. It has no trailing carriage return
// because parseRecordLine takes a single line.
std::string lineWith(int field, const std::string &value)
{
    Fields f = kGood;
    f[static_cast<std::size_t>(field)] = value;
    return recordLine({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]}, false);
}

TEST(ParseRecordLine, ReadsEveryField)
{
    const auto row = parseRecordLine(lineWith(0, "42"), kTag);
    ASSERT_TRUE(row.ok()) << row.error().message;
    const auto &r = row.value();
    EXPECT_EQ(r.record,
              (TorrentRecord{42, "Big Movie[cat.example].torrent", "A fine film", 734003200.0, 2, 7}));
    EXPECT_EQ(r.category, 1);
    EXPECT_EQ(r.hits, "15");
    EXPECT_EQ(r.views, "230");
    // The 21-character cut for tag plus .torrent reduces the file name field to Big Movie.
    EXPECT_EQ(r.displayName(), "Big Movie");
}

// Description, hits and views are copied byte for byte, with no trimming, no code page conversion
// and no line-break handling.
TEST(ParseRecordLine, TextFieldsKeptAsReceived)
{
    const auto line = recordLine(
        {"5", "Caf\xE9[CAT.EXAMPLE].torrent", "line\none \xA9", "11", "0", "0", "0", " n/a ", ""}, false);
    const auto row = parseRecordLine(line, kTag);
    ASSERT_TRUE(row.ok()) << row.error().message;
    EXPECT_EQ(row.value().record.description, "line\none \xA9");
    EXPECT_EQ(row.value().displayName(), "Caf\xE9");
    EXPECT_EQ(row.value().hits, " n/a ");
    EXPECT_EQ(row.value().views, "");
}

struct FieldCountCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const FieldCountCase &c) { return os << c.name; }
    std::string line;
    std::string error; // empty: the line parses
};

class RecordFieldCountTest : public testing::TestWithParam<FieldCountCase> {};

// A field counts only when byte 1 follows it. Fields past the ninth and an unterminated trailing
// piece are ignored.
TEST_P(RecordFieldCountTest, NeedsNineTerminatedFields)
{
    const auto &c = GetParam();
    const auto row = parseRecordLine(c.line, kTag);
    if (c.error.empty()) {
        ASSERT_TRUE(row.ok()) << row.error().message;
        EXPECT_EQ(row.value().views, "230");
    } else {
        ASSERT_FALSE(row.ok());
        EXPECT_EQ(row.error().kind, ErrorKind::MissingFields);
        EXPECT_EQ(row.error().message, c.error);
    }
}

// Dropping the final byte 1 leaves views unterminated, so only 8 fields count.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordFieldCountTest,
    testing::Values(FieldCountCase{"LastFieldUnterminated",
                                   lineWith(8, "230").substr(0, lineWith(8, "230").size() - 1),
                                   "record has 8 terminated fields, needs 9"},
                    FieldCountCase{"NoSeparator", "42 Big Movie", "record has 0 terminated fields, needs 9"},
                    FieldCountCase{"EmptyLine", "", "record has 0 terminated fields, needs 9"},
                    FieldCountCase{"ExtraFieldsIgnored", lineWith(8, "230") + "extra\x01more", ""},
                    FieldCountCase{"UnterminatedTailIgnored", lineWith(8, "230") + "tail", ""}),
    RowName());

struct BadFieldCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const BadFieldCase &c) { return os << c.name; }
    int field;
    std::string value;
    ErrorKind kind;
    std::string message;
};

class RecordBadFieldTest : public testing::TestWithParam<BadFieldCase> {};

TEST_P(RecordBadFieldTest, ReportsKindAndField)
{
    const auto &c = GetParam();
    // Messages name the field by index and label and quote the text as given.
    const auto row = parseRecordLine(lineWith(c.field, c.value), kTag);
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error().kind, c.kind);
    EXPECT_EQ(row.error().message, c.message);
}

constexpr auto kNaN = ErrorKind::NotANumber;
constexpr auto kRange = ErrorKind::NumberOutOfRange;

// Integers take only decimal digits with at most one leading sign. id and votes must fit int32 and
// category must fit int16, and a value beyond even int64 is still out of range rather than not a
// number. Sizes are decimal floating text: inf, nan, hex floats, a decimal comma, a lone point and
// a bare exponent are rejected, while 1e999 overflows double and counts as out of range. A
// too-short file name keeps the NameTooShort kind, and its message gets the field prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordBadFieldTest,
    testing::Values(
        BadFieldCase{"IdWithLetter", 0, "12a", kNaN, "field 0 (id) \"12a\" is not a number"},
        BadFieldCase{"IdEmpty", 0, "", kNaN, "field 0 (id) \"\" is not a number"},
        BadFieldCase{"IdLeadingSpace", 0, " 42", kNaN, "field 0 (id) \" 42\" is not a number"},
        BadFieldCase{"IdTwoSigns", 0, "+-5", kNaN, "field 0 (id) \"+-5\" is not a number"},
        BadFieldCase{"IdHex", 0, "0x10", kNaN, "field 0 (id) \"0x10\" is not a number"},
        BadFieldCase{"IdDecimal", 0, "4.0", kNaN, "field 0 (id) \"4.0\" is not a number"},
        BadFieldCase{"IdAboveInt32", 0, "2147483648", kRange, "field 0 (id) \"2147483648\" is out of range"},
        BadFieldCase{"IdBelowInt32", 0, "-2147483649", kRange,
                     "field 0 (id) \"-2147483649\" is out of range"},
        BadFieldCase{"IdBeyondInt64", 0, "99999999999999999999999", kRange,
                     "field 0 (id) \"99999999999999999999999\" is out of range"},
        BadFieldCase{"CategoryAboveInt16", 3, "32768", kRange,
                     "field 3 (category) \"32768\" is out of range"},
        BadFieldCase{"CategoryBelowInt16", 3, "-32769", kRange,
                     "field 3 (category) \"-32769\" is out of range"},
        BadFieldCase{"CategoryText", 3, "Movies", kNaN, "field 3 (category) \"Movies\" is not a number"},
        BadFieldCase{"SizeText", 4, "abc", kNaN, "field 4 (size) \"abc\" is not a number"},
        BadFieldCase{"SizeInfinity", 4, "inf", kNaN, "field 4 (size) \"inf\" is not a number"},
        BadFieldCase{"SizeNan", 4, "nan", kNaN, "field 4 (size) \"nan\" is not a number"},
        BadFieldCase{"SizeDecimalComma", 4, "1,5", kNaN, "field 4 (size) \"1,5\" is not a number"},
        BadFieldCase{"SizeLonePoint", 4, ".", kNaN, "field 4 (size) \".\" is not a number"},
        BadFieldCase{"SizeBareExponent", 4, "1e", kNaN, "field 4 (size) \"1e\" is not a number"},
        BadFieldCase{"SizeHexFloat", 4, "0x1p3", kNaN, "field 4 (size) \"0x1p3\" is not a number"},
        BadFieldCase{"SizeOverflowsDouble", 4, "1e999", kRange, "field 4 (size) \"1e999\" is out of range"},
        BadFieldCase{"VotesAboveInt32", 5, "2147483648", kRange,
                     "field 5 (votes) \"2147483648\" is out of range"},
        BadFieldCase{"SumText", 6, "x", kNaN, "field 6 (rating sum) \"x\" is not a number"},
        BadFieldCase{
            "NameShorterThanCut", 1, "a.torr", ErrorKind::NameTooShort,
            "field 1 (file name): file name \"a.torr\" is shorter than the 8 characters cut from its end"}),
    RowName());

struct GoodNumberCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const GoodNumberCase &c) { return os << c.name; }
    int field;
    std::string value;
    double expected;
};

class RecordNumberTest : public testing::TestWithParam<GoodNumberCase> {};

// Reads back the parsed number for a field index as a double. Indices 0 and 3 to 5 have their own
// case and the default serves field 6, so only those fields give a meaningful value.
double numberOf(const CatalogRow &row, int field)
{
    switch (field) {
    case 0:
        return row.record.id;
    case 3:
        return row.category;
    case 4:
        return row.record.sizeBytes;
    case 5:
        return row.record.voteCount;
    default:
        return row.record.ratingSum;
    }
}

TEST_P(RecordNumberTest, Converts)
{
    const auto &c = GetParam();
    const auto row = parseRecordLine(lineWith(c.field, c.value), kTag);
    ASSERT_TRUE(row.ok()) << row.error().message;
    EXPECT_EQ(numberOf(row.value(), c.field), c.expected);
}

// Accepted spellings include a plus or minus sign, leading zeros, the exact int32 and int16
// bounds, exponents and a point at either end. They also include a size of 2^64, which no 64-bit
// unsigned integer can hold.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordNumberTest,
    testing::Values(GoodNumberCase{"IdPlusSign", 0, "+7", 7}, GoodNumberCase{"IdNegative", 0, "-3", -3},
                    GoodNumberCase{"IdLeadingZeros", 0, "007", 7},
                    GoodNumberCase{"IdInt32Min", 0, "-2147483648", -2147483648.0},
                    GoodNumberCase{"IdInt32Max", 0, "2147483647", 2147483647.0},
                    GoodNumberCase{"CategoryInt16Min", 3, "-32768", -32768},
                    GoodNumberCase{"SizeExponent", 4, "1.5e3", 1500},
                    GoodNumberCase{"SizeLeadingPoint", 4, ".5", 0.5},
                    GoodNumberCase{"SizeTrailingPoint", 4, "5.", 5},
                    GoodNumberCase{"SizePlusSign", 4, "+2", 2},
                    GoodNumberCase{"SizeAboveInt64", 4, "18446744073709551616", 18446744073709551616.0},
                    GoodNumberCase{"SumNegative", 6, "-12", -12}),
    RowName());

// These are valid int16 values that name no category. The row is kept with that number, and
// categoryImageKey returns the empty key.
TEST(ParseRecordLine, CategoryOutsideTableKeepsRowWithoutPicture)
{
    for (const char *category : {"0", "12", "-1", "32767"}) {
        const auto row = parseRecordLine(lineWith(3, category), kTag);
        ASSERT_TRUE(row.ok()) << category;
        EXPECT_EQ(row.value().category, std::stoi(category));
        EXPECT_EQ(categoryImageKey(row.value().category), "") << category;
    }
}

} // namespace
} // namespace tarnwell::protocol
