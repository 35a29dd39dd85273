// ParseSearchAnswer, and the log-in and update answers, against a plain split of the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/answers.h"
#include "protocol/search_answer.h"
#include "protocol_checks.h"

using namespace tarnwell::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    constexpr std::string_view kTag = "[Cat.Example]";
    const SearchAnswer answer = parseSearchAnswer(bytes, kTag);
    const auto lines = splitLines(bytes);

    // lineCount counts every split line, even when parsing stopped early.
    FUZZ_CHECK(answer.lineCount == lines.size());
    if (lines.empty()) {
        FUZZ_CHECK(!answer.ok() && answer.error->kind == ErrorKind::NoLines && answer.rows.empty());
    } else if (lines[0] == kNoMatchesMarker) {
        FUZZ_CHECK(answer.ok() && answer.noMatches && answer.rows.empty());
    } else {
        FUZZ_CHECK(!answer.noMatches);
        // A search answer has no header lines, so row i comes from line i and must equal that line
        // parsed alone.
        for (std::size_t i = 0; i < answer.rows.size(); ++i) {
            const auto alone = parseRecordLine(lines[i], kTag);
            FUZZ_CHECK(alone.ok() && fuzz::sameRow(alone.value(), answer.rows[i]));
            fuzz::checkRow(answer.rows[i], true);
        }
        if (answer.ok())
            FUZZ_CHECK(answer.rows.size() == lines.size());
        else
            FUZZ_CHECK(answer.errorLine == answer.rows.size() &&
                       !parseRecordLine(lines[answer.errorLine], kTag));
    }

    // Only the first line decides: "ok" is accepted, any other first line is refused, and no lines
    // at all means no answer.
    const LoginOutcome login = parseLoginAnswer(bytes);
    FUZZ_CHECK(login == (lines.empty()      ? LoginOutcome::NoAnswer
                         : lines[0] == "ok" ? LoginOutcome::Accepted
                                            : LoginOutcome::Refused));
    const auto update = parseUpdateAnswer(bytes);
    // An update answer exists exactly when there are at least two lines, with the version on the
    // first and the patch name on the second.
    FUZZ_CHECK(update.has_value() == (lines.size() >= 2));
    if (update)
        FUZZ_CHECK(update->version == lines[0] && update->patchName == lines[1]);
    return 0;
}
