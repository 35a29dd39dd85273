// ParseCatalogPage against a plain split of the same bytes: same header lines, same rows, and
// the failure on the line where a record line alone fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/catalog_page.h"
#include "protocol_checks.h"

using namespace tarnwell::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    constexpr std::string_view kTag = "[127.0.0.1]";
    const CatalogPage page = parseCatalogPage(bytes, kTag);
    const auto lines = splitLines(bytes);

    // These are the four optional header fields in the order the first four lines fill them, so a
    // single loop can check each one against its own line.
    const std::optional<std::string> *header[] = {&page.users, &page.torrents, &page.next, &page.prev};
    const bool empty = lines.size() >= 2 && lines[1] == kEmptyMarker;
    // When the empty-catalogue marker is on the second line, only two header lines exist.
    // Otherwise there are up to four: with three lines, users, torrents and next are set and prev
    // is not.
    const std::size_t headerLines = empty ? 2 : std::min<std::size_t>(lines.size(), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        FUZZ_CHECK(header[i]->has_value() == (i < headerLines));
        if (i < headerLines)
            FUZZ_CHECK(**header[i] == lines[i]);
    }
    FUZZ_CHECK(page.isEmptyCatalog() == empty);

    if (lines.empty()) {
        FUZZ_CHECK(page.error && page.error->kind == ErrorKind::NoLines);
        return 0;
    }
    if (empty) {
        FUZZ_CHECK(page.ok() && page.rows.empty());
        return 0;
    }
    if (lines.size() < 4) {
        FUZZ_CHECK(page.error && page.error->kind == ErrorKind::MissingHeaderLines && page.rows.empty());
        return 0;
    }

    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const auto alone = parseRecordLine(lines[4 + i], kTag);
        FUZZ_CHECK(alone.ok() && fuzz::sameRow(alone.value(), page.rows[i]));
        fuzz::checkRow(page.rows[i], true);
    }
    if (page.ok()) {
        FUZZ_CHECK(page.rows.size() == lines.size() - 4);
    } else {
        FUZZ_CHECK(page.errorLine == 4 + page.rows.size() && page.errorLine < lines.size());
        const auto alone = parseRecordLine(lines[page.errorLine], kTag);
        FUZZ_CHECK(!alone.ok() && alone.error().kind == page.error->kind);
        FUZZ_CHECK(!page.error->message.empty());
    }
    return 0;
}
