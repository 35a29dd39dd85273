/*
 * Runs the demo server binary as a child process and talks to it over HTTP on the loopback
 * interface. start() spawns the server with its stdout sent into a pipe, then reads the port the
 * server prints on its first line. get() and post() each build a fresh cpp-httplib client for that
 * port, and the admin helpers are built on post() and get(). terminate() ends the child and closes
 * the pipe. It must run before the work folder is removed, which is why the destructor calls it
 * first.
 */
#include "demo_server_process.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace tarnwell::testing {
namespace fs = std::filesystem;
namespace {

// Built anew for every request, so no connection or client state is carried from one call to the
// next. Compressed answers are unpacked before the body reaches the caller.
httplib::Client client(int port)
{
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(30);
    c.set_decompress(true);
    return c;
}

// A failed request reaches this check as status 0, so it throws just like any answer other than
// 200.
void expectOk(const HttpAnswer &a, const std::string &what)
{
    if (a.status != 200)
        throw std::runtime_error(what + " failed: " + std::to_string(a.status) + " " + a.body);
}

// mkdtemp overwrites the XXXXXX in place, so pattern already holds the created folder's path when
// it is returned.
fs::path makeTempDir()
{
    const fs::path base = std::getenv("TMPDIR") ? fs::path(std::getenv("TMPDIR")) : fs::temp_directory_path();
    std::string pattern = (base / "tarnwell-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder in " + base.string());
    return pattern;
}

// Keeps letters, digits, "-", ".", "_", "~" and "/" and percent-encodes every other byte. For
// example, "a b&c" becomes "a%20b%26c", so a value cannot add its own query parameters.
std::string encode(const std::string &s)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

// A result without a response keeps status 0 and an empty body and content type.
HttpAnswer toAnswer(const httplib::Result &r)
{
    HttpAnswer a;
    if (!r)
        return a;
    a.status = r->status;
    a.body = r->body;
    a.contentType = r->get_header_value("Content-Type");
    return a;
}

fs::path demoServerBinary()
{
    return TARNWELL_DEMO_SERVER_BINARY;
}

DemoServerProcess::DemoServerProcess(std::vector<std::string> extraArgs)
    : workDir_(makeTempDir()), ownsWorkDir_(true)
{
    start(std::move(extraArgs));
}

DemoServerProcess::DemoServerProcess(const fs::path &workDir, std::vector<std::string> extraArgs)
    : workDir_(workDir)
{
    fs::create_directories(workDir_);
    start(std::move(extraArgs));
}

void DemoServerProcess::start(std::vector<std::string> extraArgs)
{
    // argv holds pointers into the strings in args, so args has to stay alive until posix_spawn
    // has returned.
    std::vector<std::string> args = {
        demoServerBinary().string(), "--port", "0", "--db", dbPath().string(), "--data", dataDir().string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's stdout becomes the write end of the pipe. Both original descriptors are closed
    // in the child, so the child holds the write end only as its stdout.
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // The child must not inherit a blocked SIGTERM or an ignored SIGINT from the test runner.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent closes its write end so that read() returns 0 once the server exits, instead of
    // blocking forever.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0]);
    }
    stdoutFd_ = fds[0];

    // The first line of the server's output is its port.
    std::string line;
    // One 20-second deadline covers the whole wait, and each poll waits only for the time still
    // left. Bytes are gathered until the first newline appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{stdoutFd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            terminate(SIGKILL, 1000);
            throw std::runtime_error("the demo server did not report its port");
        }
        char buf[64];
        const auto n = read(stdoutFd_, buf, sizeof buf);
        if (n <= 0) {
            terminate(SIGKILL, 1000);
            throw std::runtime_error("the demo server ended before reporting its port");
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    // atoi reads the leading digits only: "41235\n" gives 41235. Output that does not start with a
    // number gives 0, which is rejected below.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0 || port_ > 65535) {
        terminate(SIGKILL, 1000);
        throw std::runtime_error("the demo server reported no port: " + line);
    }
}

// Polls waitpid every 5 ms until the deadline. A child reaped in time yields its status. A waitpid
// error, or a timeout followed by SIGKILL and a blocking wait, yields -1. pid_ is reset
// afterwards, so a second call returns -1 at once.
int DemoServerProcess::terminate(int sig, int timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    for (;;) {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            result = status;
            break;
        }
        if (r < 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
    stdoutFd_ = -1;
    return result;
}

// Errors while removing the folder are ignored through the error_code overload, so the destructor
// never throws.
DemoServerProcess::~DemoServerProcess()
{
    terminate(SIGTERM, 5000);
    if (ownsWorkDir_) {
        std::error_code ec;
        fs::remove_all(workDir_, ec);
    }
}

std::string DemoServerProcess::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

HttpAnswer DemoServerProcess::get(const std::string &target) const
{
    auto c = client(port_);
    return toAnswer(c.Get(target.c_str()));
}

HttpAnswer DemoServerProcess::post(const std::string &target, const std::string &body,
                                   const std::string &contentType) const
{
    auto c = client(port_);
    return toAnswer(c.Post(target.c_str(), body, contentType.c_str()));
}

// Both path and mode are percent-encoded, while arg is sent as a plain decimal number.
void DemoServerProcess::misbehave(const std::string &path, const std::string &mode, std::int64_t arg)
{
    expectOk(post("/admin/misbehave?path=" + encode(path) + "&mode=" + encode(mode) +
                      "&arg=" + std::to_string(arg),
                  ""),
             "misbehave " + mode);
}

void DemoServerProcess::misbehaveBody(const std::string &path, const std::string &bytes)
{
    expectOk(post("/admin/misbehave?path=" + encode(path) + "&mode=body", bytes), "misbehave body");
}

void DemoServerProcess::reset()
{
    expectOk(post("/admin/reset", ""), "reset");
}

// getline splits the body on "\n", so a trailing newline does not add an empty element.
std::vector<std::string> DemoServerProcess::requests()
{
    const auto a = get("/admin/requests");
    expectOk(a, "requests");
    std::vector<std::string> lines;
    std::istringstream in(a.body);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int DemoServerProcess::countRequests(const std::string &prefix)
{
    const auto seen = requests();
    return int(std::count_if(seen.begin(), seen.end(),
                             [&](const std::string &line) { return line.starts_with(prefix); }));
}

void DemoServerProcess::clearRequests()
{
    expectOk(post("/admin/requests/clear", ""), "clear requests");
}

// The server's answer body is the torrent id. std::stoll throws if the body does not start with a
// number.
std::int64_t DemoServerProcess::bigTorrent(std::int64_t fileBytes)
{
    const auto a = post("/admin/big-torrent?size=" + std::to_string(fileBytes), "");
    expectOk(a, "big torrent");
    return std::stoll(a.body);
}

} // namespace tarnwell::testing
