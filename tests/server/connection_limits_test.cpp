// What one client can take of the server: kept-open and pipelined connections, the deadline for
// a whole request, the limits on its head, ranges, and honest clients beside slow ones.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue_wire.h"
#include "raw_connection.h"

namespace tarnwell::testing {
namespace {

std::string get(const std::string &target, const std::string &extraHeaders = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

TEST(KeptOpenConnection, AnswersRequestsOneAfterAnotherAndPipelined)
{
    DemoServerProcess server;
    const std::string list = server.get(listTarget()).body;
    const std::string search = server.get(searchTarget(0, "electric")).body;
    ASSERT_FALSE(list.empty());
    ASSERT_NE(search, "no\r");
    RawConnection c(server.port());
    ASSERT_TRUE(c.connected());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(c.send(get(i % 2 ? searchTarget(0, "electric") : listTarget())));
        const auto answer = c.readAnswer();
        ASSERT_EQ(statusOf(answer), 200) << i;
        // Views are counted, so only the record ids and names must stay the same.
        EXPECT_EQ(bodyOf(answer).substr(0, 40), (i % 2 ? search : list).substr(0, 40)) << i;
    }
    // Three requests in one send: three answers, in order, on the same connection.
    ASSERT_TRUE(c.send(get("/tarnfold/update.php") + get(searchTarget(0, "zzzznothing")) +
                       get("/tarnfold/update.php")));
    EXPECT_EQ(bodyOf(c.readAnswer()), "1.0\rTarnwell.upd\r");
    EXPECT_EQ(bodyOf(c.readAnswer()), "no\r");
    EXPECT_EQ(bodyOf(c.readAnswer()), "1.0\rTarnwell.upd\r");
}

// A body the server did not read must not be taken for the next request.
TEST(KeptOpenConnection, EndsWhenTheAnswerSaysCloseEvenWithAnUnreadBody)
{
    DemoServerProcess server({"--no-seed"});
    const std::string inner = get("/tarnfold/update.php");
    RawConnection c(server.port());
    ASSERT_TRUE(c.send("POST /tarnfold/list.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                       std::to_string(inner.size()) + "\r\n\r\n" + inner));
    const auto answer = c.readAnswer();
    EXPECT_EQ(statusOf(answer), 405);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    EXPECT_EQ(c.readAnswer(), "");
}

// A client that keeps sending, just fast enough for any timeout between bytes, is still cut off
// when its request as a whole takes longer than the deadline.
TEST(RequestDeadline, CutsOffAHeadOrBodyThatNeverEnds)
{
    DemoServerProcess server({"--request-deadline-ms", "400"});
    struct Case {
        const char *name;
        std::string start;
        std::string more;
    };
    const Case cases[] = {
        {"header lines", "GET /tarnfold/update.php HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Slow: y\r\n"},
        {"body bytes",
         "POST /tarnfold/upload.php?ids=slow01 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n",
         "x"},
    };
    for (const auto &c : cases) {
        RawConnection slow(server.port());
        ASSERT_TRUE(slow.send(c.start)) << c.name;
        // 50 ms a piece: each gap is far below any timeout between bytes; 400 pieces take 20 s.
        int sent = 0;
        while (sent < 400 && !slow.serverSpoke(50) && slow.send(c.more))
            ++sent;
        ASSERT_LT(sent, 400) << c.name << ": never cut off";
        EXPECT_EQ(statusOf(slow.readAnswer()), 408) << c.name;
    }
    // A request that arrives whole is not affected by the short deadline.
    EXPECT_EQ(server.get("/tarnfold/update.php").status, 200);
}

TEST(RequestDeadline, HonestClientsAreServedWhileManySlowOnesHoldConnections)
{
    DemoServerProcess server;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 96; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(slow.back()->send(i % 2 ? "GET /tarnfold/list.php?id=slow HTTP/1.1\r\nHost: x\r\n"
                                            : "POST /tarnfold/upload.php?ids=slow01 HTTP/1.1\r\nHost: x\r\n"
                                              "Content-Type: application/x-www-form-urlencoded\r\n"
                                              "Content-Length: 1000\r\n\r\nx"));
    }
    for (int i = 0; i < 10; ++i) {
        const auto a = server.get(listTarget());
        ASSERT_EQ(a.status, 200) << i;
        EXPECT_EQ(parsePage(a.body).records.size(), 25u);
    }
    for (const auto &s : slow)
        EXPECT_FALSE(s->serverSpoke()) << "a slow client was answered before its request was complete";
}

TEST(RequestDeadline, TermEndsTheServerWithRequestsHalfSent)
{
    DemoServerProcess server;
    std::vector<std::unique_ptr<RawConnection>> half;
    for (int i = 0; i < 8; ++i) {
        half.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(half.back()->send("GET /tarnfold/update.php HTTP/1.1\r\nHost: x\r\n"));
    }
    ASSERT_EQ(server.get("/tarnfold/update.php").status, 200); // all of them accepted by now
    const int status = server.terminate(SIGTERM);
    ASSERT_NE(status, -1) << "had to be killed";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HeadLimits, OversizedHeadsAreRefusedAndTheServerCarriesOn)
{
    DemoServerProcess server({"--no-seed"});
    auto headerLines = [](int count, std::size_t valueSize) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += "X-Fill-" + std::to_string(i) + ": " + std::string(valueSize, 'h') + "\r\n";
        return lines;
    };
    struct Case {
        const char *name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"80 header lines", get("/tarnfold/update.php", headerLines(80, 20)), 200},
        {"150 header lines", get("/tarnfold/update.php", headerLines(150, 20)), 431},
        {"10,000 header lines", get("/tarnfold/update.php", headerLines(10000, 90)), 431},
        {"one header line of 64 KiB", get("/tarnfold/update.php", headerLines(1, 64 * 1024)), 431},
        {"40 KiB in 20 lines", get("/tarnfold/update.php", headerLines(20, 2048)), 431},
        {"request line of 100 KB", get("/tarnfold/update.php?x=" + std::string(100000, 'a')), 414},
        // NOLINTNEXTLINE(bugprone-string-constructor): ten million on purpose
        {"request line of 10 MB", get("/tarnfold/update.php?x=" + std::string(10'000'000, 'a')), 414},
        {"endless request line", "GET /" + std::string(4'000'000, 'a'), 414},
    };
    for (const auto &c : cases) {
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.connected()) << c.name;
        EXPECT_EQ(statusOf(conn.exchangeWhileSending(c.request)), c.status) << c.name;
    }
    EXPECT_EQ(server.get("/tarnfold/update.php").body, "1.0\rTarnwell.upd\r");
}

// Ranges are not served: any Range header gets the whole file, once.
TEST(Ranges, AreIgnoredAndTheWholeFileIsAnswered)
{
    DemoServerProcess server;
    const std::string target =
        "/modules/Bittorrent/download.php?id=" + std::to_string(server.bigTorrent(64 * 1024));
    const std::string whole = server.get(target).body;
    ASSERT_GT(whole.size(), 60'000u);
    std::string many = "bytes=0-";
    for (int i = 1; i < 200; ++i)
        many += ",0-";
    const char *ranges[] = {"bytes=0-99", "bytes=100-199,0-9", "bytes=-10", many.c_str()};
    for (const char *range : ranges) {
        RawConnection c(server.port());
        ASSERT_TRUE(c.send(get(target, std::string("Range: ") + range + "\r\n")));
        const auto answer = c.readAnswer();
        EXPECT_EQ(statusOf(answer), 200) << range;
        EXPECT_EQ(bodyOf(answer), whole) << range;
    }
}

} // namespace
} // namespace tarnwell::testing
