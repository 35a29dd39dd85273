#pragma once

#include "base/windows1252.h"
#include "patch/patch_error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::patch {

// One file carried by a patch. Texts are the patch's bytes (Windows-1252), unchanged.
struct PatchEntry {
    std::string folder; // piece after the last "\" of the folder text; "" = the installation folder
    std::string fileName;
    std::int32_t size = 0;

    bool operator==(const PatchEntry &) const = default;
};

struct PatchHeader {
    std::string version;
    std::vector<PatchEntry> entries;
    // Offset of the first content byte; with HeaderScope::VersionOnly, of the count byte.
    std::uint64_t contentOffset = 0;
};

enum class HeaderScope { VersionOnly, Whole };

// The longest header the format allows: version, count, 255 entries of three 255-byte texts.
inline constexpr std::size_t kMaxHeaderBytes = 256 + 1 + 255 * 3 * 256;

// Bounds-checked front-to-back reading of a byte buffer.
class ByteCursor {
  public:
    explicit ByteCursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool readByte(unsigned char &out);
    bool readBytes(std::size_t count, std::string &out);

  private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

// A length byte and that many text bytes. `what` names the field in the error message.
Expected<std::string> countedString(ByteCursor &cursor, std::string_view what);

// The folder text's piece after its last "\"; "" when it has none (or is empty).
std::string folderFromText(std::string_view folderText);

// Decimal digits, optionally with one sign right before them and blanks around them.
// Anything else, or a value outside the 32-bit signed range, is a BadSize error.
Expected<std::int32_t> parseSizeText(std::string_view text);

// Reads the header from the start of `bytes`; never reads past its end. A header that ends
// early is a Truncated error, a size text that is no 32-bit number a BadSize error.
Expected<PatchHeader> readPatchHeader(std::span<const unsigned char> bytes,
                                      HeaderScope scope = HeaderScope::Whole);

// Windows-1252 bytes as UTF-8, for file names and for showing texts; the codec the
// catalogue protocol uses too.
using base::windows1252ToUtf8;

} // namespace tarnwell::patch
