/*
 * Tests the text helpers. splitOn and splitLines cut text into pieces that each end with a
 * separator, replaceAll replaces text while ignoring letter case in ASCII and Windows-1252, and
 * two functions convert between Windows-1252 and UTF-8. Each suite is a table whose rows run
 * through one TEST_P; the codec table checks both directions at once, and utf8ToWindows1252 gets
 * its own table for input it cannot map.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/text.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RowName;
using Pieces = std::vector<std::string_view>;

struct SplitCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const SplitCase &c) { return os << c.name; }
    std::string text;
    std::string separator;
    Pieces expected;
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

// A piece is returned only when a separator follows it, so text after the last separator is
// dropped. With a carriage-return separator, splitLines must agree with splitOn.
TEST_P(SplitTest, GivesOnlyTerminatedPieces)
{
    const auto &c = GetParam();
    EXPECT_EQ(splitOn(c.text, c.separator), c.expected);
    if (c.separator == "\r") {
        EXPECT_EQ(splitLines(c.text), c.expected);
    }
}

// A line feed after a carriage return is not part of the line end and starts the next piece. An
// empty separator yields no pieces, and so does a two-byte separator even where the text contains
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    testing::Values(SplitCase{"TwoLines", "a\rb\r", "\r", {"a", "b"}},
                    SplitCase{"UnterminatedTailDropped", "a\rb", "\r", {"a"}},
                    SplitCase{"LineFeedStartsNextLine", "a\r\nb\r", "\r", {"a", "\nb"}},
                    SplitCase{"EmptyText", "", "\r", {}}, SplitCase{"NoLineEnd", "ok", "\r", {}},
                    SplitCase{"ConsecutiveSeparatorsGiveEmptyPiece", "a\r\rb\r", "\r", {"a", "", "b"}},
                    SplitCase{"LoneSeparator", "\r", "\r", {""}},
                    SplitCase{"FieldsAtCodeOne", "1\x01name\x01\x01", "\x01", {"1", "name", ""}},
                    SplitCase{"LastFieldWithoutTerminatorLost", "1\x01name", "\x01", {"1"}},
                    SplitCase{"EmptySeparator", "a\rb\r", "", {}},
                    SplitCase{"LongerSeparatorNeverMatches",
                              "a\x01\x01"
                              "b\x01\x01",
                              "\x01\x01",
                              {}}),
    RowName());

// A 100000-character line comes back whole, so splitLines puts no cap on line length.
TEST(SplitLines, LineLengthHasNoLimit)
{
    const std::string longLine(100'000, 'x');
    const std::string text = "a\r" + longLine + "\rb\r";
    const auto lines = splitLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], longLine);
    EXPECT_EQ(lines[2], "b");
}

struct ReplaceCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const ReplaceCase &c) { return os << c.name; }
    std::string find, replacement, text;
    std::string expected;
};

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

// Matches are found left to right without overlap, and inserted text is never searched again. So
// aaa with aa replaced by b gives ba, and replacing a by AA does not loop. An empty find leaves
// the text unchanged.
TEST_P(ReplaceAllTest, ReplacesIgnoringCase)
{
    const auto &c = GetParam();
    EXPECT_EQ(replaceAll(c.find, c.replacement, c.text), c.expected);
}

// Case pairs include Windows-1252 letters outside ASCII, such as C7 with E7 and 9F with FF. D7 and
// F7 are not a pair, and DF has no capital, so FF does not match it.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAllTest,
    testing::Values(ReplaceCase{"AsciiEitherCase", "x", " ", "aXbx", "a b "},
                    ReplaceCase{"NoOccurrenceUnchanged", "x", " ", "abc", "abc"},
                    ReplaceCase{"EmptyFindUnchanged", "", "-", "abc", "abc"},
                    ReplaceCase{"EmptyText", "x", " ", "", ""},
                    ReplaceCase{"ReplacementHoldingFindDoesNotLoop", "a", "AA", "aba", "AAbAA"},
                    ReplaceCase{"MultiByteFind", "AB", "-", "xabyAbzaB", "x-y-z-"},
                    ReplaceCase{"CedillaBothCases", "\xE7", " ",
                                "\xC7"
                                "a\xE7",
                                " a "},
                    ReplaceCase{"EAcuteBothCases", "\xC9", "e", "caf\xE9 CAF\xC9", "cafe CAFe"},
                    ReplaceCase{"SCaronPair", "\x9A", "s", "\x8A\x9A", "ss"},
                    ReplaceCase{"OeLigaturePair", "\x8C", "oe", "\x9C", "oe"},
                    ReplaceCase{"ZCaronPair", "\x9E", "z", "\x8E", "z"},
                    ReplaceCase{"YDiaeresisPair", "\xFF", "y", "\x9F\xFF", "yy"},
                    ReplaceCase{"TimesAndDivideAreNoPair", "\xD7", "*", "\xF7\xD7", "\xF7*"},
                    ReplaceCase{"SharpSHasNoCapital", "\xDF", "ss", "\xFF\xDF", "\xFFss"},
                    ReplaceCase{"OverlappingCandidatesLeftToRight", "aa", "b", "aaa", "ba"}),
    RowName());

struct CodecCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const CodecCase &c) { return os << c.name; }
    std::string windows1252;
    std::string utf8;
};

class Windows1252ToUtf8Test : public testing::TestWithParam<CodecCase> {};

// Each row is checked in both directions, so utf8ToWindows1252 must undo every mapping in the
// table.
TEST_P(Windows1252ToUtf8Test, ConvertsBothWays)
{
    const auto &c = GetParam();
    EXPECT_EQ(windows1252ToUtf8(c.windows1252), c.utf8);
    EXPECT_EQ(utf8ToWindows1252(c.utf8), c.windows1252);
}

// Bytes 81 and 9D pass through as the C1 code points of the same value, which keeps the mapping
// reversible.
INSTANTIATE_TEST_SUITE_P(
    Table, Windows1252ToUtf8Test,
    testing::Values(CodecCase{"Ascii", "Total Users: 12", "Total Users: 12"},
                    CodecCase{"Latin1Range", "caf\xE9 \xC7", "caf\u00e9 \u00c7"},
                    CodecCase{"Copyright", "\xA9\xA9", "\u00a9\u00a9"}, CodecCase{"Euro", "\x80", "\u20ac"},
                    CodecCase{"QuotesAndDashes", "\x93x\x94\x96", "\u201cx\u201d\u2013"},
                    CodecCase{"CaronsAndLigature", "\x8A\x9A\x8C\x9E\x9F", "\u0160\u0161\u0152\u017e\u0178"},
                    CodecCase{"UndefinedByteKeepsC1Value", "\x81\x9D", "\xC2\x81\xC2\x9D"},
                    CodecCase{"Empty", "", ""}),
    RowName());

// All 256 byte values must survive the trip to UTF-8 and back.
TEST(Windows1252ToUtf8, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
}

struct Utf8Case {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const Utf8Case &c) { return os << c.name; }
    std::string utf8;
    std::string expected;
};

class Utf8ToWindows1252Test : public testing::TestWithParam<Utf8Case> {};

// Anything with no Windows-1252 byte becomes a question mark. Valid UTF-8 gives one per character,
// including four-byte characters, while malformed input gives one per byte, as the overlong and
// surrogate rows show. U+0080 is refused as well, because byte 80 stands for a different
// character.
TEST_P(Utf8ToWindows1252Test, UnmappableBecomesQuestionMark)
{
    EXPECT_EQ(utf8ToWindows1252(GetParam().utf8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8ToWindows1252Test,
                         testing::Values(Utf8Case{"OutsideCodePage", "a\u65e5\u672cb", "a??b"},
                                         Utf8Case{"FourByteCharacter", "\U0001F600", "?"},
                                         Utf8Case{"C1WhoseByteMeansAnotherCharacter", "\xC2\x80", "?"},
                                         Utf8Case{"TruncatedSequence", "ab\xC3", "ab?"},
                                         Utf8Case{"StrayContinuationByte", "\x80x", "?x"},
                                         Utf8Case{"OverlongSlash", "\xC0\xAF", "??"},
                                         Utf8Case{"Surrogate", "\xED\xA0\x80", "???"}),
                         RowName());

} // namespace
} // namespace tarnwell::protocol
