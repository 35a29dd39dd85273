// libFuzzer target for the patch header reader: any bytes must give a header or an error,
// never a read past the end, and a header that agrees with itself.
#include "patch/patch_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

using namespace tarnwell::patch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const unsigned char> bytes(data, size);
    const auto whole = readPatchHeader(bytes, HeaderScope::Whole);
    const auto version = readPatchHeader(bytes, HeaderScope::VersionOnly);
    if (whole) {
        if (!version || version->version != whole->version)
            std::abort();
        if (whole->contentOffset > size || whole->entries.size() != data[whole->version.size() + 1])
            std::abort();
        for (const PatchEntry &e : whole->entries)
            if (e.folder.find('\\') != std::string::npos)
                std::abort();
    } else if (whole.error().kind != PatchErrorKind::Truncated &&
               whole.error().kind != PatchErrorKind::BadSize) {
        std::abort();
    }
    if (version && version->contentOffset > size)
        std::abort();
    // The size text rule on its own, over the same bytes.
    (void)parseSizeText(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
