// Load and hostile-client driver for the demo catalogue server and its anchor (a static file
// server). One program so both servers meet exactly the same client.
//
//   rate   --port P --target T --connections N --seconds S [--fresh]
//          N kept-open connections (one request in flight each), or a new connection per
//          request with --fresh; prints requests/s, p50, p99, max and failures.
//   slow   --port P --target T --slow K --seconds S [--interval-ms 2000]
//          K clients send a request line, then one header line every interval and never end
//          their head (reconnecting when cut off); once all are connected, one honest client
//          sends T on a fresh connection each time.
//   idle   --port P --target T --connections N --seconds S
//          N connections each send T once and read the answer, then stay open and idle for S
//          seconds; prints "held" once all are answered, then how many the server kept open.
//   headers --port P --target T --lines L [--connections C]
//          C requests of L header lines each; prints the statuses and bytes answered.
//   ranges --port P --target T --ranges R
//          one request for R ranges of the whole answer; prints status and bytes answered.
//   probe  --port P --target T
//          request framing a strict server refuses (differing or invalid Content-Length, both
//          Content-Length and Transfer-Encoding), and a POST to T announcing a 50 MB body that is
//          never sent; prints each status and whether the last was answered before its body.
//
// Output is one line of key=value pairs, for the script that compares the servers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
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
            const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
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

// Slow clients on one epoll loop: each sends a request line, then a header line every interval,
// and never ends its head. One the server answers or closes is cut off and connects again.
class SlowClients {
  public:
    explicit SlowClients(const Options &o)
        : o_(o), ep_(epoll_create1(0)), clients_(static_cast<std::size_t>(o.slow))
    {
    }
    ~SlowClients()
    {
        for (auto &c : clients_)
            if (c.fd >= 0)
                close(c.fd);
        close(ep_);
    }
    SlowClients(const SlowClients &) = delete;
    SlowClients &operator=(const SlowClients &) = delete;

    void connectAll()
    {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            // Spread over one interval, so the lines do not arrive all at once.
            open(i, now + std::chrono::milliseconds(o_.intervalMs) * static_cast<long>(i) /
                              static_cast<long>(clients_.size()));
        }
    }

    void run(const std::atomic<bool> &stop)
    {
        std::vector<epoll_event> events(256);
        while (!stop) {
            const int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 20);
            const auto now = Clock::now();
            for (int k = 0; k < n; ++k)
                cutOff(events[static_cast<std::size_t>(k)].data.u64, now);
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                Client &c = clients_[i];
                if (c.fd < 0 || c.next > now)
                    continue;
                const std::string line = "X-Slow-" + std::to_string(c.line++) + ": y\r\n";
                if (send(c.fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0)
                    cutOff(i, now);
                else
                    c.next += std::chrono::milliseconds(o_.intervalMs);
            }
        }
    }

    long cutOffCount() const { return cutOff_; }
    long connected() const { return connected_; }

  private:
    struct Client {
        int fd = -1;
        Clock::time_point next;
        int line = 0;
    };

    void open(std::size_t i, Clock::time_point next)
    {
        Client &c = clients_[i];
        c.fd = connectTo(o_.port, false);
        c.next = next;
        c.line = 0;
        if (c.fd < 0)
            return;
        const std::string start = "GET " + o_.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (send(c.fd, start.data(), start.size(), MSG_NOSIGNAL) <= 0) {
            close(c.fd);
            c.fd = -1;
            return;
        }
        ++connected_;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
    }

    void cutOff(std::size_t i, Clock::time_point now)
    {
        Client &c = clients_[i];
        if (c.fd < 0)
            return;
        ++cutOff_;
        epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
        open(i, now + std::chrono::milliseconds(o_.intervalMs));
    }

    const Options &o_;
    int ep_;
    std::vector<Client> clients_;
    long cutOff_ = 0;
    long connected_ = 0;
};

void runSlow(const Options &o)
{
    SlowClients slow(o);
    slow.connectAll();
    std::atomic<bool> stop{false};
    std::thread dribbler([&] { slow.run(stop); });
    Options honest = o;
    honest.connections = 1;
    honest.fresh = true;
    const Stats stats = runRate(honest);
    stop = true;
    dribbler.join();
    std::printf("slow_clients=%d connected=%ld cut_off=%ld ", o.slow, slow.connected(), slow.cutOffCount());
    stats.print("");
}

// Reads one whole answer (head and Content-Length body) from a blocking socket; its status, or
// 0 when none came within waitMs.
int readStatus(int fd, int waitMs)
{
    std::string in;
    char buf[65536];
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int status = 0;
        const auto len = answerLength(in, &status);
        if (len && in.size() >= *len)
            return status;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return status;
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            return status;
        in.append(buf, static_cast<std::size_t>(r));
    }
}

void runIdle(const Options &o)
{
    const std::string req = request(o.target, false);
    std::vector<int> fds;
    long answered = 0;
    for (int i = 0; i < o.connections; ++i) {
        const int fd = connectTo(o.port, false);
        if (fd < 0)
            break;
        fds.push_back(fd);
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()) &&
            readStatus(fd, 10000) == 200)
            ++answered;
    }
    std::fprintf(stderr, "held\n");
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    long open = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) == 0)
            ++open; // nothing to read and not closed: the server keeps it
        close(fd);
    }
    std::printf("connections=%zu answered=%ld still_open=%ld\n", fds.size(), answered, open);
}

void runProbe(const Options &o)
{
    struct Probe {
        const char *name;
        std::string head;
        std::string body;
    };
    const std::string start = "POST " + o.target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n";
    const Probe probes[] = {
        {"differing_length", start + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", "abcdef"},
        {"invalid_length", start + "Content-Length: 5x\r\n\r\n", "abcde"},
        {"length_and_chunked", start + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         "0\r\n\r\n"},
    };
    for (const auto &p : probes) {
        const int fd = connectTo(o.port, false);
        const std::string all = p.head + p.body;
        send(fd, all.data(), all.size(), MSG_NOSIGNAL);
        std::printf("%s=%d ", p.name, readStatus(fd, 3000));
        close(fd);
    }
    // The head of a 50 MB upload alone: a server that refuses it at once answers within the wait.
    const int fd = connectTo(o.port, false);
    const std::string head = start + "Content-Length: 52428800\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const auto begin = Clock::now();
    const int status = readStatus(fd, 3000);
    std::printf("upload_50mb=%d answered_before_body=%d answer_ms=%.1f\n", status, status != 0 ? 1 : 0,
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    close(fd);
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
        std::fprintf(stderr, "usage: %s rate|slow|idle|headers|ranges|probe --port P [options]\n", argv[0]);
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
    // Thousands of connections need as many descriptors.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (o.mode == "rate")
        runRate(o).print("");
    else if (o.mode == "slow")
        runSlow(o);
    else if (o.mode == "idle")
        runIdle(o);
    else if (o.mode == "probe")
        runProbe(o);
    else if (o.mode == "headers")
        runHeaders(o);
    else if (o.mode == "ranges")
        runRanges(o);
    else
        return 2;
    return 0;
}
