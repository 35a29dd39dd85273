// Hostile requests: SQL text, huge queries, unknown ids and paths, attempts to leave the data
// folder. Each must be answered without harm to the catalogue or the server.

#include <gtest/gtest.h>

#include "bencode.h"
#include "catalogue_wire.h"
#include "form_posts.h"
#include "request_checks.h"

namespace tarnwell::testing {
namespace {

TEST(HostileInput, SqlTextInRequestsIsOnlyText)
{
    DemoServerProcess server;
    // The first page before any hostile request, kept to compare ids, order and counts afterwards.
    const auto before = server.get(listTarget()).body;
    const char *queries[] = {
        "%27%20OR%201%3D1%20--",                    // ' OR 1=1 --
        "%27%3B%20DROP%20TABLE%20torrents%3B%20--", // '; DROP TABLE torrents; --
        "%25%27%20OR%20%27%25%27%3D%27",            // %' OR '%'='
        "%22%29%20UNION%20SELECT%20*%20FROM%20sessions%20--",
        "%5C%27%00x",
    };
    // Each text is tried as a search query, inside a category value, as an installation id for
    // log.php and as a paging cursor; the cursor case must still give the first page's opening
    // bytes.
    for (const char *q : queries) {
        EXPECT_EQ(server.get(searchTarget(0, q)).body, "no\r") << q;
        EXPECT_EQ(
            server.get(std::string("/tarnfold/search.php?id=a&client=Tarnwell&cat=1%20OR%201%3D1&query=") + q)
                .body,
            "no\r");
        EXPECT_EQ(server.get(std::string("/tarnfold/log.php?id=") + q + "&client=Tarnwell").body, "denied\r");
        EXPECT_EQ(
            server.get(std::string("/tarnfold/list.php?id=a&client=Tarnwell&next=") + q).body.substr(0, 20),
            before.substr(0, 20));
    }
    // Nothing was dropped or changed: the same torrents, in the same order.
    const auto after = parsePage(server.get(listTarget()).body);
    const auto original = parsePage(before);
    ASSERT_EQ(after.records.size(), original.records.size());
    for (std::size_t i = 0; i < after.records.size(); ++i)
        EXPECT_EQ(after.records[i].id, original.records[i].id);
    EXPECT_EQ(after.torrents, original.torrents);
}

TEST(HostileInput, HugeQueriesAreAnsweredAndTheServerCarriesOn)
{
    DemoServerProcess server;
    std::string words;
    // 1500 copies of a%20 make 6000 characters plus the rest of the target, which must still be
    // accepted; the 100000-character query after it gets 414.
    for (int i = 0; i < 1500; ++i)
        words += "a%20"; // many words, just under the request line limit
    EXPECT_EQ(server.get(searchTarget(0, words + "zzzz")).body, "no\r");
    const auto tooLong = server.get(searchTarget(0, std::string(100000, 'a')));
    EXPECT_EQ(tooLong.status, 414);
    // A 7000-character nome_torrent is still rendered into the rating page rather than refused.
    const auto rating =
        server.get("/tarnfold/rating.php?id=x&torrent=1&nome_torrent=" + std::string(7000, 'n'));
    EXPECT_EQ(rating.status, 200);
    // log.php still answering ok shows the server carried on after the huge requests.
    EXPECT_EQ(server.get("/tarnfold/log.php?id=stillhere&client=Tarnwell").body, "ok\r");
}

TEST(HostileInput, NothingOutsideTheDataFolderIsServed)
{
    // Every target, encoded or not, must give 404 and carry neither passwd text nor an SQLite file
    // header.
    DemoServerProcess plain({"--no-seed"});
    const char *targets[] = {
        "/update/..%2f..%2f..%2f..%2fetc%2fpasswd",
        "/update/../../../../etc/passwd",
        "/update/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/update/..%5c..%5cetc%5cpasswd",
        "/update/%2fetc%2fpasswd",
        "/update//etc/passwd",
        "/update/../catalog.sqlite",
        "/update/..%2fcatalog.sqlite",
        "/update/..%2fdata%2ftorrents%2f1.torrent",
        "/modules/Bittorrent/download.php?id=..%2f..%2fetc%2fpasswd",
        "/tarnfold/../../etc/passwd",
        "/etc/passwd",
        "/",
        "/tarnfold/",
        "/tarnfold/nothing.php",
        "/admin/nothing",
    };
    for (const char *t : targets) {
        const auto a = plain.get(t);
        EXPECT_EQ(a.status, 404) << t;
        EXPECT_EQ(a.body.find("root:"), std::string::npos) << t;
        EXPECT_EQ(a.body.find("SQLite format"), std::string::npos) << t;
    }
    // An unknown page gives 404 even for POST, while list.php refuses POST with 405.
    EXPECT_EQ(plain.post("/tarnfold/nothing.php", "x").status, 404);
    EXPECT_EQ(plain.post("/tarnfold/list.php", "x").status, 405);
}

TEST(HostileInput, AdminRequestsOnlyFromThisMachine)
{
    struct Case {
        const char *address;
        bool loopback;
    };
    // In these cases any 127.x.y.z address, ::1 and the IPv4-mapped form of a 127 address count as
    // loopback; look-alike strings, an octet over 255, three octets, an empty string and other
    // IPv6 addresses do not.
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.1.2.3", true},   {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},   {"192.168.1.127", false},
        {"::ffff:10.0.0.1", false}, {"1270.0.0.1", false}, {"127.0.0.1.evil", false},
        {"127.0.0.256", false},     {"127.0.0", false},    {"", false},
        {"fe80::1", false},         {"::2", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server::isLoopbackPeer(c.address), c.loopback) << c.address;
}

// The upload check rests on this parser; hostile files must be refused, never crash it.
TEST(HostileInput, BencodeParserRefusesMalformedInput)
{
    struct Case {
        const char *name;
        std::string bytes;
        bool valid;
    };
    // The int64 minimum is accepted but one past the maximum is not, and 64 nested lists pass
    // while 100000 are refused.
    const std::vector<Case> cases = {
        {"dictionary", "d1:ai1e1:bli-2e0:ee", true},
        {"negative zero", "i-0e", false},
        {"leading zero", "i03e", false},
        {"empty integer", "ie", false},
        {"integer overflow", "i9223372036854775808e", false},
        {"smallest integer", "i-9223372036854775808e", true},
        {"string length leading zero", "03:abc", false},
        {"string past the end", "5:abc", false},
        {"huge string length", "99999999999999999999999:a", false},
        {"integer key", "di1ei2ee", false},
        {"duplicate key", "d1:ai1e1:ai2ee", false},
        {"unterminated list", "li1e", false},
        {"trailing bytes", "i1ei2e", false},
        {"deep nesting", std::string(100000, 'l') + std::string(100000, 'e'), false},
        {"nesting at the limit", std::string(64, 'l') + std::string(64, 'e'), true},
    };
    for (const auto &c : cases) {
        // An invalid input must leave value empty and give a non-empty error text.
        const auto r = server::bdecode(c.bytes);
        EXPECT_EQ(r.value.has_value(), c.valid) << c.name << ": " << r.error;
        if (!c.valid) {
            EXPECT_FALSE(r.error.empty()) << c.name;
        }
    }
}

} // namespace
} // namespace tarnwell::testing
