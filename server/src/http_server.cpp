#include "http_server.h"

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "form_data.h"

namespace tarnwell::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After refusing a request or answering with "Connection: close", what the client still sends
// is read and dropped for a moment: closing with unread bytes would reset the connection, and
// the client could lose the answer before reading it.
constexpr milliseconds kLingerTime{500};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr std::size_t kFirstRead = 2048;
constexpr std::size_t kFillerChunk = 64 * 1024;
// A full process file table is a passing state: accepting waits this long, then tries again.
constexpr milliseconds kAcceptRetry{100};

unsigned threadCount()
{
    return std::max(2u, std::thread::hardware_concurrency());
}

// Connections beyond the process's file limit would fail at accept; the soft limit is raised to
// the hard one, and the cap stays a little below it for the database and other files.
std::size_t connectionCap(std::size_t wanted)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return wanted;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    if (files.rlim_cur == RLIM_INFINITY)
        return wanted;
    const auto available = static_cast<std::size_t>(files.rlim_cur);
    return std::clamp<std::size_t>(available > 64 ? available - 64 : 1, 1, wanted);
}

// Everything the connections share.
struct Core {
    Core(HttpLimits l, HttpHandler &h) : limits(l), handler(h), workers(threadCount()) {}

    void accept();
    void connectionClosed();

    HttpLimits limits;
    HttpHandler &handler;
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    std::optional<asio::ssl::context> tls;
    // The acceptor and the count of connections are used on this strand only.
    asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(*io);
    std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(acceptStrand);
    asio::steady_timer acceptRetry{acceptStrand};
    std::size_t connections = 0;
    std::size_t maxConnections = 1;
    bool accepting = false;
    asio::thread_pool workers;
    std::atomic<bool> stopping{false};
};

using PlainStream = tcp::socket;
using TlsStream = asio::ssl::stream<tcp::socket>;

// One connection: requests are read, answered and written one after another (pipelined ones
// wait in the buffer). Every wait has its time: the idle time before a request, the deadline of
// a whole request, the send time-out of an answer, the linger before closing.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    Session(Core &server, tcp::socket socket, std::string remote)
        : server_(server), stream_(makeStream(server, std::move(socket))), remote_(std::move(remote)),
          timer_(stream_.get_executor())
    {
    }

    ~Session()
    {
        if (!server_.stopping)
            asio::post(server_.acceptStrand, [&server = server_] { server.connectionClosed(); });
    }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void start()
    {
        if constexpr (kTls) {
            arm(server_.limits.requestDeadline);
            stream_.async_handshake(
                asio::ssl::stream_base::server, [self = this->shared_from_this()](const ErrorCode &ec) {
                    if (ec) {
                        std::cerr << "tarnwell-catalog-server: TLS handshake with " << self->remote_
                                  << " refused: " << ec.message() << "\n";
                        return self->closeNow();
                    }
                    self->waitForRequest();
                });
        } else {
            waitForRequest();
        }
    }

  private:
    static Stream makeStream(Core &server, tcp::socket socket)
    {
        if constexpr (kTls)
            return Stream(std::move(socket), *server.tls);
        else
            return socket;
    }

    tcp::socket &socket()
    {
        if constexpr (kTls)
            return stream_.next_layer();
        else
            return stream_;
    }

    // Cancels what the connection waits for when `after` passes; the cancelled operation then
    // completes with timedOut_ set. A later arm() or disarm() replaces it.
    void arm(milliseconds after)
    {
        const auto generation = ++generation_;
        timedOut_ = false;
        timer_.expires_after(after);
        timer_.async_wait([self = this->shared_from_this(), generation](const ErrorCode &ec) {
            if (ec || generation != self->generation_)
                return;
            self->timedOut_ = true;
            ErrorCode ignored;
            self->socket().cancel(ignored);
        });
    }

    void disarm()
    {
        ++generation_;
        timer_.cancel();
    }

    // The first byte of the next request: kept-open connections wait for it at most the idle time.
    void waitForRequest()
    {
        if (buffer_.size() > 0)
            return readHead();
        if (buffer_.capacity() > kFirstRead)
            buffer_.shrink_to_fit(); // an idle connection keeps no large buffer
        arm(server_.limits.keepAliveIdle);
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = this->shared_from_this()](const ErrorCode &ec, std::size_t n) {
                                    if (ec)
                                        return self->closeNow();
                                    self->buffer_.commit(n);
                                    self->readHead();
                                });
    }

    void readHead()
    {
        // The deadline covers the head and the body together, however steadily they arrive.
        arm(server_.limits.requestDeadline);
        parser_.emplace();
        // Beast applies its header limit to the request line and to the header lines each; the
        // limits on the whole head are checked once it is in.
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeadBytes));
        // Each route's limit is set once the head is in. Not boost::none: Boost 1.74 compares the
        // length with it and refuses every Content-Length.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](const ErrorCode &ec, std::size_t headBytes) {
                self->onHead(ec, headBytes);
            });
    }

    void onHead(const ErrorCode &ec, std::size_t headBytes)
    {
        const auto &req = parser_->get();
        const std::size_t requestLine = req.method_string().size() + req.target().size() + 10;
        // A request line still unread when the limit struck has no target yet.
        if (ec == http::error::header_limit)
            return refuse(req.target().empty() || requestLine > server_.limits.maxRequestLine ? 414 : 431);
        if (ec)
            return onReadError(ec);
        if (requestLine > server_.limits.maxRequestLine)
            return refuse(414);
        if (headBytes > server_.limits.maxHeadBytes ||
            static_cast<std::size_t>(std::distance(req.begin(), req.end())) > server_.limits.maxHeaderLines)
            return refuse(431);
        // A request body whose length cannot be known: the rest of the connection cannot be read.
        if (req.count(http::field::transfer_encoding) > 0 && !parser_->chunked())
            return refuse(400);

        admission_ =
            server_.handler.admit({std::string(req.method_string()), std::string(req.target()), remote_});
        const bool hasBody = parser_->chunked() || parser_->content_length().value_or(0) > 0;
        if (!hasBody)
            return dispatch();
        if (admission_.bodyLimit == 0) {
            unreadBody_ = true;
            return dispatch();
        }
        if (parser_->content_length() && *parser_->content_length() > admission_.bodyLimit)
            return refuse(413);
        parser_->body_limit(admission_.bodyLimit);
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(stream_, asio::buffer(kContinue),
                                     [self = this->shared_from_this()](const ErrorCode &e, std::size_t) {
                                         if (e)
                                             return self->onReadError(e);
                                         self->readBody();
                                     });
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](const ErrorCode &ec, std::size_t) {
                             if (ec == http::error::body_limit)
                                 return self->refuse(413);
                             if (ec)
                                 return self->onReadError(ec);
                             self->dispatch();
                         });
    }

    void onReadError(const ErrorCode &ec)
    {
        if (timedOut_)
            return refuse(408);
        if (&ec.category() == &http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return refuse(400); // the parser's own errors: a malformed request
        closeNow();
    }

    void dispatch()
    {
        disarm();
        if (admission_.delay.count() > 0) {
            timer_.expires_after(admission_.delay);
            return timer_.async_wait([self = this->shared_from_this()](const ErrorCode &ec) {
                if (!ec)
                    self->answerOnWorker();
            });
        }
        answerOnWorker();
    }

    // Handlers wait on the database and make files: they run on the workers, never here.
    void answerOnWorker()
    {
        auto &req = parser_->get();
        keepAlive_ = req.keep_alive() && !unreadBody_;
        http10_ = req.version() == 10;
        head_ = req.method() == http::verb::head;
        std::string contentType(req[http::field::content_type]);
        asio::post(server_.workers, [self = this->shared_from_this(),
                                     method = std::string(req.method_string()),
                                     target = std::string(req.target()), body = std::move(req.body()),
                                     contentType = std::move(contentType)]() mutable {
            Reply reply;
            try {
                auto request = makeRequest(std::move(method), std::move(target), std::move(body), contentType,
                                           self->remote_);
                reply = request ? self->server_.handler.answer(*request) : statusReply(400);
            } catch (const std::exception &e) {
                std::cerr << "tarnwell-catalog-server: " << e.what() << "\n";
                reply = statusReply(500);
            }
            asio::post(self->stream_.get_executor(),
                       [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
        });
    }

    void refuse(int status)
    {
        keepAlive_ = false;
        head_ = false;
        http10_ = false;
        write(statusReply(status));
    }

    void write(Reply reply)
    {
        parser_.reset();
        ++served_;
        keepAlive_ = keepAlive_ && !reply.close && !reply.cutAfter &&
                     served_ < server_.limits.maxRequestsPerConnection;
        auto &res = response_.emplace(static_cast<http::status>(reply.status), 11);
        for (const auto &[name, value] : reply.headers)
            res.insert(name, value);
        res.set(http::field::content_type, reply.contentType);
        if (!keepAlive_)
            res.set(http::field::connection, "close");
        else if (http10_)
            res.set(http::field::connection, "keep-alive");
        res.content_length(reply.filler ? *reply.filler : reply.body.size());
        arm(server_.limits.sendTimeout);

        if (head_ || reply.filler || reply.cutAfter) {
            // The head alone through the serializer; the body, if any, follows as raw bytes.
            if (!head_ && reply.cutAfter)
                reply.body.resize(static_cast<std::size_t>(*reply.cutAfter));
            else
                reply.body.clear();
            fillerLeft_ = head_ ? 0 : reply.filler.value_or(0);
            partial_ = std::move(reply.body);
            serializer_.emplace(res);
            return http::async_write_header(
                stream_, *serializer_, [self = this->shared_from_this()](const ErrorCode &ec, std::size_t) {
                    self->serializer_.reset();
                    if (ec)
                        return self->closeNow();
                    self->writeRest();
                });
        }
        res.body() = std::move(reply.body);
        http::async_write(stream_, res, [self = this->shared_from_this()](const ErrorCode &ec, std::size_t) {
            if (ec)
                return self->closeNow();
            self->answered();
        });
    }

    // The bytes of a cut-short answer, or the next piece of a filler body.
    void writeRest()
    {
        static const std::string kFiller(kFillerChunk, 'x');
        asio::const_buffer piece;
        if (!partial_.empty()) {
            piece = asio::buffer(partial_);
        } else if (fillerLeft_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(fillerLeft_, kFiller.size()));
            fillerLeft_ -= n;
            piece = asio::buffer(kFiller.data(), n);
        } else {
            return answered();
        }
        arm(server_.limits.sendTimeout);
        asio::async_write(stream_, piece,
                          [self = this->shared_from_this()](const ErrorCode &ec, std::size_t) {
                              if (ec)
                                  return self->closeNow();
                              self->partial_.clear();
                              self->writeRest();
                          });
    }

    void answered()
    {
        response_.reset();
        if (keepAlive_)
            return waitForRequest();
        closeGracefully();
    }

    void closeGracefully()
    {
        arm(kLingerTime);
        if constexpr (kTls) {
            stream_.async_shutdown(
                [self = this->shared_from_this()](const ErrorCode &) { self->closeNow(); });
        } else {
            ErrorCode ignored;
            socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        }
    }

    void drain()
    {
        buffer_.consume(buffer_.size());
        stream_.async_read_some(buffer_.prepare(16384),
                                [self = this->shared_from_this()](const ErrorCode &ec, std::size_t n) {
                                    self->lingered_ += n;
                                    if (ec || self->lingered_ >= kLingerBytes)
                                        return self->closeNow();
                                    self->drain();
                                });
    }

    void closeNow()
    {
        disarm();
        ErrorCode ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    Core &server_;
    Stream stream_;
    std::string remote_;
    asio::steady_timer timer_;
    std::uint64_t generation_ = 0;
    bool timedOut_ = false;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    Admission admission_;
    std::size_t served_ = 0;
    bool keepAlive_ = true;
    bool http10_ = false;
    bool head_ = false;
    bool unreadBody_ = false;
    std::string partial_;
    std::uint64_t fillerLeft_ = 0;
    std::size_t lingered_ = 0;
};

void Core::accept()
{
    if (stopping || connections >= maxConnections) {
        accepting = false; // resumed when a connection closes
        return;
    }
    accepting = true;
    acceptor->async_accept(asio::make_strand(*io), [this](const ErrorCode &ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping)
            return;
        if (ec) {
            // Out of file descriptors or memory for the moment: try again shortly.
            acceptRetry.expires_after(kAcceptRetry);
            acceptRetry.async_wait([this](const ErrorCode &e) {
                if (!e)
                    accept();
            });
            return;
        }
        ErrorCode ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        const auto peer = socket.remote_endpoint(ignored);
        ++connections;
        std::string remote = ignored ? std::string() : peer.address().to_string();
        if (tls)
            std::make_shared<Session<TlsStream>>(*this, std::move(socket), std::move(remote))->start();
        else
            std::make_shared<Session<PlainStream>>(*this, std::move(socket), std::move(remote))->start();
        accept();
    });
}

void Core::connectionClosed()
{
    --connections;
    if (!accepting && !stopping)
        accept();
}

} // namespace

struct HttpServer::Impl : Core {
    using Core::Core;
};

HttpServer::HttpServer(HttpLimits limits, HttpHandler &handler, std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>(limits, handler))
{
    if (!tls)
        return;
    auto &ctx = impl_->tls.emplace(asio::ssl::context::tls_server);
    ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    // Idle connections give their TLS buffers back.
    SSL_CTX_set_mode(ctx.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    ErrorCode ec;
    ctx.use_certificate_chain_file(tls->certificate.string(), ec);
    if (ec)
        throw std::runtime_error("cannot use the certificate " + tls->certificate.string() + ": " +
                                 ec.message());
    ctx.use_private_key_file(tls->privateKey.string(), asio::ssl::context::pem, ec);
    if (ec)
        throw std::runtime_error("cannot use the key " + tls->privateKey.string() + ": " + ec.message());
    if (SSL_CTX_check_private_key(ctx.native_handle()) != 1)
        throw std::runtime_error("the key " + tls->privateKey.string() + " does not match the certificate");
}

const char *reasonPhrase(int status)
{
    const auto text = http::obsolete_reason(static_cast<http::status>(status));
    return text.empty() || text == "<unknown-status>" ? "Error" : text.data();
}

Reply statusReply(int status)
{
    Reply r;
    r.status = status;
    r.body = std::to_string(status) + " " + reasonPhrase(status) + "\n";
    r.contentType = "text/plain";
    r.close = true;
    return r;
}

HttpServer::~HttpServer()
{
    stop();
    impl_->workers.join();
    // Connections still queued on the context close here, while the rest of the server exists.
    impl_->acceptor.reset();
    impl_->io.reset();
}

int HttpServer::listen(const std::string &host, int port)
{
    auto &acceptor = *impl_->acceptor;
    const std::string where = host + ":" + std::to_string(port);
    try {
        tcp::resolver resolver(*impl_->io);
        const auto endpoints = resolver.resolve(host, std::to_string(port),
                                                tcp::resolver::passive | tcp::resolver::numeric_service);
        const tcp::endpoint endpoint = *endpoints.begin();
        acceptor.open(endpoint.protocol());
        // Only the quick rebind after a restart; never SO_REUSEPORT, which would let a second
        // server share the port.
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        impl_->maxConnections = connectionCap(impl_->limits.maxConnections);
        return acceptor.local_endpoint().port();
    } catch (const boost::system::system_error &e) {
        throw std::runtime_error("cannot listen on " + where + ": " + e.code().message());
    }
}

bool HttpServer::run()
{
    if (impl_->stopping)
        return true;
    asio::post(impl_->acceptStrand, [impl = impl_.get()] { impl->accept(); });
    std::vector<std::thread> others;
    for (unsigned i = 1; i < threadCount(); ++i)
        others.emplace_back([impl = impl_.get()] { impl->io->run(); });
    impl_->io->run();
    for (auto &t : others)
        t.join();
    return true;
}

void HttpServer::stop()
{
    if (impl_->stopping.exchange(true))
        return;
    impl_->workers.stop();
    impl_->io->stop();
}

} // namespace tarnwell::server
