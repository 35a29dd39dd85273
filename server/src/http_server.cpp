#include "http_server.h"

#include <malloc.h>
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
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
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
// After a flood of connections has mostly left, the memory it took goes back to the system.
constexpr std::size_t kTrimAfterPeak = 512;
constexpr milliseconds kTrimDelay{1000};
constexpr unsigned kWorkerThreads = 2;

unsigned connectionThreads()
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
    Core(HttpLimits l, HttpHandler &h) : limits(l), handler(h), workers(kWorkerThreads)
    {
        for (unsigned i = 0; i < connectionThreads(); ++i) {
            // One thread a context: a connection's handlers never move between threads.
            contexts.push_back(std::make_unique<asio::io_context>(1));
            keepRunning.emplace_back(contexts.back()->get_executor());
        }
        acceptor = std::make_unique<Tcp::acceptor>(*contexts.front());
        acceptRetry = std::make_unique<asio::steady_timer>(*contexts.front());
        trimTimer = std::make_unique<asio::steady_timer>(*contexts.front());
    }

    void accept();
    // Hands an accepted connection to its thread.
    void start(Tcp::socket socket);
    void connectionClosed();

    HttpLimits limits;
    HttpHandler &handler;
    std::optional<asio::ssl::context> tls;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    // Answers that may take long (files made, large bodies) are made here, off the connections'
    // threads.
    asio::thread_pool workers;
    // The acceptor, the connection count and the trim belong to the first context's thread.
    std::unique_ptr<Tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    std::unique_ptr<asio::steady_timer> trimTimer;
    bool trimPending = false;
    std::size_t connections = 0;
    std::size_t peakConnections = 0;
    std::size_t maxConnections = 1;
    std::size_t nextContext = 0;
    bool accepting = false;
    std::atomic<bool> stopping{false};
};

using PlainStream = Tcp::socket;
using TlsStream = asio::ssl::stream<Tcp::socket>;

// One request and its answer; an idle connection keeps none of it.
struct Exchange {
    http::request_parser<http::string_body> parser;
    std::optional<http::response<http::string_body>> response;
    std::optional<http::response_serializer<http::string_body>> serializer;
    Admission admission;
    bool keepAlive = true;
    bool http10 = false;
    bool head = false;
    bool unreadBody = false;
    std::string partial;          // the bytes of a cut-short body still to send
    std::uint64_t fillerLeft = 0; // bytes of a filler body still to send
};

// One connection: requests are read, answered and written one after another (pipelined ones
// wait in the buffer). Every wait has its time: the idle time before a request, the deadline of
// a whole request, the send time-out of an answer, the linger before closing.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    Session(Core &server, Tcp::socket socket, std::string remote)
        : server_(server), stream_(makeStream(server, std::move(socket))), remote_(std::move(remote)),
          timer_(stream_.get_executor())
    {
    }

    ~Session()
    {
        if (!server_.stopping)
            asio::post(*server_.contexts.front(), [&server = server_] { server.connectionClosed(); });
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
                        // No request was read, so none reached a handler.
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
    static Stream makeStream(Core &server, Tcp::socket socket)
    {
        if constexpr (kTls)
            return Stream(std::move(socket), *server.tls);
        else
            return socket;
    }

    Tcp::socket &socket()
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

    // The first byte of the next request: kept-open connections wait for it at most the idle
    // time, holding no buffer (thousands of them may wait).
    void waitForRequest()
    {
        ex_.reset();
        if (buffer_.size() > 0)
            return readHead();
        buffer_ = beast::flat_buffer();
        arm(server_.limits.keepAliveIdle);
        auto next = [self = this->shared_from_this()](const ErrorCode &ec, std::size_t n = 0) {
            if (ec)
                return self->closeNow();
            self->buffer_.commit(n);
            self->readHead();
        };
        // Decrypted bytes may wait inside TLS, where the socket does not show them.
        if constexpr (kTls)
            stream_.async_read_some(buffer_.prepare(kFirstRead), std::move(next));
        else
            socket().async_wait(Tcp::socket::wait_read, std::move(next));
    }

    void readHead()
    {
        // The deadline covers the head and the body together, however steadily they arrive.
        arm(server_.limits.requestDeadline);
        ex_ = std::make_unique<Exchange>();
        auto &parser = ex_->parser;
        // Beast applies its header limit to the request line and to the header lines each; the
        // limits on the whole head are checked once it is in.
        parser.header_limit(static_cast<std::uint32_t>(server_.limits.maxHeadBytes));
        // Each route's body limit is set once the head is in. Not boost::none: Boost 1.74
        // compares the length with it and refuses every Content-Length.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(
            stream_, buffer_, parser,
            [self = this->shared_from_this()](const ErrorCode &ec, std::size_t headBytes) {
                self->onHead(ec, headBytes);
            });
    }

    void onHead(const ErrorCode &ec, std::size_t headBytes)
    {
        auto &parser = ex_->parser;
        const auto &req = parser.get();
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
        // A body whose length cannot be known: the rest of the connection cannot be read.
        if (req.count(http::field::transfer_encoding) > 0 && !parser.chunked())
            return refuse(400);

        ex_->admission =
            server_.handler.admit({std::string(req.method_string()), std::string(req.target()), remote_});
        const auto length = parser.content_length();
        if (!parser.chunked() && length.value_or(0) == 0)
            return dispatch();
        if (ex_->admission.bodyLimit == 0) {
            ex_->unreadBody = true;
            return dispatch();
        }
        if (length && *length > ex_->admission.bodyLimit)
            return refuse(413);
        parser.body_limit(ex_->admission.bodyLimit);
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
        http::async_read(stream_, buffer_, ex_->parser,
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
        // The parser's own errors: a malformed request. A connection that ends is no error.
        if (&ec.category() == &http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return refuse(400);
        closeNow();
    }

    void dispatch()
    {
        disarm();
        if (ex_->admission.delay.count() > 0) {
            timer_.expires_after(ex_->admission.delay);
            return timer_.async_wait([self = this->shared_from_this()](const ErrorCode &ec) {
                if (!ec)
                    self->answer();
            });
        }
        answer();
    }

    void answer()
    {
        auto &req = ex_->parser.get();
        ex_->keepAlive = req.keep_alive() && !ex_->unreadBody;
        ex_->http10 = req.version() == 10;
        ex_->head = req.method() == http::verb::head;
        auto work = [&handler = server_.handler, method = std::string(req.method_string()),
                     target = std::string(req.target()), body = std::move(req.body()),
                     contentType = std::string(req[http::field::content_type]), remote = remote_]() mutable {
            try {
                auto request =
                    makeRequest(std::move(method), std::move(target), std::move(body), contentType, remote);
                return request ? handler.answer(*request) : statusReply(400);
            } catch (const std::exception &e) {
                std::cerr << "tarnwell-catalog-server: " << e.what() << "\n";
                return statusReply(500);
            }
        };
        if (!ex_->admission.mayBlock)
            return write(work());
        asio::post(server_.workers, [self = this->shared_from_this(), work = std::move(work)]() mutable {
            asio::post(self->stream_.get_executor(),
                       [self, reply = work()]() mutable { self->write(std::move(reply)); });
        });
    }

    void refuse(int status)
    {
        ex_->keepAlive = false;
        ex_->head = false;
        ex_->http10 = false;
        write(statusReply(status));
    }

    void write(Reply reply)
    {
        auto &ex = *ex_;
        ++served_;
        ex.keepAlive = ex.keepAlive && !reply.close && !reply.cutAfter &&
                       served_ < server_.limits.maxRequestsPerConnection;
        auto &res = ex.response.emplace(static_cast<http::status>(reply.status), 11);
        for (const auto &[name, value] : reply.headers)
            res.insert(name, value);
        res.set(http::field::content_type, reply.contentType);
        if (!ex.keepAlive)
            res.set(http::field::connection, "close");
        else if (ex.http10)
            res.set(http::field::connection, "keep-alive");
        res.content_length(reply.filler ? *reply.filler : reply.body.size());
        arm(server_.limits.sendTimeout);

        if (ex.head || reply.filler || reply.cutAfter) {
            // The head alone through the serializer; the body, if any, follows as raw bytes.
            if (!ex.head && reply.cutAfter)
                reply.body.resize(static_cast<std::size_t>(*reply.cutAfter));
            else
                reply.body.clear();
            ex.fillerLeft = ex.head ? 0 : reply.filler.value_or(0);
            ex.partial = std::move(reply.body);
            ex.serializer.emplace(res);
            return http::async_write_header(
                stream_, *ex.serializer, [self = this->shared_from_this()](const ErrorCode &ec, std::size_t) {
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

    // The bytes of a cut-short body, or the next piece of a filler body.
    void writeRest()
    {
        static const std::string kFiller(kFillerChunk, 'x');
        auto &ex = *ex_;
        asio::const_buffer piece;
        if (!ex.partial.empty()) {
            piece = asio::buffer(ex.partial);
        } else if (ex.fillerLeft > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ex.fillerLeft, kFiller.size()));
            ex.fillerLeft -= n;
            piece = asio::buffer(kFiller.data(), n);
        } else {
            return answered();
        }
        arm(server_.limits.sendTimeout);
        asio::async_write(stream_, piece,
                          [self = this->shared_from_this()](const ErrorCode &ec, std::size_t) {
                              if (ec)
                                  return self->closeNow();
                              self->ex_->partial.clear();
                              self->writeRest();
                          });
    }

    void answered()
    {
        if (ex_->keepAlive)
            return waitForRequest();
        closeGracefully();
    }

    void closeGracefully()
    {
        ex_.reset();
        arm(kLingerTime);
        if constexpr (kTls) {
            stream_.async_shutdown(
                [self = this->shared_from_this()](const ErrorCode &) { self->closeNow(); });
        } else {
            ErrorCode ignored;
            socket().shutdown(Tcp::socket::shutdown_send, ignored);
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
        socket().shutdown(Tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    Core &server_;
    Stream stream_;
    std::string remote_;
    asio::steady_timer timer_;
    std::uint64_t generation_ = 0;
    bool timedOut_ = false;
    beast::flat_buffer buffer_;
    std::unique_ptr<Exchange> ex_;
    std::size_t served_ = 0;
    std::size_t lingered_ = 0;
};

void Core::accept()
{
    if (stopping || connections >= maxConnections) {
        accepting = false; // resumed when a connection closes
        return;
    }
    accepting = true;
    auto &context = *contexts[nextContext++ % contexts.size()];
    acceptor->async_accept(context, [this](const ErrorCode &ec, Tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping)
            return;
        if (ec) {
            // Out of file descriptors or memory for the moment: try again shortly.
            acceptRetry->expires_after(kAcceptRetry);
            acceptRetry->async_wait([this](const ErrorCode &e) {
                if (!e)
                    accept();
            });
            return;
        }
        start(std::move(socket));
        // This thread also answers requests: one accept per turn through its queue let a burst
        // of new connections wait for hundreds of milliseconds. Whatever else is waiting in the
        // listen queue is taken now.
        while (connections < maxConnections) {
            Tcp::socket next(*contexts[nextContext % contexts.size()]);
            ErrorCode empty; // would_block once the queue is empty
            acceptor->accept(next, empty);
            if (empty)
                break;
            ++nextContext;
            start(std::move(next));
        }
        accept();
    });
}

void Core::start(Tcp::socket socket)
{
    ErrorCode ignored;
    socket.set_option(Tcp::no_delay(true), ignored);
    const auto peer = socket.remote_endpoint(ignored);
    std::string remote = ignored ? std::string() : peer.address().to_string();
    peakConnections = std::max(peakConnections, ++connections);
    // Started on its own thread: the socket already belongs to that context.
    const auto executor = socket.get_executor();
    asio::post(executor, [this, socket = std::move(socket), remote = std::move(remote)]() mutable {
        if (tls)
            std::make_shared<Session<TlsStream>>(*this, std::move(socket), std::move(remote))->start();
        else
            std::make_shared<Session<PlainStream>>(*this, std::move(socket), std::move(remote))->start();
    });
}

void Core::connectionClosed()
{
    --connections;
    // The allocator keeps what closed connections freed until it is trimmed.
    if (peakConnections >= kTrimAfterPeak && connections <= peakConnections / 4 && !trimPending) {
        trimPending = true;
        trimTimer->expires_after(kTrimDelay);
        trimTimer->async_wait([this](const ErrorCode &ec) {
            trimPending = false;
            if (ec)
                return;
            malloc_trim(0);
            peakConnections = connections;
        });
    }
    if (!accepting && !stopping)
        accept();
}

} // namespace

struct HttpServer::Impl : Core {
    using Core::Core;
};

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

HttpServer::~HttpServer()
{
    stop();
    impl_->workers.join();
    // Connections still queued on the contexts close here, while the rest of the server exists.
    impl_->acceptRetry.reset();
    impl_->trimTimer.reset();
    impl_->acceptor.reset();
    impl_->keepRunning.clear();
    impl_->contexts.clear();
}

int HttpServer::listen(const std::string &host, int port)
{
    auto &acceptor = *impl_->acceptor;
    try {
        Tcp::resolver resolver(*impl_->contexts.front());
        const auto endpoints = resolver.resolve(host, std::to_string(port),
                                                Tcp::resolver::passive | Tcp::resolver::numeric_service);
        const Tcp::endpoint endpoint = *endpoints.begin();
        acceptor.open(endpoint.protocol());
        // Only the quick rebind after a restart; never SO_REUSEPORT, which would let a second
        // server share the port.
        acceptor.set_option(Tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        acceptor.non_blocking(true); // accept() in a loop stops when the listen queue is empty
        impl_->maxConnections = connectionCap(impl_->limits.maxConnections);
        return acceptor.local_endpoint().port();
    } catch (const boost::system::system_error &e) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 e.code().message());
    }
}

bool HttpServer::run()
{
    if (impl_->stopping)
        return true;
    asio::post(*impl_->contexts.front(), [impl = impl_.get()] { impl->accept(); });
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        others.emplace_back([&context = *impl_->contexts[i]] { context.run(); });
    impl_->contexts.front()->run();
    for (auto &t : others)
        t.join();
    return true;
}

void HttpServer::stop()
{
    if (impl_->stopping.exchange(true))
        return;
    impl_->workers.stop();
    for (auto &context : impl_->contexts)
        context->stop();
}

} // namespace tarnwell::server
