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
    const SearchAnswer answer = ParseSearchAnswer(bytes, kTag);
    const auto lines = SplitLines(bytes);

    FUZZ_CHECK(answer.LineCount == lines.size());
    if (lines.empty()) {
        FUZZ_CHECK(!answer.ok() && answer.Error->Kind == ErrorKind::NoLines && answer.Rows.empty());
    } else if (lines[0] == kNoMatchesMarker) {
        FUZZ_CHECK(answer.ok() && answer.NoMatches && answer.Rows.empty());
    } else {
        FUZZ_CHECK(!answer.NoMatches);
        for (std::size_t i = 0; i < answer.Rows.size(); ++i) {
            const auto alone = ParseRecordLine(lines[i], kTag);
            FUZZ_CHECK(alone.ok() && fuzz::SameRow(alone.value(), answer.Rows[i]));
            fuzz::CheckRow(answer.Rows[i], true);
        }
        if (answer.ok())
            FUZZ_CHECK(answer.Rows.size() == lines.size());
        else
            FUZZ_CHECK(answer.ErrorLine == answer.Rows.size() &&
                       !ParseRecordLine(lines[answer.ErrorLine], kTag));
    }

    const LoginOutcome login = ParseLoginAnswer(bytes);
    FUZZ_CHECK(login == (lines.empty()      ? LoginOutcome::NoAnswer
                         : lines[0] == "ok" ? LoginOutcome::Accepted
                                            : LoginOutcome::Refused));
    const auto update = ParseUpdateAnswer(bytes);
    FUZZ_CHECK(update.has_value() == (lines.size() >= 2));
    if (update)
        FUZZ_CHECK(update->Version == lines[0] && update->PatchName == lines[1]);
    return 0;
}
