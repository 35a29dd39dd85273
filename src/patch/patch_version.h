#pragma once

#include <string_view>

namespace tarnwell::patch {

// How one version stands to another when both are dotted numbers: "1.10" is newer than "1.9",
// and "1", "1.0" and "1.00" are one version (missing parts count as 0, leading zeros do not
// count). Unordered when either text is not dotted numbers: digits in parts separated by single
// points, nothing else, not even blanks. Such a text can't be shown to be newer, so it is
// treated as not newer (the update client does not offer it, the patcher does not apply it).
enum class VersionOrder { Older, Same, Newer, Unordered };

VersionOrder compareVersions(std::string_view version, std::string_view than);

bool isDottedVersion(std::string_view version);

} // namespace tarnwell::patch
