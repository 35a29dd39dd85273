// How requests are framed: bodies whose length is ambiguous are refused before any route sees
// them, a body over its route's limit is refused from the head alone, and whatever the server
// does not read never becomes the next request.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue_wire.h"
#include "raw_connection.h"

namespace tarnwell::testing {
namespace {

const std::string kRating = "/tarnfold/rating.php?id=abc123&torrent=1";

std::string post(const std::string &target, const std::string &headers, const std::string &body = {})
{
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" + headers +
           "\r\n" + body;
}

// A request smuggled behind one whose end the server could read two ways must not be answered,
// and neither reaches a handler.
TEST(RequestFraming, AmbiguousLengthsAreRefusedBeforeAnyRoute)
{
    DemoServerProcess server;
    server.clearRequests();
    const std::string smuggled = "GET /tarnfold/log.php?id=smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char *name;
        std::string headers;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"two differing Content-Length", "Content-Length: 8\r\nContent-Length: 9\r\n", "rating=4x"},
        {"Content-Length, then chunked", "Content-Length: 8\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"},
        {"chunked, then Content-Length", "Transfer-Encoding: chunked\r\nContent-Length: 8\r\n", "0\r\n\r\n"},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"},
        {"a coding that is not chunked", "Transfer-Encoding: gzip\r\n", "rating=4"},
        {"Content-Length not a number", "Content-Length: 8x\r\n", "rating=4"},
        {"negative Content-Length", "Content-Length: -1\r\n", "rating=4"},
    };
    for (const auto &c : cases) {
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.send(post(kRating, c.headers, c.body) + smuggled)) << c.name;
        const auto answer = conn.readAnswer();
        EXPECT_EQ(statusOf(answer), 400) << c.name;
        EXPECT_TRUE(saysClose(answer)) << c.name;
        EXPECT_TRUE(conn.endsWithoutMore()) << c.name << ": a second answer followed";
    }
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
    // The same request framed once is routed, and logged.
    EXPECT_EQ(server.post(kRating, "rating=4", "application/x-www-form-urlencoded").status, 200);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"POST " + kRating});
}

// Any body the server does not read ends the connection after the answer: its bytes are never
// taken for a request of their own.
TEST(RequestFraming, AnUnreadBodyIsNeverTheNextRequest)
{
    DemoServerProcess server({"--no-seed"});
    const std::string inner = "GET /tarnfold/log.php?id=smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.send("GET /tarnfold/update.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          std::to_string(inner.size()) + "\r\n\r\n" + inner));
    const auto answer = conn.readAnswer();
    EXPECT_EQ(bodyOf(answer), "1.0\rTarnwell.upd\r");
    EXPECT_TRUE(saysClose(answer));
    EXPECT_TRUE(conn.endsWithoutMore());
    EXPECT_EQ(server.countRequests("GET /tarnfold/log.php"), 0);
}

// Each head below announces a body one byte over its route's limit (or far over), and nothing
// of the body is ever sent: the answer must come from the head alone.
TEST(BodyLimits, ABodyOverItsRoutesLimitIsRefusedFromTheHead)
{
    DemoServerProcess server({"--no-seed"});
    struct Case {
        const char *name;
        std::string target;
        std::uint64_t length;
        bool expectContinue;
    };
    const std::vector<Case> cases = {
        {"a 50 MB upload", "/tarnfold/upload.php?ids=abc123", 50'000'000, false},
        {"an upload over 2 MiB", "/tarnfold/upload.php?ids=abc123", 2 * 1024 * 1024 + 1, false},
        {"an upload over 2 MiB asking to continue", "/tarnfold/upload.php?ids=abc123", 2 * 1024 * 1024 + 1,
         true},
        {"a rating over 64 KiB", kRating, 64 * 1024 + 1, false},
        {"a comment over 64 KiB", "/tarnfold/comment.php?id=abc123&torrent=1", 64 * 1024 + 1, false},
        {"a fault body over 2 MiB", "/admin/misbehave?path=/x&mode=body", 2 * 1024 * 1024 + 1, false},
    };
    for (const auto &c : cases) {
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.send(post(c.target, "Content-Length: " + std::to_string(c.length) + "\r\n" +
                                                 (c.expectContinue ? "Expect: 100-continue\r\n" : ""))))
            << c.name;
        const auto answer = conn.readAnswer();
        EXPECT_EQ(statusOf(answer), 413) << c.name << ": " << answer;
        EXPECT_EQ(bodyOf(answer), "413 Payload Too Large\n") << c.name;
        EXPECT_TRUE(saysClose(answer)) << c.name;
    }
    // A chunked body has no length to refuse early: it is refused once it grows over the limit.
    RawConnection chunked(server.port());
    ASSERT_TRUE(chunked.send(
        post(kRating, "Transfer-Encoding: chunked\r\n", "11000\r\n" + std::string(0x11000, 'r'))));
    EXPECT_EQ(statusOf(chunked.readAnswer()), 413);
    EXPECT_EQ(server.get("/tarnfold/update.php").status, 200);
}

std::int64_t votesOf(const DemoServerProcess &server, std::int64_t id)
{
    for (const auto &r : wholeCatalogue(server))
        if (r.id == id)
            return r.votes;
    throw std::runtime_error("no record " + std::to_string(id));
}

TEST(BodyLimits, BodiesWithinTheLimitArriveWholeHoweverFramed)
{
    DemoServerProcess server;
    const auto votesBefore = votesOf(server, 1);
    struct Case {
        const char *name;
        std::string headers;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"chunked in two pieces", "Transfer-Encoding: chunked\r\n", "4\r\nrati\r\n4\r\nng=4\r\n0\r\n\r\n"},
        {"asking to continue", "Content-Length: 8\r\nExpect: 100-continue\r\n", ""},
    };
    for (const auto &c : cases) {
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.send(post(kRating, c.headers, c.body))) << c.name;
        if (c.body.empty()) {
            EXPECT_EQ(conn.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n") << c.name;
            ASSERT_TRUE(conn.send("rating=4")) << c.name;
        }
        const auto answer = conn.readAnswer();
        EXPECT_EQ(statusOf(answer), 200) << c.name;
        EXPECT_NE(bodyOf(answer).find("your rating of 4 was recorded"), std::string::npos) << c.name;
    }
    EXPECT_EQ(votesOf(server, 1), votesBefore + 2);
}

// HEAD answers carry the length of the body they leave out; the connection goes on after them.
TEST(KeptOpenConnection, HeadAnswersAreHeadsAlone)
{
    DemoServerProcess server({"--no-seed"});
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.send("HEAD /tarnfold/update.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                          "GET /tarnfold/update.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto head = conn.readAnswer(true);
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_NE(head.find("\r\nContent-Length: 17\r\n"), std::string::npos) << head;
    EXPECT_FALSE(saysClose(head));
    EXPECT_EQ(bodyOf(conn.readAnswer()), "1.0\rTarnwell.upd\r");
}

} // namespace
} // namespace tarnwell::testing
