// What the catalogue-page benchmarks share: one synthetic page of record lines, the memchr pass
// they are measured against, and the process's peak memory.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnwell::bench {

inline constexpr int kPageRecords = 100'000;
inline constexpr std::string_view kPageTag = "[127.0.0.1]";

// About 15 MB: four header lines and kPageRecords record lines, the same bytes every run.
inline const std::string &syntheticPage()
{
    static const std::string kPage = [] {
        std::string text = "4821\r" + std::to_string(kPageRecords) + "\r100\rend\r";
        text.reserve(16u << 20);
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        const auto field = [&text](const std::string &s) {
            text += s;
            text += '\x01';
        };
        for (int i = 0; i < kPageRecords; ++i) {
            field(std::to_string(100000 + i));
            field("Some.Title.Of.Release." + std::to_string(i) + ".720p.x264" + std::string(kPageTag) +
                  ".torrent");
            field("Torrent " + std::to_string(i) + ": a few words on its content and source.");
            field(std::to_string(i % 11 + 1));
            field(std::to_string(next() % 4000000000u) + std::to_string(next() % 1000));
            const uint32_t votes = next() % 50;
            field(std::to_string(votes));
            field(std::to_string(votes * (next() % 5 + 1)));
            field(std::to_string(next() % 10000));
            field(std::to_string(next() % 100000));
            text += '\r';
        }
        return text;
    }();
    return kPage;
}

// The baseline: one memchr pass over the same buffer, counting line ends.
inline std::size_t countLinesWithMemchr(const std::string &text)
{
    std::size_t lines = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
    while ((p = static_cast<const char *>(std::memchr(p, '\r', static_cast<std::size_t>(end - p))))) {
        ++lines;
        ++p;
    }
    return lines;
}

inline double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

} // namespace tarnwell::bench
