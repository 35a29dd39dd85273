#include "patch/patch_version.h"

#include <algorithm>
#include <cstddef>

namespace tarnwell::patch {

namespace {

// The next part of a dotted version, without its leading zeros; `rest` moves past it.
std::string_view nextPart(std::string_view &rest)
{
    const std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    while (!part.empty() && part.front() == '0')
        part.remove_prefix(1);
    return part;
}

int comparePart(std::string_view a, std::string_view b)
{
    // Digits only and no leading zeros: the longer number is the larger, else the first digit
    // that differs decides. No conversion, so no part is too long.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace

bool isDottedVersion(std::string_view version)
{
    if (version.empty() || version.front() == '.' || version.back() == '.')
        return false;
    char previous = '.';
    for (const char c : version) {
        if (c == '.' && previous == '.')
            return false;
        if (c != '.' && (c < '0' || c > '9'))
            return false;
        previous = c;
    }
    return true;
}

VersionOrder compareVersions(std::string_view version, std::string_view than)
{
    if (!isDottedVersion(version) || !isDottedVersion(than))
        return VersionOrder::Unordered;
    while (!version.empty() || !than.empty()) {
        const int order = comparePart(nextPart(version), nextPart(than));
        if (order != 0)
            return order < 0 ? VersionOrder::Older : VersionOrder::Newer;
    }
    return VersionOrder::Same;
}

} // namespace tarnwell::patch
