#include "protocol/search_answer.h"

#include "protocol/catalog_page.h"
#include "protocol/text.h"

namespace tarnwell::protocol {

SearchAnswer ParseSearchAnswer(std::string_view bytes, std::string_view catalogTag)
{
    SearchAnswer answer;
    if (bytes.size() > kMaxAnswerBytes) {
        answer.Error = ProtocolError{ErrorKind::AnswerTooLarge, "answer of " + std::to_string(bytes.size()) +
                                                                    " bytes is over the limit of " +
                                                                    std::to_string(kMaxAnswerBytes)};
        return answer;
    }
    const auto lines = SplitLines(bytes);
    answer.LineCount = lines.size();
    if (lines.empty()) {
        answer.Error = ProtocolError{ErrorKind::NoLines, "the answer holds no line"};
        return answer;
    }
    if (lines.front() == kNoMatchesMarker) {
        answer.NoMatches = true;
        return answer;
    }
    answer.Rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto error = detail::ParseRecordInto(lines[i], catalogTag, answer.Rows.emplace_back())) {
            answer.Rows.pop_back();
            answer.ErrorLine = i;
            answer.Error = ProtocolError{error->Kind, "line " + std::to_string(i) + ": " + error->Message};
            break;
        }
    }
    return answer;
}

} // namespace tarnwell::protocol
