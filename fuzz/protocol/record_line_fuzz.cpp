// ParseRecordLine against SplitOn of the same line, plus the text helpers the search box and the
// window boundary use. The first byte chooses how many following bytes form the catalogue tag.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/record.h"
#include "protocol/search_query.h"
#include "protocol_checks.h"

using namespace tarnwell::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    if (input.empty())
        return 0;
    const std::size_t tagLength =
        std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16, input.size() - 1);
    const std::string_view tag = input.substr(1, tagLength);
    const std::string_view line = input.substr(1 + tagLength);

    const auto row = parseRecordLine(line, tag);
    const auto fields = splitOn(line, std::string_view(&kFieldEnd, 1));
    if (fields.size() < kRecordFields) {
        FUZZ_CHECK(!row.ok() && row.error().kind == ErrorKind::MissingFields);
    } else if (row.ok()) {
        const auto &r = row.value();
        FUZZ_CHECK(r.record.serverFileName == fields[1] && r.record.description == fields[2] &&
                   r.hits == fields[7] && r.views == fields[8]);
        const auto name = displayName(fields[1], tag);
        FUZZ_CHECK(name.ok() && name.value() == r.displayName());
        fuzz::checkRow(r, false);
    } else {
        FUZZ_CHECK(row.error().kind != ErrorKind::MissingFields && !row.error().message.empty());
    }

    FUZZ_CHECK(utf8ToWindows1252(windows1252ToUtf8(line)) == line);
    const std::string cleaned = cleanSearchQuery(line);
    for (const char c : kForbiddenSearchCharacters)
        FUZZ_CHECK(findNoCase(cleaned, std::string_view(&c, 1)) == std::string_view::npos);
    FUZZ_CHECK(cleaned.empty() || (cleaned.front() != ' ' && cleaned.back() != ' '));
    FUZZ_CHECK(cleaned.size() <= line.size());
    if (tag.size() == 1) // a longer find may leave a new match where its neighbours meet
        FUZZ_CHECK(findNoCase(replaceAll(tag, "", line), tag) == std::string_view::npos);
    return 0;
}
