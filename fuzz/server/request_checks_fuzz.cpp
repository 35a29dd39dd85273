// Ids, counts and peer addresses from requests: what is accepted is exactly what the checks
// promise, so nothing else reaches a query or a path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../fuzz_check.h"
#include "request_checks.h"

namespace {

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool allAlnum(std::string_view s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarnwell::server;
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    FUZZ_CHECK(isWellFormedInstallId(text) == (!text.empty() && text.size() <= 64 && allAlnum(text)));

    if (const auto id = parseTorrentId(text)) {
        FUZZ_CHECK(allDigits(text));
        FUZZ_CHECK(*id >= 1 && *id <= 2147483647);
    }

    // The first byte picks the largest count allowed, the rest is the text.
    if (size > 0) {
        const std::int64_t max = std::int64_t{1} << (data[0] % 63);
        const std::string_view rest = text.substr(1);
        if (const auto count = parseCount(rest, max)) {
            FUZZ_CHECK(allDigits(rest));
            FUZZ_CHECK(*count >= 0 && *count <= max);
        }
    }

    if (isLoopbackPeer(text))
        FUZZ_CHECK(text.rfind("127.", 0) == 0 || text == "::1" || text.rfind("::ffff:127.", 0) == 0);
    return 0;
}
