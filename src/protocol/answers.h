// The short answers: log-in and update check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::protocol {

enum class LoginOutcome {
    Accepted, // first line exactly "ok"
    Refused,  // a first line other than "ok" ("OK" included)
    NoAnswer, // no line ended by a carriage return (or an answer over the size limit)
};

LoginOutcome parseLoginAnswer(std::string_view bytes);

struct UpdateInfo {
    std::string version;   // compared with our own version character for character
    std::string patchName; // as received; check IsSafeFileName before it names a file

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

// Needs two carriage-return-ended lines; later lines are ignored.
std::optional<UpdateInfo> parseUpdateAnswer(std::string_view bytes);

} // namespace tarnwell::protocol
