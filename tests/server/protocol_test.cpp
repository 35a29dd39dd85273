// The catalogue protocol under /tarnfold/ and the download module, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "catalogue_wire.h"
#include "form_posts.h"

namespace tarnwell::testing {
namespace {

TEST(CatalogueLogIn, AnswersOkOnlyForWellFormedIds)
{
    DemoServerProcess server({"--no-seed"});
    struct Case {
        const char *encodedId;
        const char *answer;
    };
    // 64 characters are accepted and 65 refused. The id is checked after percent-decoding, so an
    // encoded space, a quote or a Windows-1252 é is each denied.
    const Case cases[] = {
        {"abc123", "ok\r"},
        {"A", "ok\r"},
        {"0123456789012345678901234567890123456789012345678901234567890123", "ok\r"},      // 64
        {"01234567890123456789012345678901234567890123456789012345678901234", "denied\r"}, // 65
        {"", "denied\r"},
        {"abc%20123", "denied\r"},
        {"abc-123", "denied\r"},
        {"x%27%20OR%20%271%27%3D%271", "denied\r"},
        {"caf%E9", "denied\r"},
    };
    for (const auto &c : cases) {
        const auto a = server.get(std::string("/tarnfold/log.php?id=") + c.encodedId + "&client=Tarnwell");
        // A refusal is still status 200: the verdict is carried in the body.
        EXPECT_EQ(a.status, 200) << c.encodedId;
        EXPECT_EQ(a.body, c.answer) << c.encodedId;
    }
    // A request with no id at all is denied like an empty one.
    EXPECT_EQ(server.get("/tarnfold/log.php?client=Tarnwell").body, "denied\r");
}

TEST(CatalogueLogIn, SessionsMakeTheUserCountAndLogOutEndsThem)
{
    DemoServerProcess server({"--no-seed"});
    // The first field of the listing is the user count, 0 before anyone logs in.
    EXPECT_EQ(server.get(listTarget()).body, "0\rempty\r");
    server.get("/tarnfold/log.php?id=first&client=Tarnwell");
    server.get("/tarnfold/log.php?id=second&client=Tarnwell");
    server.get("/tarnfold/log.php?id=second&client=Tarnwell"); // a second log-in is one session
    // Two distinct ids make two users.
    EXPECT_EQ(server.get(listTarget()).body, "2\rempty\r");
    const auto out = server.get("/tarnfold/out.php?id=first&client=Tarnwell");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, "ok\r");
    EXPECT_EQ(server.get(listTarget()).body, "1\rempty\r");
    // Logging out an id that would be denied at log-in still answers ok.
    EXPECT_EQ(server.get("/tarnfold/out.php?id=not%20an%20id&client=Tarnwell").body, "ok\r");
}

TEST(CataloguePage, EmptyCatalogueAnswersTheEmptyMarkerAndSearchSaysNo)
{
    DemoServerProcess server({"--no-seed"});
    const auto list = server.get(listTarget());
    EXPECT_EQ(list.body, "0\rempty\r");
    EXPECT_EQ(list.contentType, "text/plain; charset=windows-1252");
    // Search on an empty catalogue answers no instead of an empty list.
    EXPECT_EQ(server.get(searchTarget(0, "anything")).body, "no\r");
}

// One uploaded torrent in an otherwise empty catalogue gives a page whose every byte is known:
// Windows-1252 letters, the tag, a description whose CR LF became LF and whose code 1 became a space.
TEST(CataloguePage, ExactBytesOfAPageWithOneRecord)
{
    DemoServerProcess server({"--no-seed", "--tag-host", "catalog.example"});
    // The file name comes from the posted title, not from the name inside the torrent.
    const auto up = postUpload(server, "up1", smallTorrent("ignored", 1234567), "Crème ç 5", "9",
                               "Line one é\r\nLine \x01two");
    ASSERT_EQ(up.status, 200) << up.body;
    // This log-in alone sets the user count to 1, the page's first field.
    server.get("/tarnfold/log.php?id=reader&client=Tarnwell");

    const auto first = server.get(listTarget());
    // Fields are separated by 0x01 and the record ends with CR. The torrent count is 1, and both
    // paging values are "end" because a single page holds everything.
    EXPECT_EQ(first.body, std::string("1\r1\rend\rend\r") + "1\x01" +
                              "Cr\xE8me \xE7 5[catalog.example].torrent\x01" +
                              "Line one \xE9\nLine  two\x01" + "9\x01" + "1234567\x01" + "0\x01" + "0\x01" +
                              "0\x01" + "1\x01\r");
    // Asking for the start value 0 explicitly is the same page; the views go on counting.
    const auto again = server.get(listTarget("0"));
    EXPECT_EQ(parsePage(again.body).records.at(0).views, 2);
    EXPECT_EQ(parsePage(again.body).prev, "end");
}

TEST(CataloguePage, PagingWalksTheWholeCatalogueForwardAndBack)
{
    // Without --no-seed the server starts with a seeded catalogue, at least 300 records here.
    DemoServerProcess server;
    const auto firstPage = parsePage(server.get(listTarget()).body);
    const std::int64_t total = number(firstPage.torrents);
    ASSERT_GE(total, 300);
    EXPECT_EQ(firstPage.prev, "end");
    EXPECT_EQ(firstPage.next, "25");

    // The empty start sends the first request with no start value.
    std::vector<std::string> starts = {""};
    std::vector<std::vector<std::int64_t>> forward;
    std::set<std::int64_t> seen;
    for (;;) {
        const auto page = parsePage(server.get(listTarget(starts.back())).body);
        EXPECT_EQ(page.torrents, firstPage.torrents);
        EXPECT_LE(page.records.size(), 25u);
        std::vector<std::int64_t> ids;
        for (const auto &r : page.records)
            ids.push_back(r.id);
        // Sorted over reverse iterators means ids never increase from the front, i.e. newest
        // first.
        EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend())) << "newest first on every page";
        if (!forward.empty()) {
            EXPECT_LT(ids.front(), forward.back().back()) << "pages do not overlap";
            // The second page's previous value is "0", not the empty start the first page was
            // fetched with; later pages point two starts back.
            EXPECT_EQ(page.prev, starts.size() == 2 ? "0" : starts[starts.size() - 2]);
        }
        seen.insert(ids.begin(), ids.end());
        forward.push_back(ids);
        if (page.next == "end")
            break;
        // After n pages next is n × 25; after the third page, for example, next is 75.
        EXPECT_EQ(number(page.next), static_cast<std::int64_t>(forward.size()) * 25);
        starts.push_back(page.next);
        // The 100-page cap stops the walk if next never reaches "end".
        ASSERT_LT(starts.size(), 100u);
    }
    EXPECT_EQ(static_cast<std::int64_t>(seen.size()), total);
    // For 310 records the last page holds 309 % 25 + 1 = 10; for exactly 300 it holds 25, not 0.
    EXPECT_EQ(forward.back().size(), static_cast<std::size_t>((total - 1) % 25 + 1));

    // Back from the last page by the previous-page values, down to the first page.
    std::string start = starts.back();
    // The post-decrement in the condition visits k from size − 1 down to 0 without the unsigned
    // counter wrapping.
    for (std::size_t k = forward.size(); k-- > 0;) {
        const auto page = parsePage(server.get(listTarget(start)).body);
        std::vector<std::int64_t> ids;
        for (const auto &r : page.records)
            ids.push_back(r.id);
        EXPECT_EQ(ids, forward[k]) << "page " << k;
        if (k == 0) {
            EXPECT_EQ(page.prev, "end");
        } else {
            // Each page's previous value is the start of the page fetched next.
            start = page.prev;
        }
    }
}

TEST(CataloguePage, ListingCountsViewsAndDownloadCountsHits)
{
    DemoServerProcess server;
    // Each listing counts a view for every record it shows, so the second listing shows one more
    // view and an unchanged hit count.
    const auto before = parsePage(server.get(listTarget()).body).records.at(3);
    const auto after = parsePage(server.get(listTarget()).body).records.at(3);
    ASSERT_EQ(after.id, before.id);
    EXPECT_EQ(after.views, before.views + 1);
    EXPECT_EQ(after.hits, before.hits);

    // The filename parameter plays no part here; the id alone picks the file.
    const auto file = server.get("/modules/Bittorrent/download.php?id=" + std::to_string(before.id) +
                                 "&filename=whatever.torrent");
    ASSERT_EQ(file.status, 200);
    const auto third = parsePage(server.get(listTarget()).body).records.at(3);
    EXPECT_EQ(third.hits, before.hits + 1);
    // The download added a hit but no view; the two views come from the second and third listings.
    EXPECT_EQ(third.views, before.views + 2);
}

TEST(TorrentDownload, ServesTheStoredFileAndRefusesUnknownIds)
{
    DemoServerProcess server({"--no-seed"});
    const std::string torrent = smallTorrent("bytes \xE9\xFF", 99); // raw bytes in the name survive
    ASSERT_EQ(postUpload(server, "up1", torrent, "Kept As Sent", "6", "").status, 200);
    const auto id = parsePage(server.get(listTarget()).body).records.at(0).id;

    const auto a = server.get("/modules/Bittorrent/download.php?id=" + std::to_string(id) +
                              "&filename=Kept%20As%20Sent%5B127.0.0.1%5D.torrent");
    EXPECT_EQ(a.status, 200);
    // The stored file comes back byte for byte as uploaded.
    EXPECT_EQ(a.body, torrent);
    EXPECT_EQ(a.contentType, "application/x-bittorrent");

    // Unknown, zero, negative, non-numeric, empty, quote-laden and out-of-range ids each get 404.
    for (const char *bad :
         {"99999", "0", "-1", "abc", "", "1%27%20OR%20%271%27%3D%271", "99999999999999999999"}) {
        const auto r =
            server.get(std::string("/modules/Bittorrent/download.php?id=") + bad + "&filename=x.torrent");
        EXPECT_EQ(r.status, 404) << bad;
    }
    // Only the one successful download is counted as a hit; the refused requests add none.
    EXPECT_EQ(parsePage(server.get(listTarget()).body).records.at(0).hits, 1);
}

TEST(Search, ByCategoryReturnsExactlyThatCategory)
{
    DemoServerProcess server;
    const auto all = wholeCatalogue(server);
    for (int category : {1, 8, 11}) {
        // An empty query lists the whole category.
        const auto found = parseSearch(server.get(searchTarget(category, "")).body);
        const auto expected =
            std::count_if(all.begin(), all.end(), [&](const Record &r) { return r.category == category; });
        EXPECT_EQ(static_cast<std::int64_t>(found.size()), expected) << category;
        for (const auto &r : found)
            EXPECT_EQ(r.category, category);
    }
    // Category 0 matches every record.
    EXPECT_EQ(parseSearch(server.get(searchTarget(0, "")).body).size(), all.size());
    EXPECT_EQ(server.get(searchTarget(12, "")).body, "no\r");
    // A search with no cat parameter answers no.
    EXPECT_EQ(server.get("/tarnfold/search.php?id=test01&client=Tarnwell&query=a").body, "no\r");
}

TEST(Search, WordsMatchNameAndDescriptionWithoutRegardToCase)
{
    DemoServerProcess server;
    // A no answer becomes an empty set, so it can be compared like any other result.
    auto names = [&](const std::string &target) {
        std::set<std::string> out;
        const auto a = server.get(target);
        if (a.body == "no\r")
            return out;
        for (const auto &r : parseSearch(a.body))
            out.insert(r.fileName);
        return out;
    };
    const std::string cafe1 = "Caf\xE9 Cr\xE8me Sessions[127.0.0.1].torrent";
    const std::string cafe2 = "Gar\xE7on de Caf\xE9[127.0.0.1].torrent";
    // The client sends Windows-1252 bytes; a browser would send UTF-8; both find the same.
    EXPECT_EQ(names(searchTarget(0, "caf%E9")), (std::set<std::string>{cafe1, cafe2}));
    // An uppercase É in Windows-1252 matches the lowercase é in the names.
    EXPECT_EQ(names(searchTarget(0, "CAF%C9")), (std::set<std::string>{cafe1, cafe2}));
    EXPECT_EQ(names(searchTarget(0, "caf%C3%A9")), (std::set<std::string>{cafe1, cafe2}));
    // All words must match; "smooth" is only in a description.
    EXPECT_EQ(names(searchTarget(0, "gar%E7on%20%20%20caf%E9")), (std::set<std::string>{cafe2}));
    EXPECT_EQ(names(searchTarget(0, "SMOOTH")), (std::set<std::string>{cafe1}));
    // A category narrows the same words to the matches in it.
    EXPECT_EQ(names(searchTarget(2, "caf%E9")), (std::set<std::string>{cafe1}));
    EXPECT_EQ(names(searchTarget(3, "caf%E9")), (std::set<std::string>{}));
    EXPECT_EQ(server.get(searchTarget(0, "zzqqxx")).body, "no\r");

    const auto history = parseSearch(server.get(searchTarget(10, "HISTORY")).body);
    EXPECT_GT(history.size(), 5u);
    for (const auto &r : history)
        EXPECT_EQ(r.category, 10);
}

TEST(Search, CountsAViewForEveryListedRecord)
{
    DemoServerProcess server;
    const auto first = parseSearch(server.get(searchTarget(0, "caf%E9")).body);
    const auto second = parseSearch(server.get(searchTarget(0, "caf%E9")).body);
    ASSERT_EQ(first.size(), second.size());
    // The comparison pairs records by position, so it relies on both searches listing them in the
    // same order.
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(second[i].views, first[i].views + 1);
}

TEST(UpdateCheck, WithoutAPatchAnswersVersionOneAndServesNothing)
{
    DemoServerProcess server({"--no-seed"});
    const auto a = server.get("/tarnfold/update.php");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "1.0\rTarnwell.upd\r");
    // With no patch configured, neither the patch file nor its signature is served.
    EXPECT_EQ(server.get("/update/Tarnwell.upd").status, 404);
    EXPECT_EQ(server.get("/update/Tarnwell.upd.sig").status, 404);
}

} // namespace
} // namespace tarnwell::testing
