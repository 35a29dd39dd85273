// Load and hostile-client driver for the demo catalogue server and its anchor (a static file
// server). One program so both servers meet exactly the same client.
//
//   rate   --port P --target T --connections N --seconds S [--fresh]
//          N kept-open connections (one request in flight each), or a new connection per
//          request with --fresh; prints requests/s, p50, p99, max and failures.
//   slow   --port P --target T --slow K --seconds S [--interval-ms 2000]
//          K clients dribble a header line or a body byte every interval (reconnecting when
//          cut off) while one honest client sends T on a fresh connection each time.
//   headers --port P --target T --lines L [--connections C]
//          C requests of L header lines each; prints the statuses and bytes answered.
//   ranges --port P --target T --ranges R
//          one request for R ranges of the whole answer; prints status and bytes answered.
//
// Output is one line of key=value pairs, for the script that compares the servers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string mode;
    int port = 0;
    std::string target = "/tarnfold/list.php?id=bench";
    int connections = 1;
    double seconds = 5;
    bool fresh = false;
    int slow = 64;
    int intervalMs = 2000;
    int lines = 10000;
    int ranges = 200;
};

int connectTo(int port, bool nonBlocking)
{
    const int fd = socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string request(const std::string &target, bool close)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") +
           "\r\n";
}

// Length of the whole answer at the front of `in`, once its head is complete; answers without
// Content-Length run to the end of the connection (nullopt until then).
std::optional<std::size_t> answerLength(const std::string &in, int *status)
{
    const auto headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return std::nullopt;
    if (status)
        *status = in.size() > 12 ? std::atoi(in.c_str() + 9) : 0;
    std::string head = in.substr(0, headEnd);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto cl = head.find("\r\ncontent-length:");
    if (cl == std::string::npos)
        return std::nullopt;
    return headEnd + 4 + std::strtoull(head.c_str() + cl + 17, nullptr, 10);
}

struct Stats {
    std::vector<double> ms;
    long failures = 0;
    long reconnects = 0;
    double seconds = 0;

    void print(const char *prefix) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        auto pct = [&](double p) {
            if (sorted.empty())
                return 0.0;
            const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
            return sorted[std::min(i, sorted.size() - 1)];
        };
        std::printf(
            "%srequests=%zu rps=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f failures=%ld reconnects=%ld\n",
            prefix, sorted.size(), static_cast<double>(sorted.size()) / seconds, pct(0.5), pct(0.99),
            sorted.empty() ? 0.0 : sorted.back(), failures, reconnects);
    }
};

// N connections on one epoll loop, each with one request in flight.
Stats runRate(const Options &o)
{
    struct Conn {
        int fd = -1;
        std::string out;
        std::size_t sent = 0;
        std::string in;
        Clock::time_point start;
    };
    const std::string keep = request(o.target, false);
    const std::string once = request(o.target, true);
    const int ep = epoll_create1(0);
    std::vector<Conn> conns(static_cast<std::size_t>(o.connections));
    Stats stats;
    auto open = [&](std::size_t i) {
        Conn &c = conns[i];
        if (c.fd >= 0)
            close(c.fd);
        c.fd = connectTo(o.port, true);
        c.out = o.fresh ? once : keep;
        c.sent = 0;
        c.in.clear();
        c.start = Clock::now();
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    };
    for (std::size_t i = 0; i < conns.size(); ++i)
        open(i);
    const auto begin = Clock::now();
    const auto end =
        begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    std::vector<epoll_event> events(conns.size());
    char buf[65536];
    while (Clock::now() < end) {
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 50);
        for (int k = 0; k < n; ++k) {
            const auto i = events[static_cast<std::size_t>(k)].data.u64;
            Conn &c = conns[i];
            const auto what = events[static_cast<std::size_t>(k)].events;
            if ((what & EPOLLOUT) && c.sent < c.out.size()) {
                const ssize_t w = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (w > 0)
                    c.sent += static_cast<std::size_t>(w);
                if (c.sent == c.out.size()) {
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.u64 = i;
                    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                }
            }
            if (!(what & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                continue;
            const ssize_t r = recv(c.fd, buf, sizeof buf, 0);
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (r > 0)
                c.in.append(buf, static_cast<std::size_t>(r));
            int status = 0;
            const auto len = answerLength(c.in, &status);
            const bool done = len && c.in.size() >= *len;
            if (done) {
                const auto now = Clock::now();
                if (status == 200)
                    stats.ms.push_back(std::chrono::duration<double, std::milli>(now - c.start).count());
                else
                    ++stats.failures;
                const bool closing = o.fresh || c.in.find("Connection: close") < *len;
                if (closing) {
                    ++stats.reconnects;
                    open(i);
                } else {
                    c.in.erase(0, *len);
                    c.sent = 0;
                    c.start = now;
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLOUT;
                    ev.data.u64 = i;
                    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                }
            } else if (r <= 0) {
                ++stats.failures; // closed or reset before the whole answer
                ++stats.reconnects;
                open(i);
            }
        }
    }
    stats.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (auto &c : conns)
        close(c.fd);
    close(ep);
    return stats;
}

void runSlow(const Options &o)
{
    std::atomic<bool> stop{false};
    std::atomic<long> cutOff{0};
    std::vector<std::thread> slow;
    for (int s = 0; s < o.slow; ++s) {
        slow.emplace_back([&, s] {
            const bool body = s % 2 == 1;
            while (!stop) {
                const int fd = connectTo(o.port, false);
                if (fd < 0)
                    return;
                std::string head =
                    body ? "POST /tarnfold/upload.php?ids=slow" + std::to_string(s) +
                               " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n"
                         : "GET /tarnfold/list.php?id=slow HTTP/1.1\r\n";
                bool alive = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
                for (int line = 0; alive && !stop; ++line) {
                    // Sleep in short steps so the run ends on time.
                    for (int t = 0; t < o.intervalMs && !stop; t += 50)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 0) > 0) {
                        alive = false; // the server answered or closed: it cut us off
                        break;
                    }
                    const std::string more = body ? "x" : "X-Slow-" + std::to_string(line) + ": y\r\n";
                    alive = send(fd, more.data(), more.size(), MSG_NOSIGNAL) > 0;
                }
                if (!alive)
                    ++cutOff;
                close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let them all get in
    Options honest = o;
    honest.connections = 1;
    honest.fresh = true;
    const Stats stats = runRate(honest);
    stop = true;
    for (auto &t : slow)
        t.join();
    std::printf("slow_clients=%d cut_off=%ld ", o.slow, cutOff.load());
    stats.print("");
}

// Sends `out` from a second thread while this one reads, so a server that answers early and
// closes is still heard.
std::pair<int, std::size_t> exchange(int port, const std::string &out)
{
    const int fd = connectTo(port, false);
    if (fd < 0)
        return {0, 0};
    std::thread writer([&] {
        std::size_t off = 0;
        while (off < out.size()) {
            const ssize_t w =
                send(fd, out.data() + off, std::min<std::size_t>(out.size() - off, 65536), MSG_NOSIGNAL);
            if (w <= 0)
                break;
            off += static_cast<std::size_t>(w);
        }
    });
    std::string in;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        in.append(buf, static_cast<std::size_t>(r));
        const auto len = answerLength(in, nullptr);
        if (len && in.size() >= *len)
            break;
    }
    shutdown(fd, SHUT_RDWR);
    writer.join();
    close(fd);
    int status = 0;
    answerLength(in, &status);
    if (in.size() > 12 && status == 0)
        status = std::atoi(in.c_str() + 9);
    return {status, in.size()};
}

void runHeaders(const Options &o)
{
    std::string req = "GET " + o.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < o.lines; ++i)
        req += "X-Fill-" + std::to_string(i) + ": " + std::string(90, 'h') + "\r\n";
    req += "\r\n";
    std::vector<std::thread> threads;
    std::vector<std::pair<int, std::size_t>> results(static_cast<std::size_t>(o.connections));
    for (int c = 0; c < o.connections; ++c)
        threads.emplace_back([&, c] { results[static_cast<std::size_t>(c)] = exchange(o.port, req); });
    for (auto &t : threads)
        t.join();
    std::map<int, int> statuses;
    std::size_t bytes = 0;
    for (const auto &[status, size] : results) {
        ++statuses[status];
        bytes += size;
    }
    std::printf("request_bytes=%zu connections=%d", req.size(), o.connections);
    for (const auto &[status, count] : statuses)
        std::printf(" status_%d=%d", status, count);
    std::printf(" answered_bytes=%zu\n", bytes);
}

void runRanges(const Options &o)
{
    std::string ranges;
    for (int i = 0; i < o.ranges; ++i)
        ranges += std::string(i ? "," : "") + "0-";
    const std::string req = "GET " + o.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + ranges +
                            "\r\nConnection: close\r\n\r\n";
    // The answer may lack Content-Length (multipart); read to the end of the connection.
    const int fd = connectTo(o.port, false);
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::size_t bytes = 0;
    std::string head;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        if (head.size() < 64)
            head.append(buf, static_cast<std::size_t>(std::min<ssize_t>(r, 64)));
        bytes += static_cast<std::size_t>(r);
    }
    close(fd);
    std::printf("ranges=%d status=%d answered_bytes=%zu\n", o.ranges,
                head.size() > 12 ? std::atoi(head.c_str() + 9) : 0, bytes);
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s rate|slow|headers|ranges --port P [options]\n", argv[0]);
        return 2;
    }
    o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            o.port = std::atoi(next().c_str());
        else if (a == "--target")
            o.target = next();
        else if (a == "--connections")
            o.connections = std::atoi(next().c_str());
        else if (a == "--seconds")
            o.seconds = std::atof(next().c_str());
        else if (a == "--fresh")
            o.fresh = true;
        else if (a == "--slow")
            o.slow = std::atoi(next().c_str());
        else if (a == "--interval-ms")
            o.intervalMs = std::atoi(next().c_str());
        else if (a == "--lines")
            o.lines = std::atoi(next().c_str());
        else if (a == "--ranges")
            o.ranges = std::atoi(next().c_str());
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.port <= 0 || o.connections <= 0)
        return 2;
    if (o.mode == "rate")
        runRate(o).print("");
    else if (o.mode == "slow")
        runSlow(o);
    else if (o.mode == "headers")
        runHeaders(o);
    else if (o.mode == "ranges")
        runRanges(o);
    else
        return 2;
    return 0;
}
