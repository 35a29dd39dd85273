// Request values and catalogue texts: every conversion yields valid UTF-8 where it promises to,
// Windows-1252 bytes survive the trip through UTF-8, and case folding settles after one pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../fuzz_check.h"
#include "text_codec.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarnwell::server;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const std::string utf8 = cp1252ToUtf8(bytes);
    FUZZ_CHECK(isValidUtf8(utf8));
    FUZZ_CHECK(utf8ToCp1252(utf8) == bytes);

    const std::string request = requestTextToUtf8(bytes);
    FUZZ_CHECK(isValidUtf8(request));
    if (isValidUtf8(bytes))
        FUZZ_CHECK(request == bytes);

    // Any bytes, valid UTF-8 or not, come out as one Windows-1252 byte per character.
    const std::string single = utf8ToCp1252(bytes);
    FUZZ_CHECK(single.size() <= bytes.size());

    const std::string folded = foldCase(request);
    FUZZ_CHECK(isValidUtf8(folded));
    FUZZ_CHECK(foldCase(folded) == folded);

    for (std::size_t max : {std::size_t{0}, std::size_t{1}, size / 2, size}) {
        const std::string cut = truncateUtf8(request, max);
        FUZZ_CHECK(cut.size() <= max || max >= request.size());
        FUZZ_CHECK(request.compare(0, cut.size(), cut) == 0);
        FUZZ_CHECK(isValidUtf8(cut));
    }

    const std::string encoded = urlEncode(bytes);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            FUZZ_CHECK(i + 2 < encoded.size());
            decoded.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~');
            decoded.push_back(c);
        }
    }
    FUZZ_CHECK(decoded == bytes);
    return 0;
}
