#include "base/files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarnwell::base {
namespace {

// Torrent names from the catalogue and patch entries both pass this one rule.
TEST(IsPlainFileName, RejectsPathsAndDotNames)
{
    const std::pair<std::string, bool> rows[] = {
        {"Big Movie.torrent", true},
        {"Tarnwell.upd", true},
        {"..torrent", true},
        {"...", true},
        {"\nTarnwell.upd", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../x", false},
        {"a\\b", false},
        {"/abs", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto &[name, safe] : rows)
        EXPECT_EQ(isPlainFileName(name), safe) << '"' << name << '"';
}

} // namespace
} // namespace tarnwell::base
