#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "protocol/catalog_page.h"
#include "protocol/search_answer.h"
#include "protocol/search_query.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RecordLine;
using test::RowName;

constexpr std::string_view kTag = "[cat.example]";

std::string Record(std::string_view id)
{
    return RecordLine({id, "Song[cat.example].torrent", "tune", "2", "4096", "1", "4", "8", "16"});
}

TEST(ParseSearchAnswer, EveryLineIsARecord)
{
    const auto answer = ParseSearchAnswer(Record("7") + Record("8") + Record("9"), kTag);
    ASSERT_TRUE(answer.ok()) << answer.Error->Message;
    EXPECT_FALSE(answer.NoMatches);
    EXPECT_EQ(answer.LineCount, 3u);
    ASSERT_EQ(answer.Rows.size(), 3u);
    EXPECT_EQ(answer.Rows[0].Record.Id, 7);
    EXPECT_EQ(answer.Rows[2].Record.Id, 9);
    EXPECT_EQ(answer.Rows[2].DisplayName(), "Song");
}

TEST(ParseSearchAnswer, NoMeansNoMatches)
{
    for (const std::string &text : {std::string("no\r"), "no\r" + Record("1")}) {
        const auto answer = ParseSearchAnswer(text, kTag);
        EXPECT_TRUE(answer.ok());
        EXPECT_TRUE(answer.NoMatches);
        EXPECT_TRUE(answer.Rows.empty());
    }
}

struct SearchFailureCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const SearchFailureCase &c) { return os << c.Name; }
    std::string Answer;
    std::size_t RowsKept;
    ErrorKind Kind;
    std::string Message;
};

class SearchAnswerFailureTest : public testing::TestWithParam<SearchFailureCase> {};

TEST_P(SearchAnswerFailureTest, KeepsRowsBeforeBadLine)
{
    const auto &c = GetParam();
    const auto answer = ParseSearchAnswer(c.Answer, kTag);
    ASSERT_FALSE(answer.ok());
    EXPECT_FALSE(answer.NoMatches);
    EXPECT_EQ(answer.Rows.size(), c.RowsKept);
    EXPECT_EQ(answer.Error->Kind, c.Kind);
    EXPECT_EQ(answer.Error->Message, c.Message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchAnswerFailureTest,
    testing::Values(
        SearchFailureCase{"Empty", "", 0, ErrorKind::NoLines, "the answer holds no line"},
        SearchFailureCase{"NoUnterminated", "no", 0, ErrorKind::NoLines, "the answer holds no line"},
        SearchFailureCase{"NoInOtherCase", "No\r", 0, ErrorKind::MissingFields,
                          "line 0: record has 0 terminated fields, needs 9"},
        SearchFailureCase{"ShortSecondLine", Record("1") + "2\x01short.torrent\x01\r" + Record("3"), 1,
                          ErrorKind::MissingFields, "line 1: record has 2 terminated fields, needs 9"},
        SearchFailureCase{"BadNumberThirdLine", Record("1") + Record("2") + Record("x"), 2,
                          ErrorKind::NotANumber, "line 2: field 0 (id) \"x\" is not a number"}),
    RowName());

TEST(ParseSearchAnswer, AnswerOverCapIsNotParsed)
{
    const std::string answer(kMaxAnswerBytes + 1, '\r');
    const auto result = ParseSearchAnswer(answer, kTag);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.Error->Kind, ErrorKind::AnswerTooLarge);
    EXPECT_EQ(result.LineCount, 0u);
}

struct CleanCase {
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const CleanCase &c) { return os << c.Name; }
    std::string Query;
    std::string Expected;
};

class CleanSearchQueryTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanSearchQueryTest, ReplacesForbiddenAndTrimsSpaces)
{
    EXPECT_EQ(CleanSearchQuery(GetParam().Query), GetParam().Expected);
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
    std::string Name;
    friend std::ostream &operator<<(std::ostream &os, const InputCase &c) { return os << c.Name; }
    std::string Query, Category;
    std::string Expected;
};

class SearchInputErrorsTest : public testing::TestWithParam<InputCase> {};

TEST_P(SearchInputErrorsTest, ListsEveryMissingInput)
{
    const auto &c = GetParam();
    EXPECT_EQ(SearchInputErrors(c.Query, c.Category), c.Expected);
}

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
