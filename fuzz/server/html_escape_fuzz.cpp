// Texts that reach web pages: escaped text holds no markup characters, unescapes to the input,
// and a page built around it carries it only in escaped form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../fuzz_check.h"
#include "pages.h"
#include "text_codec.h"

namespace {

std::string unescape(std::string_view s)
{
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool matched = false;
        if (s[i] == '&') {
            for (const auto &[entity, c] : kEntities) {
                if (s.substr(i, entity.size()) == entity) {
                    out.push_back(c);
                    i += entity.size();
                    matched = true;
                    break;
                }
            }
            FUZZ_CHECK(matched); // a bare '&' in escaped text
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarnwell::server;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string escaped = htmlEscape(text);
    FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
    FUZZ_CHECK(unescape(escaped) == text);

    // A marker that cannot occur escaped: the page must not carry it raw.
    const std::string marked = "<x-fuzz>" + requestTextToUtf8(text);
    const std::string page = messagePage(marked, marked);
    FUZZ_CHECK(page.find("<x-fuzz>") == std::string::npos);
    return 0;
}
