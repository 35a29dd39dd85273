/*
 * Tests the search side of the protocol. parseSearchAnswer splits a server answer into
 * carriage-return lines and parses each one as a record, cleanSearchQuery replaces characters a
 * query may not hold, and searchInputErrors builds the message for missing inputs. record builds
 * one complete terminated line in which only the id varies, and answers are formed by joining such
 * lines.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "protocol/catalog_page.h"
#include "protocol/search_answer.h"
#include "protocol/search_query.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::recordLine;
using test::RowName;

constexpr std::string_view kTag = "[cat.example]";

// Every field is terminated and the line ends with a carriage return, as the server sends it.
std::string record(std::string_view id)
{
    return recordLine({id, "Song[cat.example].torrent", "tune", "2", "4096", "1", "4", "8", "16"});
}

TEST(ParseSearchAnswer, EveryLineIsARecord)
{
    const auto answer = parseSearchAnswer(record("7") + record("8") + record("9"), kTag);
    ASSERT_TRUE(answer.ok()) << answer.error->message;
    EXPECT_FALSE(answer.noMatches);
    EXPECT_EQ(answer.lineCount, 3u);
    ASSERT_EQ(answer.rows.size(), 3u);
    EXPECT_EQ(answer.rows[0].record.id, 7);
    EXPECT_EQ(answer.rows[2].record.id, 9);
    EXPECT_EQ(answer.rows[2].displayName(), "Song");
}

// A first line of exactly no means no matches and nothing after it is parsed, so a record that
// follows adds no rows.
TEST(ParseSearchAnswer, NoMeansNoMatches)
{
    for (const std::string &text : {std::string("no\r"), "no\r" + record("1")}) {
        const auto answer = parseSearchAnswer(text, kTag);
        EXPECT_TRUE(answer.ok());
        EXPECT_TRUE(answer.noMatches);
        EXPECT_TRUE(answer.rows.empty());
    }
}

struct SearchFailureCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const SearchFailureCase &c) { return os << c.name; }
    std::string answer;
    std::size_t rowsKept;
    ErrorKind kind;
    std::string message;
};

class SearchAnswerFailureTest : public testing::TestWithParam<SearchFailureCase> {};

// Parsing stops at the first bad line. Earlier rows stay in rows, the error kind comes from the
// record parser, and its message gets a line N: prefix with N counted from 0.
TEST_P(SearchAnswerFailureTest, KeepsRowsBeforeBadLine)
{
    const auto &c = GetParam();
    const auto answer = parseSearchAnswer(c.answer, kTag);
    ASSERT_FALSE(answer.ok());
    EXPECT_FALSE(answer.noMatches);
    EXPECT_EQ(answer.rows.size(), c.rowsKept);
    EXPECT_EQ(answer.error->kind, c.kind);
    EXPECT_EQ(answer.error->message, c.message);
}

// no without a carriage return is an unterminated tail that the splitter drops, so the answer
// holds no line. No in another case is read as a record and fails on its fields.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchAnswerFailureTest,
    testing::Values(
        SearchFailureCase{"Empty", "", 0, ErrorKind::NoLines, "the answer holds no line"},
        SearchFailureCase{"NoUnterminated", "no", 0, ErrorKind::NoLines, "the answer holds no line"},
        SearchFailureCase{"NoInOtherCase", "No\r", 0, ErrorKind::MissingFields,
                          "line 0: record has 0 terminated fields, needs 9"},
        SearchFailureCase{"ShortSecondLine", record("1") + "2\x01short.torrent\x01\r" + record("3"), 1,
                          ErrorKind::MissingFields, "line 1: record has 2 terminated fields, needs 9"},
        SearchFailureCase{"BadNumberThirdLine", record("1") + record("2") + record("x"), 2,
                          ErrorKind::NotANumber, "line 2: field 0 (id) \"x\" is not a number"}),
    RowName());

// An answer one byte past kMaxAnswerBytes is rejected before splitting, so lineCount stays 0 even
// though the text is all line ends.
TEST(ParseSearchAnswer, AnswerOverCapIsNotParsed)
{
    const std::string answer(kMaxAnswerBytes + 1, '\r');
    const auto result = parseSearchAnswer(answer, kTag);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, ErrorKind::AnswerTooLarge);
    EXPECT_EQ(result.lineCount, 0u);
}

struct CleanCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const CleanCase &c) { return os << c.name; }
    std::string query;
    std::string expected;
};

class CleanSearchQueryTest : public testing::TestWithParam<CleanCase> {};

// Each forbidden character becomes one space, so rock & roll keeps three spaces. Afterwards only
// spaces are trimmed, and only from the ends, so tabs and inner runs stay.
TEST_P(CleanSearchQueryTest, ReplacesForbiddenAndTrimsSpaces)
{
    EXPECT_EQ(cleanSearchQuery(GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CleanSearchQueryTest,
    testing::Values(CleanCase{"AmpersandBetweenWords", "rock & roll", "rock   roll"},
                    CleanCase{"VerticalBar", "a|b", "a b"},
                    CleanCase{"LeadingCapitalCedilla",
                              "\xC7"
                              "a va",
                              "a va"},
                    CleanCase{"SmallCedillaInside", "gar\xE7on", "gar on"},
                    CleanCase{"EveryForbiddenCharacter",
                              "a|b\\c!d\xA3"
                              "e$f%g&h/i=j?k^l\xE7m\xB0n\xA7o,p;q:r-s't\"u(v)w\rx\ny",
                              "a b c d e f g h i j k l m n o p q r s t u v w x y"},
                    CleanCase{"OnlySpaces", "    ", ""}, CleanCase{"OnlyForbidden", "?!&", ""},
                    CleanCase{"InnerRunsStay", "  a  b  ", "a  b"},
                    CleanCase{"OnlySpacesTrimmed", "\ta b\t", "\ta b\t"},
                    CleanCase{"LettersWithAccentsKept", "caf\xE9 \xE0 d\xE9j\xE0", "caf\xE9 \xE0 d\xE9j\xE0"},
                    CleanCase{"AllowedPunctuationKept", "a.b_c+d#e*f", "a.b_c+d#e*f"}),
    RowName());

struct InputCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const InputCase &c) { return os << c.name; }
    std::string query, category;
    std::string expected;
};

class SearchInputErrorsTest : public testing::TestWithParam<InputCase> {};

TEST_P(SearchInputErrorsTest, ListsEveryMissingInput)
{
    const auto &c = GetParam();
    EXPECT_EQ(searchInputErrors(c.query, c.category), c.expected);
}

// The heading is followed by one message per missing input. The query message ends with CR LF,
// while the category message has no line end. All counts as a given category.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchInputErrorsTest,
    testing::Values(
        InputCase{"BothGiven", "rock", "Music", ""}, InputCase{"AllIsACategory", "rock", "All", ""},
        InputCase{"QueryMissing", "", "Music",
                  "The program has found the following errors:\r\nInsert Query String to search...\r\n"},
        InputCase{"CategoryMissing", "rock", "",
                  "The program has found the following errors:\r\nInsert Category of yours file..."},
        InputCase{"BothMissing", "", "",
                  "The program has found the following errors:\r\nInsert Query String to search...\r\n"
                  "Insert Category of yours file..."}),
    RowName());

} // namespace
} // namespace tarnwell::protocol
