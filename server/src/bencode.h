#pragma once
// The bencode pieces the server needs: writing torrents and checking uploaded ones.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwell::server {

struct BValue;
using BList = std::vector<BValue>;
using BDict = std::map<std::string, BValue>; // std::map keeps keys in the raw byte order bencode wants

struct BValue {
    std::variant<std::int64_t, std::string, BList, BDict> v;
};

std::string bencode(const BValue &value);

struct BDecodeResult {
    std::optional<BValue> value;
    std::string error; // empty when value is set
};

// Strict: canonical integers, string keys, no bytes after the value, nesting bounded.
BDecodeResult bdecode(std::string_view bytes);

} // namespace tarnwell::server
