#pragma once
// A plain TCP connection to the server for requests no HTTP client library would send, with its
// answers read byte for byte: heads with or without a body, interim answers, the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>

namespace tarnwell::testing {

class RawConnection {
  public:
    explicit RawConnection(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(const std::string &bytes)
    {
        std::size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next answer: its head, and its Content-Length body unless it answers a HEAD request.
    // Empty when the connection ends first or nothing whole comes within 20 s.
    std::string readAnswer(bool headOnly = false)
    {
        for (;;) {
            const auto headEnd = in_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::size_t length =
                    headEnd + 4 + (headOnly ? 0 : contentLength(in_.substr(0, headEnd)));
                if (in_.size() >= length) {
                    std::string answer = in_.substr(0, length);
                    in_.erase(0, length);
                    return answer;
                }
            }
            if (!fill())
                return {};
        }
    }

    // True when the server has answered or closed: something to read, or the end.
    bool serverSpoke(int waitMs = 0)
    {
        if (!in_.empty())
            return true;
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, waitMs) > 0;
    }

    // Sends `bytes` from another thread while reading the answer here, so an answer given
    // before the client has finished sending is still read.
    std::string exchangeWhileSending(const std::string &bytes)
    {
        std::thread writer([&] { send(bytes); });
        std::string answer = readAnswer();
        shutdown(fd_, SHUT_RDWR);
        writer.join();
        return answer;
    }

    // True when the server ends the connection, with nothing more to read, within 20 s.
    bool endsWithoutMore()
    {
        if (!in_.empty())
            return false;
        pollfd p{fd_, POLLIN, 0};
        char byte = 0;
        return poll(&p, 1, 20000) > 0 && recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    static std::size_t contentLength(std::string head)
    {
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 17, nullptr, 10);
    }

    // Reads what has arrived; false at the end of the connection or after 20 s of nothing.
    bool fill()
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        in_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string in_;
};

inline int statusOf(const std::string &answer)
{
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

inline std::string bodyOf(const std::string &answer)
{
    const auto headEnd = answer.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : answer.substr(headEnd + 4);
}

inline bool saysClose(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n\r\n")).find("\r\nConnection: close\r\n") != std::string::npos;
}

} // namespace tarnwell::testing
