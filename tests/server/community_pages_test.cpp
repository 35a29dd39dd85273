// Rating, comment and upload pages through their forms, and the home, news, banner, web search
// and client pages.

#include <gtest/gtest.h>

#include "catalogue_wire.h"
#include "form_posts.h"

namespace tarnwell::testing {
namespace {

bool contains(const std::string &haystack, const std::string &needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Searches every page of the catalogue, so the record is found whichever page it lands on;
// counters such as votes are read this way after each change.
Record recordById(const DemoServerProcess &server, std::int64_t id)
{
    for (const auto &r : wholeCatalogue(server))
        if (r.id == id)
            return r;
    throw std::runtime_error("no record " + std::to_string(id));
}

class CommunityPages : public ::testing::Test {
  protected:
    // Each test starts from these two uploads alone; the rating and comment tests rely on them
    // getting ids 1 and 2 in upload order.
    void SetUp() override
    {
        ASSERT_EQ(
            postUpload(server_, "owner1", smallTorrent("First", 10), "First Torrent", "2", "first").status,
            200);
        ASSERT_EQ(
            postUpload(server_, "owner1", smallTorrent("Second", 10), "Second Torrent", "3", "second").status,
            200);
    }
    // --no-seed keeps the catalogue empty before SetUp, so the torrent count later checked as "2"
    // comes only from these uploads.
    DemoServerProcess server_{{"--no-seed"}};
};

TEST_F(CommunityPages, RatingFormRecordsVotesAndSum)
{
    const auto page = server_.get("/tarnfold/rating.php?id=abc123&nome_torrent=First%20Torrent&torrent=1");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(contains(page.body, "First Torrent"));
    EXPECT_TRUE(contains(page.body, "<form method=\"post\" action=\"rating.php?id=abc123&amp;torrent=1\">"));
    EXPECT_TRUE(contains(page.body, "<select id=\"rating\" name=\"rating\">"));

    // Votes of 4 and 1 from two installation ids must give votes 2 and ratingSum 5, while record 2
    // stays at zero.
    const auto rated = postRating(server_, "id=abc123&torrent=1", "rating=4");
    EXPECT_EQ(rated.status, 200);
    EXPECT_TRUE(contains(rated.body, "your rating of 4 was recorded")) << rated.body;
    ASSERT_EQ(postRating(server_, "id=other2&torrent=1", "rating=1").status, 200);
    const auto r = recordById(server_, 1);
    EXPECT_EQ(r.votes, 2);
    EXPECT_EQ(r.ratingSum, 5);
    EXPECT_EQ(recordById(server_, 2).votes, 0);
}

TEST_F(CommunityPages, RatingRefusesValuesOutsideOneToFive)
{
    struct Case {
        const char *query;
        const char *body;
        int status;
    };
    // Bad rating values give 400, a missing or malformed installation id gives 403, and an unknown
    // or non-numeric torrent gives 404; none may count as a vote, as the checks after the loop
    // show.
    const Case cases[] = {
        {"id=abc123&torrent=1", "rating=0", 400},
        {"id=abc123&torrent=1", "rating=6", 400},
        {"id=abc123&torrent=1", "rating=-1", 400},
        {"id=abc123&torrent=1", "rating=four", 400},
        {"id=abc123&torrent=1", "rating=", 400},
        {"id=abc123&torrent=1", "rating=4%3B%20DROP%20TABLE%20torrents", 400},
        {"id=abc123&torrent=1", "", 400},
        {"torrent=1", "rating=4", 403},
        {"id=bad%20id&torrent=1", "rating=4", 403},
        {"id=abc123&torrent=77", "rating=4", 404},
        {"id=abc123&torrent=x", "rating=4", 404},
    };
    for (const auto &c : cases)
        EXPECT_EQ(postRating(server_, c.query, c.body).status, c.status) << c.query << " " << c.body;
    const auto r = recordById(server_, 1);
    EXPECT_EQ(r.votes, 0);
    EXPECT_EQ(r.ratingSum, 0);
}

TEST_F(CommunityPages, CommentsAreListedPerTorrentAndEscaped)
{
    const auto empty = server_.get("/tarnfold/comment.php?id=abc123&torrent=1");
    ASSERT_EQ(empty.status, 200);
    EXPECT_TRUE(contains(empty.body, "No comments yet"));
    EXPECT_TRUE(contains(empty.body, "action=\"comment.php?id=abc123&amp;torrent=1\""));

    // Author and comment carry markup, an ampersand, a CRLF and SQL text; the page must show them
    // escaped, with the CRLF reduced to one newline.
    const auto added =
        postComment(server_, "id=abc123&torrent=1", "<b>Ann</b>",
                    "Great & fast <script>alert(1)</script>\r\nsecond line '; DROP TABLE comments; --");
    ASSERT_EQ(added.status, 200) << added.body;
    // An empty author is listed as Anonymous.
    ASSERT_EQ(postComment(server_, "id=abc123&torrent=1", "", "Another one").status, 200);

    const auto page = server_.get("/tarnfold/comment.php?id=abc123&torrent=1");
    EXPECT_TRUE(contains(page.body, "Comments (2)"));
    EXPECT_TRUE(contains(page.body, "&lt;b&gt;Ann&lt;/b&gt;"));
    EXPECT_TRUE(contains(page.body, "Great &amp; fast &lt;script&gt;alert(1)&lt;/script&gt;\nsecond line "
                                    "&#39;; DROP TABLE comments; --"));
    EXPECT_TRUE(contains(page.body, "<strong>Anonymous</strong>"));
    EXPECT_FALSE(contains(page.body, "<script>"));
    EXPECT_FALSE(contains(page.body, "<b>Ann"));
    EXPECT_TRUE(contains(server_.get("/tarnfold/comment.php?id=abc123&torrent=2").body, "No comments yet"));

    // A whitespace-only comment and one of 2001 characters are refused; the count still reading 2
    // at the end shows no refused post was stored.
    EXPECT_EQ(postComment(server_, "id=abc123&torrent=1", "x", "   \r\n  ").status, 400);
    EXPECT_EQ(postComment(server_, "id=abc123&torrent=1", "x", std::string(2001, 'c')).status, 400);
    EXPECT_EQ(postComment(server_, "torrent=1", "x", "no installation").status, 403);
    EXPECT_EQ(postComment(server_, "id=abc123&torrent=9", "x", "no torrent").status, 404);
    EXPECT_TRUE(contains(server_.get("/tarnfold/comment.php?id=abc123&torrent=1").body, "Comments (2)"));
}

TEST_F(CommunityPages, UploadedTorrentIsListedUnderItsTaggedNameAndDownloadable)
{
    const auto form = server_.get("/tarnfold/upload.php?ids=abc123");
    ASSERT_EQ(form.status, 200);
    EXPECT_TRUE(contains(form.body, "enctype=\"multipart/form-data\" action=\"upload.php?ids=abc123\""));
    EXPECT_TRUE(contains(form.body, "<option value=\"11\">Adult</option>"));

    const std::string torrent = smallTorrent("Name From Torrent", 5000);
    // With an empty title the name inside the torrent is listed, tagged with the uploader's
    // address, here the loopback address the test connects from.
    const auto done = postUpload(server_, "abc123", torrent, "", "8", "Two\nlines");
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_TRUE(contains(done.body, "Name From Torrent[127.0.0.1].torrent"));

    // The test expects the newest upload first on the first page, so record 0 is the torrent just
    // posted.
    const auto first = parsePage(server_.get(listTarget()).body).records.at(0);
    EXPECT_EQ(first.fileName, "Name From Torrent[127.0.0.1].torrent");
    EXPECT_EQ(first.description, "Two\nlines");
    EXPECT_EQ(first.category, 8);
    EXPECT_EQ(first.size, 5000);
    // Downloading by the new id must return the uploaded bytes unchanged.
    EXPECT_EQ(server_.get("/modules/Bittorrent/download.php?id=" + std::to_string(first.id)).body, torrent);

    // A multi-file torrent's size is the sum of its files; a given title wins over the name.
    const std::string multi =
        "d4:infod5:filesld6:lengthi300e4:pathl1:aeed6:lengthi200e4:pathl1:beee4:name5:multi"
        "12:piece lengthi16384e6:pieces20:" +
        std::string(20, 'p') + "ee";
    // File lengths 300 and 200 give the expected 500, and each forward and back slash in the title
    // becomes a space.
    ASSERT_EQ(postUpload(server_, "abc123", multi, "Folder/With\\Slashes", "5", "").status, 200);
    const auto newest = parsePage(server_.get(listTarget()).body).records.at(0);
    EXPECT_EQ(newest.size, 500);
    EXPECT_EQ(newest.fileName, "Folder With Slashes[127.0.0.1].torrent");
}

TEST_F(CommunityPages, UploadRefusesWhatIsNotATorrent)
{
    const std::string ok = smallTorrent("ok", 1);
    struct Case {
        const char *name;
        std::string file;
        std::string category;
        std::string ids;
        int status;
    };
    // Each case breaks one rule: malformed, incomplete or trailing bencode, a missing or
    // out-of-range category, a 1 MiB pad pushing the file over the size limit, or a missing or
    // malformed installation id, which gives 403 instead.
    const std::vector<Case> cases = {
        {"not bencode", "hello", "1", "abc123", 400},
        {"empty file", "", "1", "abc123", 400},
        {"a list", "li1ee", "1", "abc123", 400},
        {"no info", "d3:foo3:bare", "1", "abc123", 400},
        {"info not a dictionary", "d4:infoi1ee", "1", "abc123", 400},
        {"bytes after the end", ok + "x", "1", "abc123", 400},
        {"unterminated", ok.substr(0, ok.size() - 1), "1", "abc123", 400},
        {"no category", ok, "", "abc123", 400},
        {"category 12", ok, "12", "abc123", 400},
        {"over the size limit", "d4:infod4:name1:ae3:pad1048576:" + std::string(1048576, 'z') + "e", "1",
         "abc123", 400},
        {"no installation", ok, "1", "", 403},
        {"malformed installation", ok, "1", "a%2Fb", 403},
    };
    for (const auto &c : cases) {
        const auto a = postUpload(server_, c.ids, c.file, "Title", c.category, "");
        EXPECT_EQ(a.status, c.status) << c.name;
        // Only the 400 answers are checked for the error card.
        if (c.status == 400) {
            EXPECT_TRUE(contains(a.body, "class=\"card error\"")) << c.name;
        }
    }
    // Still the two torrents from SetUp, so no refused upload reached the catalogue.
    EXPECT_EQ(parsePage(server_.get(listTarget()).body).torrents, "2");
}

TEST_F(CommunityPages, BodiesOverTheLimitAreRefusedBeforeParsing)
{
    // A 3 MiB body must get 413 before any form parsing, and the catalogue stays at two torrents.
    const auto a = postUpload(server_, "abc123", std::string(3 * 1024 * 1024, 'd'), "Huge", "1", "");
    EXPECT_EQ(a.status, 413);
    EXPECT_EQ(parsePage(server_.get(listTarget()).body).torrents, "2");
}

TEST(WebPages, HomeNewsBannerClientAndWebSearchAnswer)
{
    DemoServerProcess server;
    // Each page, including the web search with an empty query, must be a full HTML document in
    // UTF-8.
    for (const char *target : {"/download.htm", "/list_news_1.html", "/index_new.php?id=104729130583",
                               "/client.htm", "/search?hl=en&lr=&q="}) {
        const auto a = server.get(target);
        EXPECT_EQ(a.status, 200) << target;
        EXPECT_EQ(a.contentType, "text/html; charset=utf-8") << target;
        EXPECT_TRUE(a.body.starts_with("<!DOCTYPE html>")) << target;
    }
    EXPECT_TRUE(contains(server.get("/client.htm").body, "BitTorrent client"));
    // The id value is echoed in the page escaped.
    EXPECT_TRUE(contains(server.get("/index_new.php?id=%3Cb%3E").body, "(site &lt;b&gt;)"));

    // caf%C3%A9 is café in percent-encoded UTF-8; both titles containing it must be found.
    const auto found = server.get("/search?hl=en&lr=&q=caf%C3%A9");
    EXPECT_TRUE(contains(found.body, "Café Crème Sessions"));
    EXPECT_TRUE(contains(found.body, "Garçon de Café"));
    EXPECT_TRUE(contains(found.body, "2 results"));
    const auto hostile = server.get("/search?hl=en&lr=&q=%3Cscript%3Ex%3C%2Fscript%3E");
    // A query holding a script tag finds nothing and is echoed escaped, so no live tag reaches the
    // page.
    EXPECT_TRUE(contains(hostile.body, "0 results for <strong>&lt;script&gt;x&lt;/script&gt;</strong>"));
    EXPECT_FALSE(contains(hostile.body, "<script>"));
}

} // namespace
} // namespace tarnwell::testing
