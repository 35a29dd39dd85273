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
    const CatalogPage page = ParseCatalogPage(bytes, kTag);
    const auto lines = SplitLines(bytes);

    const std::optional<std::string> *header[] = {&page.Users, &page.Torrents, &page.Next, &page.Prev};
    const bool empty = lines.size() >= 2 && lines[1] == kEmptyMarker;
    const std::size_t headerLines = empty ? 2 : std::min<std::size_t>(lines.size(), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        FUZZ_CHECK(header[i]->has_value() == (i < headerLines));
        if (i < headerLines)
            FUZZ_CHECK(**header[i] == lines[i]);
    }
    FUZZ_CHECK(page.IsEmptyCatalog() == empty);

    if (lines.empty()) {
        FUZZ_CHECK(page.Error && page.Error->Kind == ErrorKind::NoLines);
        return 0;
    }
    if (empty) {
        FUZZ_CHECK(page.ok() && page.Rows.empty());
        return 0;
    }
    if (lines.size() < 4) {
        FUZZ_CHECK(page.Error && page.Error->Kind == ErrorKind::MissingHeaderLines && page.Rows.empty());
        return 0;
    }

    for (std::size_t i = 0; i < page.Rows.size(); ++i) {
        const auto alone = ParseRecordLine(lines[4 + i], kTag);
        FUZZ_CHECK(alone.ok() && fuzz::SameRow(alone.value(), page.Rows[i]));
        fuzz::CheckRow(page.Rows[i], true);
    }
    if (page.ok()) {
        FUZZ_CHECK(page.Rows.size() == lines.size() - 4);
    } else {
        FUZZ_CHECK(page.ErrorLine == 4 + page.Rows.size() && page.ErrorLine < lines.size());
        const auto alone = ParseRecordLine(lines[page.ErrorLine], kTag);
        FUZZ_CHECK(!alone.ok() && alone.error().Kind == page.Error->Kind);
        FUZZ_CHECK(!page.Error->Message.empty());
    }
    return 0;
}
