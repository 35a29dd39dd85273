#include "guarded_http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace tarnwell::server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices so a stopping server is noticed within a fraction of a second.
constexpr milliseconds kWaitSlice{100};

void addressOf(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0)
        return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> serv{};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host.data(), host.size(), serv.data(),
                    serv.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host.data();
    port = std::atoi(serv.data());
}

// One connection as httplib sees it. Reads run against the request's deadline and the limits
// on its head; writes collect in a buffer that leaves in one send per answer (flush()), or as
// soon as it would grow large.
class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(int fd, const ConnectionLimits &limits, std::function<bool()> stopping)
        : fd_(fd), limits_(limits), stopping_(std::move(stopping))
    {
    }

    // Waits for the first byte of the next request; false when the connection stays idle past
    // the keep-alive time, is closed, or the server stops.
    bool waitForRequest()
    {
        if (readPos_ < readEnd_)
            return true;
        return waitFor(POLLIN, Clock::now() + limits_.keepAliveIdle) > 0;
    }

    void beginRequest()
    {
        deadline_ = Clock::now() + limits_.requestDeadline;
        inHead_ = true;
        headBytes_ = 0;
        headLines_ = 0;
        lineLength_ = 0;
        answerHead_.clear();
        answerHeadDone_ = false;
        answerSaysClose_ = false;
    }

    bool refused() const { return refused_; }
    // The answer told the client the connection ends (a handler may say so, e.g. when it left a
    // request body unread): going on would read that body as the next request.
    bool answerSaysClose() const { return answerSaysClose_; }

    bool flush()
    {
        const bool ok = sendAll(out_.data(), out_.size(), nullptr, 0);
        out_.clear();
        return ok;
    }

    // After a refusal the client may still be sending; reading a little more before closing
    // keeps the kernel from resetting the connection before the refusal is read.
    void drainBriefly()
    {
        shutdown(fd_, SHUT_WR);
        const auto until = Clock::now() + milliseconds(500);
        std::size_t drained = 0;
        std::array<char, 16384> sink{};
        while (drained < 4 * 1024 * 1024 && waitFor(POLLIN, until) > 0) {
            const ssize_t n = recv(fd_, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                break;
            drained += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    bool is_readable() const override { return readPos_ < readEnd_ || !refused_; }

    bool is_writable() const override
    {
        if (refused_)
            return true; // writes are dropped
        pollfd p{fd_, POLLOUT, 0};
        return poll(&p, 1, static_cast<int>(limits_.answerDeadline.count())) > 0 &&
               !(p.revents & (POLLERR | POLLHUP));
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (refused_)
            return -1;
        if (readPos_ == readEnd_ && !fill())
            return -1;
        std::size_t n = std::min(size, readEnd_ - readPos_);
        if (inHead_ && !checkHead(n))
            return -1;
        std::memcpy(ptr, buffer_.data() + readPos_, n);
        readPos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (refused_)
            return static_cast<ssize_t>(size);
        if (!answerHeadDone_)
            followAnswerHead(ptr, size);
        if (out_.size() + size <= kWriteBuffer) {
            out_.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        const bool ok = sendAll(out_.data(), out_.size(), ptr, size);
        out_.clear();
        return ok ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { addressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { addressOf(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

  private:
    static constexpr std::size_t kWriteBuffer = 64 * 1024;
    static constexpr std::size_t kAnswerHeadLimit = 8192;

    // > 0 ready, 0 time out, < 0 closed, failed or stopping.
    int waitFor(short events, Clock::time_point until) const
    {
        for (;;) {
            if (stopping_())
                return -1;
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return 0;
            pollfd p{fd_, events, 0};
            const int rc = poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()) + 1);
            if (rc < 0 && errno != EINTR)
                return -1;
            if (rc > 0)
                return (p.revents & events) ? 1 : -1;
        }
    }

    bool fill()
    {
        const auto now = Clock::now();
        if (now >= deadline_)
            return refuse(408, "Request Timeout");
        const bool deadlineFirst = deadline_ <= now + limits_.readTimeout;
        const int ready = waitFor(POLLIN, deadlineFirst ? deadline_ : now + limits_.readTimeout);
        if (ready == 0)
            return deadlineFirst ? refuse(408, "Request Timeout") : false;
        if (ready < 0)
            return false;
        ssize_t n;
        do
            n = recv(fd_, buffer_.data(), buffer_.size(), 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        readPos_ = 0;
        readEnd_ = static_cast<std::size_t>(n);
        return true;
    }

    // Follows the head through the next n buffered bytes, which httplib is about to take; may
    // shorten n to end at the head's last byte.
    bool checkHead(std::size_t &n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buffer_[readPos_ + i];
            ++headBytes_;
            if (c == '\n') {
                if (lineLength_ == 0 && headLines_ > 0) {
                    inHead_ = false;
                    n = i + 1;
                    return true;
                }
                ++headLines_;
                lineLength_ = 0;
                if (headLines_ > limits_.maxHeaderLines + 1)
                    return refuse(431, "Request Header Fields Too Large");
            } else if (c != '\r') {
                ++lineLength_;
            }
            if (headLines_ == 0 && headBytes_ > limits_.maxRequestLine)
                return refuse(414, "URI Too Long");
            if (headBytes_ > limits_.maxHeadBytes)
                return refuse(431, "Request Header Fields Too Large");
        }
        return true;
    }

    void followAnswerHead(const char *ptr, std::size_t size)
    {
        answerHead_.append(ptr, std::min(size, kAnswerHeadLimit - answerHead_.size()));
        if (answerHead_.find("\r\n\r\n") == std::string::npos && answerHead_.size() < kAnswerHeadLimit)
            return;
        answerHeadDone_ = true;
        std::transform(answerHead_.begin(), answerHead_.end(), answerHead_.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        answerSaysClose_ = answerHead_.find("\r\nconnection: close\r\n") != std::string::npos;
    }

    // Answers status and ends the exchange: later reads fail and later writes go nowhere.
    bool refuse(int status, const char *reason)
    {
        const std::string body = std::to_string(status) + " " + reason + "\n";
        const std::string answer =
            "HTTP/1.1 " + std::to_string(status) + " " + reason +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        out_.clear();
        sendAll(answer.data(), answer.size(), nullptr, 0);
        refused_ = true;
        return false;
    }

    bool sendAll(const char *a, std::size_t aSize, const char *b, std::size_t bSize)
    {
        const auto until = Clock::now() + limits_.answerDeadline;
        while (aSize + bSize > 0) {
            std::array<iovec, 2> iov{iovec{const_cast<char *>(a), aSize},
                                     iovec{const_cast<char *>(b), bSize}};
            msghdr msg{};
            msg.msg_iov = aSize ? iov.data() : iov.data() + 1;
            msg.msg_iovlen = aSize ? 2 : 1;
            const ssize_t n = sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, until) > 0)
                    continue;
                return false;
            }
            auto sent = static_cast<std::size_t>(n);
            const std::size_t fromA = std::min(sent, aSize);
            a += fromA;
            aSize -= fromA;
            sent -= fromA;
            b += sent;
            bSize -= sent;
        }
        return true;
    }

    const int fd_;
    const ConnectionLimits &limits_;
    std::function<bool()> stopping_;
    std::array<char, 16384> buffer_{};
    std::size_t readPos_ = 0;
    std::size_t readEnd_ = 0;
    std::string out_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool inHead_ = false;
    std::size_t headBytes_ = 0;
    std::size_t headLines_ = 0;
    std::size_t lineLength_ = 0;
    bool refused_ = false;
    std::string answerHead_;
    bool answerHeadDone_ = false;
    bool answerSaysClose_ = false;
};

} // namespace

GrowingThreadPool::GrowingThreadPool(std::size_t maxThreads)
    : maxThreads_(std::max<std::size_t>(1, maxThreads))
{
}

GrowingThreadPool::~GrowingThreadPool()
{
    shutdown();
}

void GrowingThreadPool::enqueue(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ < jobs_.size() && threads_.size() < maxThreads_)
        threads_.emplace_back([this] { work(); });
    cv_.notify_one();
}

void GrowingThreadPool::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto &t : threads)
        t.join();
}

void GrowingThreadPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return shuttingDown_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty())
            return; // shutting down with nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

GuardedHttpServer::GuardedHttpServer(ConnectionLimits limits) : limits_(limits)
{
    new_task_queue = [max = limits_.maxWorkers] { return new GrowingThreadPool(max); };
    // Only for the Keep-Alive header httplib writes; the connection loop below keeps them.
    keep_alive_timeout_sec_ =
        std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits_.keepAliveIdle).count());
    keep_alive_max_count_ = limits_.maxRequestsPerConnection;
}

void GuardedHttpServer::widenListenBacklog()
{
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, SOMAXCONN); // a second listen() only changes the backlog
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ConnectionStream strm(sock, limits_, [this] { return svr_sock_ == INVALID_SOCKET; });
    bool ok = true;
    for (std::size_t count = 1; count <= limits_.maxRequestsPerConnection; ++count) {
        if (!strm.waitForRequest())
            break;
        strm.beginRequest();
        bool closed = false;
        // No range support: every answer is whole. Multiple ranges let one small request ask for
        // the same bytes hundreds of times, and nothing here needs partial answers.
        ok = process_request(strm, count == limits_.maxRequestsPerConnection, closed,
                             [](httplib::Request &req) { req.ranges.clear(); });
        if (!strm.refused() && !strm.flush())
            ok = false;
        if (!ok || closed || strm.refused() || strm.answerSaysClose())
            break;
    }
    if (strm.refused())
        strm.drainBriefly();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace tarnwell::server
