/*
 * Table tests for the addresses Endpoints builds from its configured catalog, home, news and
 * search hosts and its banner site id. Each row is a lambda over an Endpoints, so the same rows
 * run again with https and explicit http hosts to show that only the scheme follows the host.
 * Every value a caller passes in is percent-encoded. Separate tests cover catalogTag, origin and
 * percentEncode.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "protocol/endpoints.h"
#include "test_util.h"

namespace tarnwell::protocol {
namespace {

using test::RowName;

const Endpoints kHosts{"cat.example:8642", "home.example", "news.example:81", "search.example",
                       "104729130583"};

struct AddressCase {
    std::string name;
    friend std::ostream &operator<<(std::ostream &os, const AddressCase &c) { return os << c.name; }
    std::function<std::string(const Endpoints &)> build;
    std::string expected;
};

class EndpointsTest : public testing::TestWithParam<AddressCase> {};

TEST_P(EndpointsTest, BuildsAddress)
{
    EXPECT_EQ(GetParam().build(kHosts), GetParam().expected);
}

// A host given with https:// changes the scheme and nothing after it; an explicit http:// (in
// any letter case) is the bare host.
TEST_P(EndpointsTest, SchemeOfTheHostAndNothingElseChanges)
{
    const std::string expected = GetParam().expected;
    ASSERT_EQ(expected.rfind("http://", 0), 0u);
    const std::string rest = expected.substr(7);

    const Endpoints secure{"https://cat.example:8642", "HTTPS://home.example", "Https://news.example:81",
                           "https://search.example", kHosts.bannerSiteId};
    EXPECT_EQ(GetParam().build(secure), "https://" + rest);
    const Endpoints explicitHttp{"http://cat.example:8642", "HTTP://home.example", "http://news.example:81",
                                 "Http://search.example", kHosts.bannerSiteId};
    EXPECT_EQ(GetParam().build(explicitHttp), expected);
}

using E = const Endpoints &;

// Values are encoded, so "&x=1#y" in a page start adds no parameter, and "/" in a torrent name is
// encoded too. Each space in a query becomes %20, none are merged, and "+" becomes %2B. The byte
// \xE9 becomes %E9 unchanged, and negative ids pass through as written. Patches sit under /update/
// rather than /tarnfold/.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointsTest,
    testing::Values(
        AddressCase{"ServerBase", [](E e) { return e.serverBase(); }, "http://cat.example:8642/tarnfold/"},
        AddressCase{"Login", [](E e) { return e.loginUrl("AB12cd"); },
                    "http://cat.example:8642/tarnfold/log.php?id=AB12cd&client=Tarnwell"},
        AddressCase{"FirstPage", [](E e) { return e.firstPageUrl("AB12cd"); },
                    "http://cat.example:8642/tarnfold/list.php?id=AB12cd&client=Tarnwell"},
        AddressCase{"NextPage", [](E e) { return e.pageUrl("AB12cd", "20"); },
                    "http://cat.example:8642/tarnfold/list.php?id=AB12cd&client=Tarnwell&next=20"},
        AddressCase{
            "PageStartEncoded", [](E e) { return e.pageUrl("AB12cd", "2 0&x=1#y"); },
            "http://cat.example:8642/tarnfold/list.php?id=AB12cd&client=Tarnwell&next=2%200%26x%3D1%23y"},
        AddressCase{"SearchAll", [](E e) { return e.searchUrl("AB12cd", 0, "rock   roll"); },
                    "http://cat.example:8642/tarnfold/"
                    "search.php?id=AB12cd&client=Tarnwell&cat=0&query=rock%20%20%20roll"},
        AddressCase{"SearchPlusAndHash", [](E e) { return e.searchUrl("AB12cd", 11, "c++ #1"); },
                    "http://cat.example:8642/tarnfold/"
                    "search.php?id=AB12cd&client=Tarnwell&cat=11&query=c%2B%2B%20%231"},
        AddressCase{
            "SearchNonAscii", [](E e) { return e.searchUrl("AB12cd", 2, "caf\xE9"); },
            "http://cat.example:8642/tarnfold/search.php?id=AB12cd&client=Tarnwell&cat=2&query=caf%E9"},
        AddressCase{"InstallIdEncoded", [](E e) { return e.loginUrl("a&b=c"); },
                    "http://cat.example:8642/tarnfold/log.php?id=a%26b%3Dc&client=Tarnwell"},
        AddressCase{"UpdateCheck", [](E e) { return e.updateCheckUrl(); },
                    "http://cat.example:8642/tarnfold/update.php"},
        AddressCase{"Patch", [](E e) { return e.patchUrl("Tarnwell.upd"); },
                    "http://cat.example:8642/update/Tarnwell.upd"},
        AddressCase{"PatchNameWithLineFeed", [](E e) { return e.patchUrl("\nTarnwell.upd"); },
                    "http://cat.example:8642/update/%0ATarnwell.upd"},
        AddressCase{"Torrent", [](E e) { return e.torrentUrl(42, "My Film[cat.example].torrent"); },
                    "http://cat.example:8642/modules/Bittorrent/download.php?id=42"
                    "&filename=My%20Film%5Bcat.example%5D.torrent"},
        AddressCase{
            "TorrentNegativeId", [](E e) { return e.torrentUrl(-7, "a/../b.torrent"); },
            "http://cat.example:8642/modules/Bittorrent/download.php?id=-7&filename=a%2F..%2Fb.torrent"},
        AddressCase{"Logout", [](E e) { return e.logoutUrl("AB12cd"); },
                    "http://cat.example:8642/tarnfold/out.php?id=AB12cd&client=Tarnwell"},
        AddressCase{"Comment", [](E e) { return e.commentUrl("AB12cd", 42); },
                    "http://cat.example:8642/tarnfold/comment.php?id=AB12cd&torrent=42"},
        AddressCase{"Rating", [](E e) { return e.ratingUrl("AB12cd", "abc", 42); },
                    "http://cat.example:8642/tarnfold/rating.php?id=AB12cd&nome_torrent=abc&torrent=42"},
        AddressCase{"RatingNameEncoded", [](E e) { return e.ratingUrl("AB12cd", "R&B Hits 100%", -1); },
                    "http://cat.example:8642/tarnfold/rating.php?id=AB12cd&nome_torrent=R%26B%20Hits%20100%25"
                    "&torrent=-1"},
        AddressCase{"Upload", [](E e) { return e.uploadUrl("AB12cd"); },
                    "http://cat.example:8642/tarnfold/upload.php?ids=AB12cd"},
        AddressCase{"News", [](E e) { return e.newsUrl(); }, "http://news.example:81/list_news_1.html"},
        AddressCase{"HomePage", [](E e) { return e.homePageUrl(); }, "http://home.example/download.htm"},
        AddressCase{"Banner", [](E e) { return e.bannerUrl(); },
                    "http://home.example/index_new.php?id=104729130583"},
        AddressCase{"WebSearch", [](E e) { return e.webSearchUrl("two words?"); },
                    "http://search.example/search?hl=en&lr=&q=two%20words%3F"}),
    RowName());

// Scheme, port and path are dropped, and the host is wrapped in brackets. An IPv6 literal keeps
// its own brackets, so "[::1]:8642" gives "[[::1]]".
TEST(Endpoints, CatalogTagIsHostWithoutPort)
{
    const std::pair<std::string, std::string> rows[] = {
        {"127.0.0.1:8642", "[127.0.0.1]"},
        {"cat.example", "[cat.example]"},
        {"cat.example:80/sub", "[cat.example]"},
        {"[::1]:8642", "[[::1]]"},
        {"https://cat.example:8643", "[cat.example]"},
        {"HTTPS://[::1]:8643", "[[::1]]"},
        {"http://127.0.0.1", "[127.0.0.1]"},
    };
    for (const auto &[host, tag] : rows) {
        Endpoints e;
        e.catalogHost = host;
        EXPECT_EQ(e.catalogTag(), tag) << host;
    }
}

TEST(Endpoints, OriginOfAHost)
{
    const std::pair<std::string, std::string> rows[] = {
        {"127.0.0.1:8642", "http://127.0.0.1:8642"},
        {"127.0.0.1:8642/forum", "http://127.0.0.1:8642/forum"},
        {"https://cat.example", "https://cat.example"},
        {"hTTps://cat.example:8443/forum", "https://cat.example:8443/forum"},
        {"http://cat.example", "http://cat.example"},
    };
    for (const auto &[host, expected] : rows)
        EXPECT_EQ(origin(host), expected) << host;
}

// Only letters, digits and - . _ ~ stay as they are. Every other byte becomes % and two uppercase
// hex digits, including NUL, control bytes and bytes from 0x80 up. The NUL row builds its string
// with an explicit length of 3 so that the NUL byte is kept.
TEST(PercentEncode, KeepsOnlyUnreservedBytes)
{
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"%", "%25"},
        {"a+b", "a%2Bb"},
        {"/?#[]@!$&'()*,;=", "%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2C%3B%3D"},
        {"\r\n\x01", "%0D%0A%01"},
        {"\xA9\xFF", "%A9%FF"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto &[value, encoded] : rows)
        EXPECT_EQ(percentEncode(value), encoded) << value;
}

} // namespace
} // namespace tarnwell::protocol
