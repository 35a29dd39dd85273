#pragma once
// Limits on what one client can take of the demo server: time, head size, connections.

#include <chrono>
#include <cstddef>

namespace tarnwell::server {

struct ConnectionLimits {
    // From the first byte of a request until its head and body are in.
    std::chrono::milliseconds requestDeadline{10000};
    // Longest wait for the next byte within that deadline.
    std::chrono::milliseconds readTimeout{5000};
    // Longest time to send one answer.
    std::chrono::milliseconds answerDeadline{60000};
    // A kept-open connection waits this long for its next request.
    std::chrono::milliseconds keepAliveIdle{1000};
    std::size_t maxRequestLine = 16 * 1024; // longer: 414 (httplib itself refuses beyond 8 KiB)
    std::size_t maxHeadBytes = 32 * 1024;   // request line and header lines together: else 431
    std::size_t maxHeaderLines = 100;       // else 431
    std::size_t maxRequestsPerConnection = 1000;
    std::size_t maxWorkers = 512; // connections served at once; more wait for a free worker
};

} // namespace tarnwell::server
