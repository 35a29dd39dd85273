/*
 * Computes the SHA-1 digest of a byte string: sha1 feeds each whole 64-byte block to block, which
 * folds it into the five-word state h, then pads the remaining bytes into one or two final blocks
 * and writes h out big-endian. The state is local to each call.
 */
#include "sha1.h"

#include <cstring>

namespace tarnwell::server {
namespace {

std::uint32_t rol(std::uint32_t v, int n)
{
    // Callers in this file pass n from 1 to 30, so neither shift reaches 32.
    return (v << n) | (v >> (32 - n));
}

void block(std::uint32_t h[5], const std::uint8_t *p)
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
               (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20)
            f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40)
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60)
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else
            f = b ^ c ^ d, k = 0xCA62C1D6;
        const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

} // namespace

std::array<std::uint8_t, 20> sha1(std::string_view data)
{
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data.data());
    std::size_t n = data.size();
    std::size_t off = 0;
    for (; n - off >= 64; off += 64)
        block(h, bytes + off);
    // Padding is the rest bytes, then 0x80, then zeros, then the bit length in the last eight
    // bytes. For rest 55 the 0x80 sits at 55 and the length at 56..63, so 64 bytes are enough. For
    // rest 56 the length has no room after the 0x80, so 128 bytes make two blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = n - off;
    std::memcpy(tail, bytes + off, rest);
    tail[rest] = 0x80;
    const std::size_t tailLen = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t{n} * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    block(h, tail);
    if (tailLen == 128)
        block(h, tail + 64);
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

} // namespace tarnwell::server
