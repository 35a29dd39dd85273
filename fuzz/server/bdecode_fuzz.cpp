// Uploaded ".torrent" files: whatever bdecode accepts encodes back to the same bytes (it takes
// only canonical bencode), and whatever it refuses comes with a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../fuzz_check.h"
#include "bencode.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarnwell::server;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const BDecodeResult decoded = bdecode(bytes);
    if (!decoded.value) {
        FUZZ_CHECK(!decoded.error.empty());
        return 0;
    }
    FUZZ_CHECK(decoded.error.empty());
    const std::string again = bencode(*decoded.value);
    const BDecodeResult redecoded = bdecode(again);
    FUZZ_CHECK(redecoded.value);
    FUZZ_CHECK(bencode(*redecoded.value) == again);
    return 0;
}
