// Faults on demand (/admin/misbehave), the request log, large torrents and shutdown.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "catalogue_wire.h"
#include "form_posts.h"

namespace tarnwell::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Sends one request on a fresh socket and reads until the server closes it, so a short body
// is seen exactly as it arrives.
std::string rawExchange(int port, const std::string &target, const std::string &method = "GET")
{
    // Each failure before the request is sent returns an empty reply, so a caller's search for the
    // blank line ends in npos and its assertion fails.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return {};
    }
    // A 5 s receive timeout bounds every recv below. A server that stalls without closing ends the
    // read loop after 5 s, and the bytes read so far are still returned.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Connection: close asks the server to close after its answer; that close is what normally
    // ends the read loop.
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return {};
    }
    std::string reply;
    char buf[4096];
    // The loop stops when recv returns 0 (closed) or -1 (timeout or error). Nothing past the
    // server's own bytes is ever assumed, so a short body stays short.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return reply;
}

// Each test gets its own server started with --no-seed, so it starts with an empty catalogue and
// no faults left over from another test.
class Misbehaviour : public ::testing::Test {
  protected:
    DemoServerProcess server_{{"--no-seed"}};
    const std::string update_ = "/tarnfold/update.php";
};

TEST_F(Misbehaviour, DelayHoldsTheAnswerThenGivesItWhole)
{
    // The 600 ms lower bound on the elapsed time below is what shows the delay argument is taken
    // in milliseconds.
    server_.misbehave(update_, "delay", 600);
    const auto start = Clock::now();
    const auto a = server_.get(update_);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_EQ(a.body, "1.0\rTarnwell.upd\r");
    // Mode none clears the fault. The 400 ms ceiling on the next request shows the delay does not
    // linger.
    server_.misbehave(update_, "none");
    const auto again = Clock::now();
    server_.get(update_);
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(400));
}

TEST_F(Misbehaviour, TruncateAnnouncesTheFullLengthAndSendsLess)
{
    // A client honouring Content-Length would wait for the 12 missing bytes, so rawExchange reads
    // until the close instead. The full body is 17 bytes ("1.0" + CR + "Tarnwell.upd" + CR), and 5
    // of them are sent.
    server_.misbehave(update_, "truncate", 5);
    const auto reply = rawExchange(server_.port(), update_);
    const auto split = reply.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << reply;
    EXPECT_NE(reply.find("Content-Length: 17\r\n"), std::string::npos) << reply;
    // Adding 4 skips the CR LF CR LF that ends the head.
    EXPECT_EQ(reply.substr(split + 4), "1.0\rT");
}

TEST_F(Misbehaviour, MalformedCrlfStatusOversizeAndBodyModes)
{
    server_.misbehave(update_, "malformed");
    EXPECT_EQ(server_.get(update_).body, std::string("12\r345\r25\rend\rx1\x01"
                                                     "Broken[127.0.0.1].torrent\x01no id\x01one\x01"
                                                     "12\x01"
                                                     "0\x01"
                                                     "0\x01"
                                                     "1\x01\r"));
    // The fault is still set, so a second request gets the same body, and the page parser must
    // reject it.
    EXPECT_THROW(parsePage(server_.get(update_).body), std::runtime_error);

    server_.misbehave(update_, "crlf");
    // Each CR line end becomes CR LF, so the 17-byte body grows to 19.
    EXPECT_EQ(server_.get(update_).body, "1.0\r\nTarnwell.upd\r\n");
    server_.misbehave("/tarnfold/list.php", "crlf");
    // The fault is keyed by path alone: the listing target carries a query, yet the fault still
    // applies, and the update fault set above is unaffected.
    EXPECT_EQ(server_.get(listTarget()).body, "0\r\nempty\r\n");

    server_.misbehave(update_, "status500");
    EXPECT_EQ(server_.get(update_).status, 500);

    // The argument is the body size in bytes: 3 MiB + 7 = 3,145,735.
    server_.misbehave(update_, "oversize", 3 * 1024 * 1024 + 7);
    const auto big = server_.get(update_);
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), 3u * 1024 * 1024 + 7);
    // find_first_not_of returning npos means every byte of the body is 'x'.
    EXPECT_EQ(big.body.find_first_not_of('x'), std::string::npos);

    // The explicit length keeps the embedded NUL from ending the string. NUL, 0xFF, CR LF and 0x01
    // must all come back unchanged.
    const std::string bytes("ok\0\xff\r\n\x01", 7);
    server_.misbehaveBody("/tarnfold/log.php", bytes);
    const auto body = server_.get("/tarnfold/log.php?id=abc&client=Tarnwell");
    EXPECT_EQ(body.status, 200);
    EXPECT_EQ(body.body, bytes);
}

TEST_F(Misbehaviour, FaultsStayUntilClearedAndHitOnlyTheirPath)
{
    server_.misbehave(update_, "status500");
    server_.misbehave("/download.htm", "status500");
    EXPECT_EQ(server_.get(update_).status, 500);
    EXPECT_EQ(server_.get(update_).status, 500);
    // A path with no fault answers normally while the other two faults are set.
    EXPECT_EQ(server_.get("/tarnfold/log.php?id=a").body, "ok\r");
    server_.misbehave("/download.htm", "none");
    EXPECT_EQ(server_.get("/download.htm").status, 200);
    // Clearing one path's fault leaves the other in place.
    EXPECT_EQ(server_.get(update_).status, 500);
    // A bare POST without Content-Length, as "curl -X POST" sends it, is enough.
    const auto reset = rawExchange(server_.port(), "/admin/reset", "POST");
    EXPECT_TRUE(reset.starts_with("HTTP/1.1 200 OK\r\n")) << reset;
    EXPECT_TRUE(reset.ends_with("\r\n\r\nok\n")) << reset;
    EXPECT_EQ(server_.get(update_).status, 200);
    // Form posts can fail too.
    server_.misbehave("/tarnfold/upload.php", "status500");
    EXPECT_EQ(postUpload(server_, "abc", smallTorrent("a", 1), "A", "1", "").status, 500);
    // The 500 comes before anything is stored, since the catalogue is still empty.
    EXPECT_EQ(server_.get(listTarget()).body, "1\rempty\r"); // one log-in above, no upload

    // An unknown mode, a path without a leading slash and a negative argument are each refused
    // with 400.
    EXPECT_EQ(server_.post("/admin/misbehave?path=/x&mode=explode", "").status, 400);
    EXPECT_EQ(server_.post("/admin/misbehave?path=x&mode=delay", "").status, 400);
    EXPECT_EQ(server_.post("/admin/misbehave?path=/x&mode=delay&arg=-5", "").status, 400);
}

TEST_F(Misbehaviour, RequestLogKeepsTheRawTargets)
{
    // Clearing first leaves only the three requests below in the log.
    server_.clearRequests();
    server_.get("/tarnfold/search.php?id=abc&client=Tarnwell&cat=0&query=caf%E9%20cr%E8me%2B1");
    server_.post("/tarnfold/rating.php?id=abc&torrent=1", "rating=3", "application/x-www-form-urlencoded");
    server_.get("/nothing%2fhere");
    // Each entry is the method and the target as sent: percent escapes such as %E9 and %2f are not
    // decoded.
    EXPECT_EQ(server_.requests(),
              (std::vector<std::string>{
                  "GET /tarnfold/search.php?id=abc&client=Tarnwell&cat=0&query=caf%E9%20cr%E8me%2B1",
                  "POST /tarnfold/rating.php?id=abc&torrent=1",
                  "GET /nothing%2fhere",
              }));
    server_.clearRequests();
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Misbehaviour, BigTorrentIsCreatedOnceAtAboutTheAskedSize)
{
    // A second request for the same size returns the same id instead of adding a torrent; the
    // listing count of "1" below confirms there is one record.
    const auto id = server_.bigTorrent(1024 * 1024);
    EXPECT_EQ(server_.bigTorrent(1024 * 1024), id);
    const auto file = server_.get("/modules/Bittorrent/download.php?id=" + std::to_string(id));
    ASSERT_EQ(file.status, 200);
    // The size is allowed to fall within 10 KiB of the 1 MiB asked for.
    EXPECT_NEAR(static_cast<double>(file.body.size()), 1024.0 * 1024.0, 1024.0 * 10);
    // A bencoded torrent file begins with 'd', the start of a dictionary.
    EXPECT_EQ(file.body.front(), 'd');
    EXPECT_EQ(parsePage(server_.get(listTarget()).body).torrents, "1");
    // A 12-byte size is refused with 400.
    EXPECT_EQ(server_.post("/admin/big-torrent?size=12", "").status, 400);
}

TEST(Shutdown, TermAndIntEndTheServerCleanlyEvenWithAnAnswerPending)
{
    for (int sig : {SIGTERM, SIGINT}) {
        DemoServerProcess server({"--no-seed"});
        // A 60 s delay keeps an answer pending for far longer than the shutdown is allowed to
        // take.
        server.misbehave("/tarnfold/update.php", "delay", 60000);
        std::thread pending([&] { server.get("/tarnfold/update.php"); });
        // The 200 ms pause lets the pending request reach the server before the signal is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        const int status = server.terminate(sig, 5000);
        // Ending within 3 s shows the server does not wait out the 60 s delay.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << sig;
        // The thread is joined only after the server has gone, since its request ends when the
        // connection closes.
        pending.join();
        // WIFEXITED fails if the process was killed by the signal instead of exiting on its own.
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    }
}

TEST(Startup, PortInUseOrBadOptionsFailWithAMessage)
{
    // The holder keeps its port bound, so the next server's attempt to bind that port must fail.
    DemoServerProcess holder({"--no-seed"});
    EXPECT_THROW(DemoServerProcess({"--no-seed", "--port", std::to_string(holder.port())}),
                 std::runtime_error);
    EXPECT_THROW(DemoServerProcess({"--bogus"}), std::runtime_error);
    // A patch path that does not exist must stop startup, not be ignored.
    EXPECT_THROW(DemoServerProcess({"--update-patch", "/nonexistent/patch.upd"}), std::runtime_error);
}

} // namespace
} // namespace tarnwell::testing
