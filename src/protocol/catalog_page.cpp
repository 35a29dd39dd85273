/*
 * Parses a catalogue page answer: four header lines (users, torrents, next, prev), then one record
 * per line through detail::parseRecordInto. LineReader walks the lines in place with memchr, and
 * bytes after the last line end are ignored. On a failure the page keeps every header line and row
 * read before it, with error and errorLine naming the line that failed.
 */
#include "protocol/catalog_page.h"

#include <cstring>

#include "protocol/text.h"

namespace tarnwell::protocol {

namespace {

// Walks the carriage-return-ended lines of an answer without building a list of them.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool next(std::string_view &line)
    {
        if (p_ >= end_)
            return false;
        const auto *hit =
            static_cast<const char *>(std::memchr(p_, kLineEnd, static_cast<std::size_t>(end_ - p_)));
        // Bytes after the last line end are never returned as a line.
        if (!hit)
            return false;
        line = std::string_view(p_, static_cast<std::size_t>(hit - p_));
        p_ = hit + 1;
        return true;
    }

    std::size_t countRemaining() const
    {
        std::size_t n = 0;
        // Counts only lines that are ended, from the current position, so rows are reserved once:
        // "a\rb\rc" gives 2.
        for (const char *p = p_; p < end_; ++n) {
            p = static_cast<const char *>(std::memchr(p, kLineEnd, static_cast<std::size_t>(end_ - p)));
            if (!p)
                break;
            ++p;
        }
        return n;
    }

  private:
    const char *p_;
    const char *end_;
};

} // namespace

CatalogPage parseCatalogPage(std::string_view bytes, std::string_view catalogTag)
{
    CatalogPage page;
    if (bytes.size() > kMaxAnswerBytes) {
        page.error = ProtocolError{ErrorKind::AnswerTooLarge, "answer of " + std::to_string(bytes.size()) +
                                                                  " bytes is over the limit of " +
                                                                  std::to_string(kMaxAnswerBytes)};
        return page;
    }

    LineReader reader(bytes);
    // Pointers in line order let one loop fill the four header fields.
    std::optional<std::string> *const header[] = {&page.users, &page.torrents, &page.next, &page.prev};
    std::string_view line;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!reader.next(line)) {
            // errorLine is the index of the header line that was missing, equal to how many were
            // read.
            page.errorLine = i;
            page.error = i == 0
                             ? ProtocolError{ErrorKind::NoLines, "the answer holds no line"}
                             : ProtocolError{ErrorKind::MissingHeaderLines,
                                             "the page has " + std::to_string(i) + " of its 4 header lines"};
            return page;
        }
        header[i]->emplace(line);
        if (i == 1 && page.isEmptyCatalog())
            return page;
    }

    page.rows.reserve(reader.countRemaining());
    for (std::size_t index = 4; reader.next(line); ++index) {
        if (auto error = detail::parseRecordInto(line, catalogTag, page.rows.emplace_back())) {
            // The row is built in place before it is parsed, so a bad one is removed, leaving only
            // good rows; parsing stops at the first bad line.
            page.rows.pop_back();
            page.errorLine = index;
            page.error = ProtocolError{error->kind, "line " + std::to_string(index) + ": " + error->message};
            break;
        }
    }
    return page;
}

} // namespace tarnwell::protocol
