#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "protocol/catalog_page.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RecordLine;
using test::RowName;

constexpr std::string_view kTag = "[cat.example]";

std::string Record(std::string_view id, std::string_view name = "Film[cat.example].torrent",
                   std::string_view category = "1")
{
    return RecordLine({id, name, "about it", category, "2048", "2", "7", "3", "9"});
}

TEST(ParseCatalogPage, ReadsHeaderAndRecords)
{
    const auto page = ParseCatalogPage(
        "12\r345\r20\rend\r" + Record("1", "One[cat.example].torrent") + Record("2", "Two.torrent"), kTag);
    ASSERT_TRUE(page.ok()) << page.Error->Message;
    EXPECT_EQ(page.Users, "12");
    EXPECT_EQ(page.Torrents, "345");
    EXPECT_EQ(page.Next, "20");
    EXPECT_EQ(page.Prev, "end");
    EXPECT_FALSE(page.IsEmptyCatalog());
    EXPECT_TRUE(page.HasNextPage());
    EXPECT_FALSE(page.HasPrevPage());
    ASSERT_EQ(page.Rows.size(), 2u);
    EXPECT_EQ(page.Rows[0].Record.Id, 1);
    EXPECT_EQ(page.Rows[0].DisplayName(), "One");
    EXPECT_EQ(page.Rows[1].Record.Id, 2);
    EXPECT_EQ(page.Rows[1].DisplayName(), "Two");
}

TEST(ParseCatalogPage, HeaderWithoutRecordsIsValidEmptyPage)
{
    const auto page = ParseCatalogPage("0\r0\rend\r40\r", kTag);
    EXPECT_TRUE(page.ok());
    EXPECT_TRUE(page.Rows.empty());
    EXPECT_FALSE(page.HasNextPage());
    EXPECT_TRUE(page.HasPrevPage());
    EXPECT_EQ(page.Prev, "40");
}

TEST(ParseCatalogPage, EmptyMarkerStopsAfterLineOne)
{
    const auto page = ParseCatalogPage("12\rempty\r20\r10\r" + Record("1"), kTag);
    EXPECT_TRUE(page.ok());
    EXPECT_TRUE(page.IsEmptyCatalog());
    EXPECT_EQ(page.Users, "12");
    EXPECT_EQ(page.Next, std::nullopt);
    EXPECT_EQ(page.Prev, std::nullopt);
    EXPECT_TRUE(page.Rows.empty());
    EXPECT_FALSE(page.HasNextPage());
}

TEST(ParseCatalogPage, MarkersMatchExactly)
{
    const auto page = ParseCatalogPage("1\rEmpty\rEND\rend \r", kTag);
    EXPECT_TRUE(page.ok());
    EXPECT_FALSE(page.IsEmptyCatalog());
    EXPECT_EQ(page.Torrents, "Empty");
    EXPECT_TRUE(page.HasNextPage());
    EXPECT_TRUE(page.HasPrevPage());
}

struct HeaderFailureCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const HeaderFailureCase &c) { return os << c.Name; }
    std::string Answer;
    ErrorKind Kind;
    std::string Message;
    std::optional<std::string> Users, Torrents, Next;
};

class CatalogPageHeaderTest : public testing::TestWithParam<HeaderFailureCase> {};

TEST_P(CatalogPageHeaderTest, KeepsHeaderLinesThatArrived)
{
    const auto &c = GetParam();
    const auto page = ParseCatalogPage(c.Answer, kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.Error->Kind, c.Kind);
    EXPECT_EQ(page.Error->Message, c.Message);
    EXPECT_EQ(page.Users, c.Users);
    EXPECT_EQ(page.Torrents, c.Torrents);
    EXPECT_EQ(page.Next, c.Next);
    EXPECT_EQ(page.Prev, std::nullopt);
    EXPECT_TRUE(page.Rows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogPageHeaderTest,
    testing::Values(
        HeaderFailureCase{"EmptyAnswer", "", ErrorKind::NoLines, "the answer holds no line", {}, {}, {}},
        HeaderFailureCase{
            "NoCarriageReturn", "12\n345\n", ErrorKind::NoLines, "the answer holds no line", {}, {}, {}},
        HeaderFailureCase{"OneLine",
                          "12\r",
                          ErrorKind::MissingHeaderLines,
                          "the page has 1 of its 4 header lines",
                          "12",
                          {},
                          {}},
        HeaderFailureCase{"TwoLines",
                          "12\r345\r20",
                          ErrorKind::MissingHeaderLines,
                          "the page has 2 of its 4 header lines",
                          "12",
                          "345",
                          {}},
        HeaderFailureCase{"ThreeLines", "12\r345\r20\r", ErrorKind::MissingHeaderLines,
                          "the page has 3 of its 4 header lines", "12", "345", "20"},
        // A line feed after each carriage return hides the "empty" marker, and the page is short.
        HeaderFailureCase{"CrLfHidesEmptyMarker",
                          "12\r\nempty\r\n",
                          ErrorKind::MissingHeaderLines,
                          "the page has 2 of its 4 header lines",
                          "12",
                          "\nempty",
                          {}}),
    RowName());

struct RecordFailureCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const RecordFailureCase &c) { return os << c.Name; }
    std::string BadLine;
    ErrorKind Kind;
    std::string Message;
};

class CatalogPageRecordTest : public testing::TestWithParam<RecordFailureCase> {};

TEST_P(CatalogPageRecordTest, RowsBeforeBadLineStayAndLaterLinesAreNotRead)
{
    const auto &c = GetParam();
    const auto page =
        ParseCatalogPage("12\r345\r20\rend\r" + Record("1") + Record("2") + c.BadLine + Record("4"), kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.Error->Kind, c.Kind);
    EXPECT_EQ(page.Error->Message, c.Message);
    EXPECT_EQ(page.ErrorLine, 6u);
    ASSERT_EQ(page.Rows.size(), 2u);
    EXPECT_EQ(page.Rows[1].Record.Id, 2);
    EXPECT_EQ(page.Next, "20");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogPageRecordTest,
    testing::Values(
        RecordFailureCase{"EightFields",
                          "3\x01n.torrent\x01"
                          "d\x01"
                          "1\x01"
                          "0\x01"
                          "0\x01"
                          "0\x01"
                          "0\x01"
                          "0\r",
                          ErrorKind::MissingFields, "line 6: record has 8 terminated fields, needs 9"},
        RecordFailureCase{"NotANumber", Record("three"), ErrorKind::NotANumber,
                          "line 6: field 0 (id) \"three\" is not a number"},
        RecordFailureCase{"Overflow", Record("4294967296"), ErrorKind::NumberOutOfRange,
                          "line 6: field 0 (id) \"4294967296\" is out of range"},
        RecordFailureCase{
            "NameTooShort", Record("3", "x.tor"), ErrorKind::NameTooShort,
            "line 6: field 1 (file name): file name \"x.tor\" is shorter than the 8 characters cut "
            "from its end"},
        RecordFailureCase{"CategoryOverflow", Record("3", "Film.torrent", "70000"),
                          ErrorKind::NumberOutOfRange,
                          "line 6: field 3 (category) \"70000\" is out of range"}),
    RowName());

TEST(ParseCatalogPage, CategoryOutsideTableKeepsRow)
{
    const auto page = ParseCatalogPage("1\r3\rend\rend\r" + Record("1", "A.torrent", "0") +
                                           Record("2", "B.torrent", "12") + Record("3", "C.torrent", "11"),
                                       kTag);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.Rows.size(), 3u);
    EXPECT_EQ(page.Rows[0].Category, 0);
    EXPECT_EQ(page.Rows[1].Category, 12);
    EXPECT_EQ(page.Rows[2].Category, 11);
}

TEST(ParseCatalogPage, CrLfPageFailsAtFirstRecord)
{
    // The line feeds start every later line: markers no longer match and the id is no number.
    const auto page = ParseCatalogPage("12\r\n345\r\n20\r\nend\r\n" + Record("1") + "\n", kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.Torrents, "\n345");
    EXPECT_EQ(page.Prev, "\nend");
    EXPECT_TRUE(page.HasPrevPage());
    EXPECT_EQ(page.Error->Kind, ErrorKind::NotANumber);
    EXPECT_EQ(page.Error->Message, "line 4: field 0 (id) \"\n1\" is not a number");
    EXPECT_TRUE(page.Rows.empty());
}

TEST(ParseCatalogPage, AnswerOverCapIsNotParsed)
{
    std::string answer = "12\r345\rend\rend\r";
    answer.resize(kMaxAnswerBytes + 1, 'x');
    const auto page = ParseCatalogPage(answer, kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.Error->Kind, ErrorKind::AnswerTooLarge);
    EXPECT_EQ(page.Error->Message, "answer of 67108865 bytes is over the limit of 67108864");
    EXPECT_EQ(page.Users, std::nullopt);

    answer.resize(kMaxAnswerBytes);
    const auto atCap = ParseCatalogPage(answer, kTag);
    EXPECT_TRUE(atCap.ok());
    EXPECT_EQ(atCap.Users, "12");
}

} // namespace
} // namespace tarnwell::protocol
