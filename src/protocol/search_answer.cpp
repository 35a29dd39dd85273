/*
 * Checks the answer's size, splits it into carriage-return lines and parses each line as a record,
 * stopping at the first bad one. A first line of exactly "no" means no matches.
 */
#include "protocol/search_answer.h"

#include "protocol/catalog_page.h"
#include "protocol/text.h"

namespace tarnwell::protocol {

SearchAnswer parseSearchAnswer(std::string_view bytes, std::string_view catalogTag)
{
    SearchAnswer answer;
    if (bytes.size() > kMaxAnswerBytes) {
        answer.error = ProtocolError{ErrorKind::AnswerTooLarge, "answer of " + std::to_string(bytes.size()) +
                                                                    " bytes is over the limit of " +
                                                                    std::to_string(kMaxAnswerBytes)};
        return answer;
    }
    const auto lines = splitLines(bytes);
    // Set before any check of content, so it counts a "no" line too; an oversize answer leaves it
    // 0.
    answer.lineCount = lines.size();
    if (lines.empty()) {
        answer.error = ProtocolError{ErrorKind::NoLines, "the answer holds no line"};
        return answer;
    }
    if (lines.front() == kNoMatchesMarker) {
        answer.noMatches = true;
        return answer;
    }
    answer.rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The row is parsed in place at the back and popped on failure, so rows holds only good
        // rows.
        if (auto error = detail::parseRecordInto(lines[i], catalogTag, answer.rows.emplace_back())) {
            answer.rows.pop_back();
            answer.errorLine = i;
            answer.error = ProtocolError{error->kind, "line " + std::to_string(i) + ": " + error->message};
            break;
        }
    }
    return answer;
}

} // namespace tarnwell::protocol
