/*
 * Tests for parseCatalogPage, which splits an answer on carriage returns into four header lines
 * (users, torrents, next, prev) and then one record line each. The kTag argument is the catalog
 * tag that displayName cuts from file names, together with ".torrent". The markers "empty" and
 * "end" match only exactly. On failure, the page keeps the header lines and rows read before the
 * bad line, records that line's number, and reads nothing after it. Answers over kMaxAnswerBytes
 * are not parsed at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "protocol/catalog_page.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::recordLine;
using test::RowName;

// Same form as Endpoints::catalogTag gives for host cat.example.
constexpr std::string_view kTag = "[cat.example]";

// One record line of nine fields. Only id, name and category vary; the default name carries the
// tag.
std::string record(std::string_view id, std::string_view name = "Film[cat.example].torrent",
                   std::string_view category = "1")
{
    return recordLine({id, name, "about it", category, "2048", "2", "7", "3", "9"});
}

// next "20" means there is a next page, and prev "end" means there is no previous one. Both names
// lose the tag and ".torrent", whether or not a tag was present.
TEST(ParseCatalogPage, ReadsHeaderAndRecords)
{
    const auto page = parseCatalogPage(
        "12\r345\r20\rend\r" + record("1", "One[cat.example].torrent") + record("2", "Two.torrent"), kTag);
    ASSERT_TRUE(page.ok()) << page.error->message;
    EXPECT_EQ(page.users, "12");
    EXPECT_EQ(page.torrents, "345");
    EXPECT_EQ(page.next, "20");
    EXPECT_EQ(page.prev, "end");
    EXPECT_FALSE(page.isEmptyCatalog());
    EXPECT_TRUE(page.hasNextPage());
    EXPECT_FALSE(page.hasPrevPage());
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].record.id, 1);
    EXPECT_EQ(page.rows[0].displayName(), "One");
    EXPECT_EQ(page.rows[1].record.id, 2);
    EXPECT_EQ(page.rows[1].displayName(), "Two");
}

// Here the markers swap: next "end" means no next page, and prev "40" means there is a previous
// one. A header with no records is still a valid page.
TEST(ParseCatalogPage, HeaderWithoutRecordsIsValidEmptyPage)
{
    const auto page = parseCatalogPage("0\r0\rend\r40\r", kTag);
    EXPECT_TRUE(page.ok());
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.hasNextPage());
    EXPECT_TRUE(page.hasPrevPage());
    EXPECT_EQ(page.prev, "40");
}

// "empty" on the second line marks an empty catalog. Only users is kept, next and prev stay unset,
// and the record that follows is never read.
TEST(ParseCatalogPage, EmptyMarkerStopsAfterLineOne)
{
    const auto page = parseCatalogPage("12\rempty\r20\r10\r" + record("1"), kTag);
    EXPECT_TRUE(page.ok());
    EXPECT_TRUE(page.isEmptyCatalog());
    EXPECT_EQ(page.users, "12");
    EXPECT_EQ(page.next, std::nullopt);
    EXPECT_EQ(page.prev, std::nullopt);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.hasNextPage());
}

// Near misses are ordinary values: "Empty" is a torrent count, and "END" and "end " both count as
// page starts.
TEST(ParseCatalogPage, MarkersMatchExactly)
{
    const auto page = parseCatalogPage("1\rEmpty\rEND\rend \r", kTag);
    EXPECT_TRUE(page.ok());
    EXPECT_FALSE(page.isEmptyCatalog());
    EXPECT_EQ(page.torrents, "Empty");
    EXPECT_TRUE(page.hasNextPage());
    EXPECT_TRUE(page.hasPrevPage());
}

// The expected header fields are those that arrived before the failure. prev is never expected,
// because a fourth line would complete the header.
struct HeaderFailureCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const HeaderFailureCase &c) { return os << c.name; }
    std::string answer;
    ErrorKind kind;
    std::string message;
    std::optional<std::string> users, torrents, next;
};

class CatalogPageHeaderTest : public testing::TestWithParam<HeaderFailureCase> {};

TEST_P(CatalogPageHeaderTest, KeepsHeaderLinesThatArrived)
{
    const auto &c = GetParam();
    const auto page = parseCatalogPage(c.answer, kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error->kind, c.kind);
    EXPECT_EQ(page.error->message, c.message);
    EXPECT_EQ(page.users, c.users);
    EXPECT_EQ(page.torrents, c.torrents);
    EXPECT_EQ(page.next, c.next);
    EXPECT_EQ(page.prev, std::nullopt);
    EXPECT_TRUE(page.rows.empty());
}

// In "TwoLines" the "20" has no carriage return, so only two lines count. An answer with line
// feeds only holds no line at all.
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
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const RecordFailureCase &c) { return os << c.name; }
    std::string badLine;
    ErrorKind kind;
    std::string message;
};

class CatalogPageRecordTest : public testing::TestWithParam<RecordFailureCase> {};

TEST_P(CatalogPageRecordTest, RowsBeforeBadLineStayAndLaterLinesAreNotRead)
{
    const auto &c = GetParam();
    const auto page =
        parseCatalogPage("12\r345\r20\rend\r" + record("1") + record("2") + c.badLine + record("4"), kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error->kind, c.kind);
    EXPECT_EQ(page.error->message, c.message);
    EXPECT_EQ(page.errorLine, 6u);
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[1].record.id, 2);
    EXPECT_EQ(page.next, "20");
}

// "EightFields" has eight fields, each ending in 0x01, before the carriage return. The id and
// category range checks refuse 4294967296 and 70000, while "NameTooShort" fails because "x.tor"
// has 5 characters and 8 are cut from the end.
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
        RecordFailureCase{"NotANumber", record("three"), ErrorKind::NotANumber,
                          "line 6: field 0 (id) \"three\" is not a number"},
        RecordFailureCase{"Overflow", record("4294967296"), ErrorKind::NumberOutOfRange,
                          "line 6: field 0 (id) \"4294967296\" is out of range"},
        RecordFailureCase{
            "NameTooShort", record("3", "x.tor"), ErrorKind::NameTooShort,
            "line 6: field 1 (file name): file name \"x.tor\" is shorter than the 8 characters cut "
            "from its end"},
        RecordFailureCase{"CategoryOverflow", record("3", "Film.torrent", "70000"),
                          ErrorKind::NumberOutOfRange,
                          "line 6: field 3 (category) \"70000\" is out of range"}),
    RowName());

// Categories 0, 12 and 11 all parse, and each row keeps its number as given. A value outside the
// category table does not drop the row.
TEST(ParseCatalogPage, CategoryOutsideTableKeepsRow)
{
    const auto page = parseCatalogPage("1\r3\rend\rend\r" + record("1", "A.torrent", "0") +
                                           record("2", "B.torrent", "12") + record("3", "C.torrent", "11"),
                                       kTag);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_EQ(page.rows[0].category, 0);
    EXPECT_EQ(page.rows[1].category, 12);
    EXPECT_EQ(page.rows[2].category, 11);
}

TEST(ParseCatalogPage, CrLfPageFailsAtFirstRecord)
{
    // The line feeds start every later line: markers no longer match and the id is no number.
    const auto page = parseCatalogPage("12\r\n345\r\n20\r\nend\r\n" + record("1") + "\n", kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.torrents, "\n345");
    EXPECT_EQ(page.prev, "\nend");
    // prev "\nend" is not the "end" marker, so it counts as a previous page.
    EXPECT_TRUE(page.hasPrevPage());
    EXPECT_EQ(page.error->kind, ErrorKind::NotANumber);
    // The failing line is 4, the first record line. Its id field reads "\n1" because of the
    // preceding line feed.
    EXPECT_EQ(page.error->message, "line 4: field 0 (id) \"\n1\" is not a number");
    EXPECT_TRUE(page.rows.empty());
}

// The header is padded with 'x' to kMaxAnswerBytes + 1, which is 67108865 bytes. The size is
// refused before any line is read, so users stays unset.
TEST(ParseCatalogPage, AnswerOverCapIsNotParsed)
{
    std::string answer = "12\r345\rend\rend\r";
    answer.resize(kMaxAnswerBytes + 1, 'x');
    const auto page = parseCatalogPage(answer, kTag);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error->kind, ErrorKind::AnswerTooLarge);
    EXPECT_EQ(page.error->message, "answer of 67108865 bytes is over the limit of 67108864");
    EXPECT_EQ(page.users, std::nullopt);

    // At exactly 67108864 bytes the page parses. The padding has no carriage return, so it adds no
    // terminated line.
    answer.resize(kMaxAnswerBytes);
    const auto atCap = parseCatalogPage(answer, kTag);
    EXPECT_TRUE(atCap.ok());
    EXPECT_EQ(atCap.users, "12");
}

} // namespace
} // namespace tarnwell::protocol
