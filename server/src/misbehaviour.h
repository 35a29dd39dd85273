#pragma once
// Faults the server can be told to produce on one path, for the clients' failure tests.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwell::server {

enum class FaultMode { Delay, Truncate, Malformed, Crlf, Status500, Oversize, Body };

struct Fault {
    FaultMode mode = FaultMode::Delay;
    std::int64_t arg = 0;
    std::string body; // only for Body
};

// The answer of the malformed mode: four header lines that read as a page, then a record line
// with eight fields and a non-number id and category.
inline constexpr char kMalformedAnswer[] = "12\r345\r25\rend\rx1\x01"
                                           "Broken[127.0.0.1].torrent\x01"
                                           "no id\x01"
                                           "one\x01"
                                           "12\x01"
                                           "0\x01"
                                           "0\x01"
                                           "1\x01"
                                           "\r";

std::optional<FaultMode> parseFaultMode(const std::string &name); // "none" is handled by the caller

class Misbehaviour {
  public:
    void set(const std::string &path, Fault fault);
    void clear(const std::string &path);
    void reset();
    std::optional<Fault> find(const std::string &path) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

} // namespace tarnwell::server
