#pragma once
// Starts the demo catalogue server (tarnwell-catalog-server) as a child process on a free
// loopback port with a fresh database, for tests that need a real catalogue peer. Standard C++
// only, so GoogleTest and QtTest suites can both use it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace httplib {
class Result;
}

namespace tarnwell::testing {

struct HttpAnswer {
    int status = 0; // 0 when the request failed
    std::string body;
    std::string contentType;
};

// What a request made with cpp-httplib's own client got back.
HttpAnswer toAnswer(const httplib::Result &r);

class DemoServerProcess {
  public:
    // extraArgs go to the server after --port 0 --db ... --data ...; throws std::runtime_error
    // when the server does not start or does not report its port within a few seconds.
    explicit DemoServerProcess(std::vector<std::string> extraArgs = {});
    // Reuses workDir (its catalog.sqlite and data folder) instead of a fresh temporary folder,
    // and leaves it in place afterwards: for tests of a restart.
    DemoServerProcess(const std::filesystem::path &workDir, std::vector<std::string> extraArgs);
    ~DemoServerProcess(); // SIGTERM, wait; SIGKILL if it does not end
    DemoServerProcess(const DemoServerProcess &) = delete;
    DemoServerProcess &operator=(const DemoServerProcess &) = delete;

    int port() const { return port_; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"
    pid_t pid() const { return pid_; }
    const std::filesystem::path &workDir() const { return workDir_; }
    std::filesystem::path dbPath() const { return workDir_ / "catalog.sqlite"; }
    std::filesystem::path dataDir() const { return workDir_ / "data"; }

    // Admin requests; each throws std::runtime_error when the server refuses.
    // mode: none, delay, truncate, malformed, crlf, status500, oversize (arg as the modes describe).
    void misbehave(const std::string &path, const std::string &mode, std::int64_t arg = 0);
    // Makes path answer exactly these bytes with status 200.
    void misbehaveBody(const std::string &path, const std::string &bytes);
    void reset();
    // Requests seen since the last clearRequests(), one "METHOD target" per element, targets as
    // sent (still percent-encoded).
    std::vector<std::string> requests();
    // How many of those start with prefix ("GET /tarnfold/log.php", say).
    int countRequests(const std::string &prefix);
    void clearRequests();
    // Id of a torrent whose ".torrent" file is about this many bytes (created once per size).
    std::int64_t bigTorrent(std::int64_t fileBytes);

    // Plain blocking requests to the server, for tests that only need the bytes.
    HttpAnswer get(const std::string &target) const;
    HttpAnswer post(const std::string &target, const std::string &body,
                    const std::string &contentType = "application/octet-stream") const;

    // Sends SIGTERM and waits up to timeoutMs; returns the exit status (as waitpid reports it)
    // or -1 when it had to be killed. Afterwards the object only cleans up.
    int terminate(int signal, int timeoutMs = 5000);

  private:
    void start(std::vector<std::string> extraArgs);

    std::filesystem::path workDir_;
    bool ownsWorkDir_ = false;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
};

// Path of the server binary this library was built against.
std::filesystem::path demoServerBinary();

} // namespace tarnwell::testing
