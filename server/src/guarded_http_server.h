#pragma once
// The HTTP server of the demo catalogue: cpp-httplib's request parsing and routing, with our own
// handling of each connection. httplib 0.11 (Debian's shared build) reads a request with a
// timeout per read only, takes any number of header lines, serves any number of ranges, writes
// the head and the body in two sends without TCP_NODELAY, and runs a fixed pool of threads
// behind a listen backlog of 5; none of that is configurable in the shared library. Here each
// connection gets a deadline for its whole request (head and body), limits on the request line
// and the head, one send per answer, and a pool that grows with the connections.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "connection_limits.h"

namespace tarnwell::server {

// Threads made on demand up to a cap, kept for later connections.
class GrowingThreadPool : public httplib::TaskQueue {
  public:
    explicit GrowingThreadPool(std::size_t maxThreads);
    ~GrowingThreadPool() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override; // runs what is queued, then joins every thread

  private:
    void work();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shuttingDown_ = false;
};

class GuardedHttpServer : public httplib::Server {
  public:
    explicit GuardedHttpServer(ConnectionLimits limits);

    // The backlog httplib listens with is 5; call after binding.
    void widenListenBacklog();

  private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
};

} // namespace tarnwell::server
