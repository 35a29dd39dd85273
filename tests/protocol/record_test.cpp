#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "protocol/formatting.h"
#include "protocol/record.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RecordLine;
using test::RowName;

constexpr std::string_view kTag = "[cat.example]";

using Fields = std::array<std::string, kRecordFields>;
const Fields kGood = {"42", "Big Movie[cat.example].torrent", "A fine film", "1", "734003200", "2", "7", "15",
                      "230"};

std::string LineWith(int field, const std::string &value)
{
    Fields f = kGood;
    f[static_cast<std::size_t>(field)] = value;
    return RecordLine({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]}, false);
}

TEST(ParseRecordLine, ReadsEveryField)
{
    const auto row = ParseRecordLine(LineWith(0, "42"), kTag);
    ASSERT_TRUE(row.ok()) << row.error().Message;
    const auto &r = row.value();
    EXPECT_EQ(r.Record,
              (TorrentRecord{42, "Big Movie[cat.example].torrent", "A fine film", 734003200.0, 2, 7}));
    EXPECT_EQ(r.Category, 1);
    EXPECT_EQ(r.Hits, "15");
    EXPECT_EQ(r.Views, "230");
    EXPECT_EQ(r.DisplayName(), "Big Movie");
}

TEST(ParseRecordLine, TextFieldsKeptAsReceived)
{
    const auto line = RecordLine(
        {"5", "Caf\xE9[CAT.EXAMPLE].torrent", "line\none \xA9", "11", "0", "0", "0", " n/a ", ""}, false);
    const auto row = ParseRecordLine(line, kTag);
    ASSERT_TRUE(row.ok()) << row.error().Message;
    EXPECT_EQ(row.value().Record.Description, "line\none \xA9");
    EXPECT_EQ(row.value().DisplayName(), "Caf\xE9");
    EXPECT_EQ(row.value().Hits, " n/a ");
    EXPECT_EQ(row.value().Views, "");
}

struct FieldCountCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const FieldCountCase &c) { return os << c.Name; }
    std::string Line;
    std::string Error; // empty: the line parses
};

class RecordFieldCountTest : public testing::TestWithParam<FieldCountCase> {};

TEST_P(RecordFieldCountTest, NeedsNineTerminatedFields)
{
    const auto &c = GetParam();
    const auto row = ParseRecordLine(c.Line, kTag);
    if (c.Error.empty()) {
        ASSERT_TRUE(row.ok()) << row.error().Message;
        EXPECT_EQ(row.value().Views, "230");
    } else {
        ASSERT_FALSE(row.ok());
        EXPECT_EQ(row.error().Kind, ErrorKind::MissingFields);
        EXPECT_EQ(row.error().Message, c.Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordFieldCountTest,
    testing::Values(FieldCountCase{"LastFieldUnterminated",
                                   LineWith(8, "230").substr(0, LineWith(8, "230").size() - 1),
                                   "record has 8 terminated fields, needs 9"},
                    FieldCountCase{"NoSeparator", "42 Big Movie", "record has 0 terminated fields, needs 9"},
                    FieldCountCase{"EmptyLine", "", "record has 0 terminated fields, needs 9"},
                    FieldCountCase{"ExtraFieldsIgnored", LineWith(8, "230") + "extra\x01more", ""},
                    FieldCountCase{"UnterminatedTailIgnored", LineWith(8, "230") + "tail", ""}),
    RowName());

struct BadFieldCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const BadFieldCase &c) { return os << c.Name; }
    int Field;
    std::string Value;
    ErrorKind Kind;
    std::string Message;
};

class RecordBadFieldTest : public testing::TestWithParam<BadFieldCase> {};

TEST_P(RecordBadFieldTest, ReportsKindAndField)
{
    const auto &c = GetParam();
    const auto row = ParseRecordLine(LineWith(c.Field, c.Value), kTag);
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error().Kind, c.Kind);
    EXPECT_EQ(row.error().Message, c.Message);
}

constexpr auto NaN = ErrorKind::NotANumber;
constexpr auto Range = ErrorKind::NumberOutOfRange;

INSTANTIATE_TEST_SUITE_P(
    Table, RecordBadFieldTest,
    testing::Values(
        BadFieldCase{"IdWithLetter", 0, "12a", NaN, "field 0 (id) \"12a\" is not a number"},
        BadFieldCase{"IdEmpty", 0, "", NaN, "field 0 (id) \"\" is not a number"},
        BadFieldCase{"IdLeadingSpace", 0, " 42", NaN, "field 0 (id) \" 42\" is not a number"},
        BadFieldCase{"IdTwoSigns", 0, "+-5", NaN, "field 0 (id) \"+-5\" is not a number"},
        BadFieldCase{"IdHex", 0, "0x10", NaN, "field 0 (id) \"0x10\" is not a number"},
        BadFieldCase{"IdDecimal", 0, "4.0", NaN, "field 0 (id) \"4.0\" is not a number"},
        BadFieldCase{"IdAboveInt32", 0, "2147483648", Range, "field 0 (id) \"2147483648\" is out of range"},
        BadFieldCase{"IdBelowInt32", 0, "-2147483649", Range, "field 0 (id) \"-2147483649\" is out of range"},
        BadFieldCase{"IdBeyondInt64", 0, "99999999999999999999999", Range,
                     "field 0 (id) \"99999999999999999999999\" is out of range"},
        BadFieldCase{"CategoryAboveInt16", 3, "32768", Range, "field 3 (category) \"32768\" is out of range"},
        BadFieldCase{"CategoryBelowInt16", 3, "-32769", Range,
                     "field 3 (category) \"-32769\" is out of range"},
        BadFieldCase{"CategoryText", 3, "Movies", NaN, "field 3 (category) \"Movies\" is not a number"},
        BadFieldCase{"SizeText", 4, "abc", NaN, "field 4 (size) \"abc\" is not a number"},
        BadFieldCase{"SizeInfinity", 4, "inf", NaN, "field 4 (size) \"inf\" is not a number"},
        BadFieldCase{"SizeNan", 4, "nan", NaN, "field 4 (size) \"nan\" is not a number"},
        BadFieldCase{"SizeDecimalComma", 4, "1,5", NaN, "field 4 (size) \"1,5\" is not a number"},
        BadFieldCase{"SizeLonePoint", 4, ".", NaN, "field 4 (size) \".\" is not a number"},
        BadFieldCase{"SizeBareExponent", 4, "1e", NaN, "field 4 (size) \"1e\" is not a number"},
        BadFieldCase{"SizeHexFloat", 4, "0x1p3", NaN, "field 4 (size) \"0x1p3\" is not a number"},
        BadFieldCase{"SizeOverflowsDouble", 4, "1e999", Range, "field 4 (size) \"1e999\" is out of range"},
        BadFieldCase{"VotesAboveInt32", 5, "2147483648", Range,
                     "field 5 (votes) \"2147483648\" is out of range"},
        BadFieldCase{"SumText", 6, "x", NaN, "field 6 (rating sum) \"x\" is not a number"},
        BadFieldCase{
            "NameShorterThanCut", 1, "a.torr", ErrorKind::NameTooShort,
            "field 1 (file name): file name \"a.torr\" is shorter than the 8 characters cut from its end"}),
    RowName());

struct GoodNumberCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const GoodNumberCase &c) { return os << c.Name; }
    int Field;
    std::string Value;
    double Expected;
};

class RecordNumberTest : public testing::TestWithParam<GoodNumberCase> {};

double NumberOf(const CatalogRow &row, int field)
{
    switch (field) {
    case 0:
        return row.Record.Id;
    case 3:
        return row.Category;
    case 4:
        return row.Record.SizeBytes;
    case 5:
        return row.Record.VoteCount;
    default:
        return row.Record.RatingSum;
    }
}

TEST_P(RecordNumberTest, Converts)
{
    const auto &c = GetParam();
    const auto row = ParseRecordLine(LineWith(c.Field, c.Value), kTag);
    ASSERT_TRUE(row.ok()) << row.error().Message;
    EXPECT_EQ(NumberOf(row.value(), c.Field), c.Expected);
}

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

TEST(ParseRecordLine, CategoryOutsideTableKeepsRowWithoutPicture)
{
    for (const char *category : {"0", "12", "-1", "32767"}) {
        const auto row = ParseRecordLine(LineWith(3, category), kTag);
        ASSERT_TRUE(row.ok()) << category;
        EXPECT_EQ(row.value().Category, std::stoi(category));
        EXPECT_EQ(CategoryImageKey(row.value().Category), "") << category;
    }
}

} // namespace
} // namespace tarnwell::protocol
