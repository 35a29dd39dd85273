/*
 * Parses the server's two short answers, log-in and update check, by splitting off only the first
 * lines they need. An answer over kMaxAnswerBytes counts as no answer and is not scanned.
 */
#include "protocol/answers.h"

#include <cstring>

#include "protocol/catalog_page.h"
#include "protocol/text.h"

namespace tarnwell::protocol {

namespace {

// The first `count` lines, or fewer when the answer has fewer; the rest is not scanned.
std::vector<std::string_view> firstLines(std::string_view text, std::size_t count)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (lines.size() < count) {
        // A last line without its line end is never returned, so "ok" alone gives no lines.
        const std::size_t end = text.find(kLineEnd, pos);
        if (end == std::string_view::npos)
            break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

} // namespace

LoginOutcome parseLoginAnswer(std::string_view bytes)
{
    if (bytes.size() > kMaxAnswerBytes)
        return LoginOutcome::NoAnswer;
    const auto lines = firstLines(bytes, 1);
    if (lines.empty())
        return LoginOutcome::NoAnswer;
    // The comparison is exact: "OK" or "ok " is Refused.
    return lines.front() == "ok" ? LoginOutcome::Accepted : LoginOutcome::Refused;
}

std::optional<UpdateInfo> parseUpdateAnswer(std::string_view bytes)
{
    if (bytes.size() > kMaxAnswerBytes)
        return std::nullopt;
    const auto lines = firstLines(bytes, 2);
    if (lines.size() < 2)
        return std::nullopt;
    // Example: "1.2\rp.pat\r" gives version "1.2" and patch name "p.pat".
    return UpdateInfo{std::string(lines[0]), std::string(lines[1])};
}

} // namespace tarnwell::protocol
