#pragma once

#include <string>
#include <string_view>

namespace tarnwell::protocol::test {

// Names rows of a TEST_P table after their Name member.
struct RowName {
    template <typename Info> std::string operator()(const Info &info) const { return info.param.name; }
};

// A record line as the server sends it: each field followed by code 1, the line by a carriage return.
inline std::string recordLine(std::initializer_list<std::string_view> fields, bool withLineEnd = true)
{
    std::string line;
    for (auto f : fields) {
        line.append(f);
        line.push_back('\x01');
    }
    if (withLineEnd)
        line.push_back('\r');
    return line;
}

} // namespace tarnwell::protocol::test
