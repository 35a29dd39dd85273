#pragma once
// The demo server's HTTP/1.1 connections: reading requests within their limits, handing them to
// the catalogue, writing its replies, with or without TLS.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http_message.h"

namespace tarnwell::server {

struct HttpLimits {
    // From the first byte of a request until its head and body are in: 408 after.
    std::chrono::milliseconds requestDeadline{10000};
    // A kept-open connection waits this long for the first byte of its next request.
    std::chrono::milliseconds keepAliveIdle{30000};
    // Sending an answer that makes no progress for this long ends the connection.
    std::chrono::milliseconds sendTimeout{60000};
    std::size_t maxRequestLine = 16 * 1024; // longer: 414
    std::size_t maxHeadBytes = 32 * 1024;   // request line and header lines together: else 431
    std::size_t maxHeaderLines = 100;       // else 431
    std::size_t maxRequestsPerConnection = 1000;
    std::size_t maxConnections = 16384; // more wait in the listen queue
};

struct TlsFiles {
    std::filesystem::path certificate; // PEM, the leaf first, then its chain
    std::filesystem::path privateKey;  // PEM
};

struct RequestHead {
    std::string method;
    std::string target;
    std::string remoteAddress;
};

// What the application decides once a request's head is in.
struct Admission {
    // The largest body read for this request; a longer one is refused with 413 before it is
    // read. 0: no body is read, and a request that has one is answered and the connection closed.
    std::size_t bodyLimit = 0;
    // Wait this long before answering (faults on demand).
    std::chrono::milliseconds delay{0};
    // The answer may take long (files made, large bodies): it is made off the connections'
    // threads, which other connections share.
    bool mayBlock = false;
};

class HttpHandler {
  public:
    virtual ~HttpHandler() = default;
    // Called on a connection's thread once the head is in; must not block.
    virtual Admission admit(const RequestHead &head) = 0;
    // Called once the body is in: on the connection's thread, or on a worker when the admission
    // said it may block. Called from several threads at once.
    virtual Reply answer(const Request &request) = 0;
};

class HttpServer {
  public:
    // handler must outlive the server.
    HttpServer(HttpLimits limits, HttpHandler &handler, std::optional<TlsFiles> tls);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens; returns the port (the one chosen when port is 0). Throws on failure.
    int listen(const std::string &host, int port);
    // Serves until stop(); false when serving failed.
    bool run();
    // Safe from any thread and more than once: ends run(), dropping open connections and
    // waiting answers.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The answer the connection layer gives on its own (400, 408, 413, 414, 431 ...).
Reply statusReply(int status);
const char *reasonPhrase(int status);

} // namespace tarnwell::server
