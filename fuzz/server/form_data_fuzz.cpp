// Targets, queries and form bodies from requests: decoding never grows the text, no value comes
// without a name, and every multipart field is a piece of the body it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../fuzz_check.h"
#include "form_data.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarnwell::server;
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    for (const bool plusIsSpace : {false, true}) {
        const std::string decoded = percentDecode(text, plusIsSpace);
        FUZZ_CHECK(decoded.size() <= text.size());
        if (text.find_first_of("%+") == std::string_view::npos)
            FUZZ_CHECK(decoded == text);
    }
    for (const auto &[name, value] : parseQuery(text))
        FUZZ_CHECK(!name.empty() && name.size() + value.size() <= text.size());

    // The first byte picks how many of the next bytes are the boundary; the rest is the body.
    if (size == 0)
        return 0;
    const std::size_t boundaryLength = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
    const std::string boundary(text.substr(1, boundaryLength));
    const std::string_view body = text.substr(1 + boundaryLength);
    const auto parts = parseMultipart(body, boundary);
    if (parts) {
        FUZZ_CHECK(!parts->empty());
        for (const auto &[name, part] : *parts) {
            FUZZ_CHECK(!name.empty() && name == part.name);
            FUZZ_CHECK(body.find(part.content) != std::string_view::npos);
        }
    }
    // The same body through a request: read as a form exactly when the parser reads it.
    if (boundary.find_first_of("\";\\ \t\r\n") == std::string::npos) {
        const auto request =
            makeRequest("POST", "/x", std::string(body), "multipart/form-data; boundary=" + boundary, "");
        FUZZ_CHECK(request.has_value() == parts.has_value());
        if (request)
            FUZZ_CHECK(request->parts.size() == parts->size());
    }
    return 0;
}
