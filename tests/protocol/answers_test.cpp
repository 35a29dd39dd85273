/*
 * Table tests for the parsers of the server's login and update-check answers. Lines end only at a
 * carriage return; a line feed is ordinary text. A login is Accepted only when the first
 * terminated line is exactly "ok". An answer with no terminated line, or one over kMaxAnswerBytes,
 * is NoAnswer. An update answer needs both a version line and a patch-name line terminated, and
 * anything after them is ignored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "protocol/answers.h"
#include "protocol/catalog_page.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RowName;

struct LoginCase {
    std::string name;
    // Prints only the row name, so gtest output for a parameter shows its name rather than the
    // answer bytes.
    friend std::ostream &operator<<(std::ostream &os, const LoginCase &c) { return os << c.name; }
    std::string answer;
    LoginOutcome expected;
};

class LoginAnswerTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginAnswerTest, FirstLineDecides)
{
    EXPECT_EQ(parseLoginAnswer(GetParam().answer), GetParam().expected);
}

// "ok\n" is NoAnswer, not Accepted, because a line feed ends no line. Any other first line,
// including an empty one, is Refused.
INSTANTIATE_TEST_SUITE_P(Table, LoginAnswerTest,
                         testing::Values(LoginCase{"Ok", "ok\r", LoginOutcome::Accepted},
                                         LoginCase{"OkCrLf", "ok\r\n", LoginOutcome::Accepted},
                                         LoginCase{"OkThenMore", "ok\rwelcome\rtail", LoginOutcome::Accepted},
                                         LoginCase{"UpperCase", "OK\r", LoginOutcome::Refused},
                                         LoginCase{"TrailingSpace", "ok \r", LoginOutcome::Refused},
                                         LoginCase{"EmptyFirstLine", "\rok\r", LoginOutcome::Refused},
                                         LoginCase{"OkWithLineFeedOnly", "ok\n", LoginOutcome::NoAnswer},
                                         LoginCase{"Unterminated", "ok", LoginOutcome::NoAnswer},
                                         LoginCase{"Empty", "", LoginOutcome::NoAnswer}),
                         RowName());

// The answer starts with "ok\r" and is padded with spaces to one byte over kMaxAnswerBytes. The
// size check wins over the valid first line.
TEST(ParseLoginAnswer, AnswerOverCapCountsAsNoAnswer)
{
    std::string answer = "ok\r";
    answer.resize(kMaxAnswerBytes + 1, ' ');
    EXPECT_EQ(parseLoginAnswer(answer), LoginOutcome::NoAnswer);
}

struct UpdateCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const UpdateCase &c) { return os << c.name; }
    std::string answer;
    std::optional<UpdateInfo> expected;
};

class UpdateAnswerTest : public testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateAnswerTest, NeedsTwoTerminatedLines)
{
    EXPECT_EQ(parseUpdateAnswer(GetParam().answer), GetParam().expected);
}

// In the CrLf row, the line feed after the first carriage return becomes the first character of
// the patch name, "\nTarnwell.upd". The endpoints test shows patchUrl encodes it as %0A.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateAnswerTest,
    testing::Values(UpdateCase{"VersionAndPatch", "1.1\rTarnwell.upd\r", UpdateInfo{"1.1", "Tarnwell.upd"}},
                    UpdateCase{"LaterLinesIgnored", "0.9\rTarnwell.upd\rnotes\rmore",
                               UpdateInfo{"0.9", "Tarnwell.upd"}},
                    UpdateCase{"CrLfPatchNameStartsWithLineFeed", "1.1\r\nTarnwell.upd\r\n",
                               UpdateInfo{"1.1", "\nTarnwell.upd"}},
                    UpdateCase{"OneLine", "1.1\r", std::nullopt},
                    UpdateCase{"UnterminatedPatchName", "1.1\rTarnwell.upd", std::nullopt},
                    UpdateCase{"NoCarriageReturn", "1.1", std::nullopt},
                    UpdateCase{"Empty", "", std::nullopt}),
    RowName());

} // namespace
} // namespace tarnwell::protocol
