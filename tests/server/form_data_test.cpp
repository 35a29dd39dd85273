// What the handlers are given from a request's target and body: decoded paths and values, and
// the fields of a multipart form; malformed forms are refused whole.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "form_data.h"

namespace tarnwell::testing {
namespace {

using server::makeRequest;
using server::parseMultipart;
using server::parseQuery;
using server::percentDecode;

// Only % followed by two hex digits, in either case, is decoded; a lone %, a short or non-hex
// escape stays as written, and in "%%41" the first % is kept while %41 becomes A. Only plusIsSpace
// turns + into a space, and %2B always stays a literal +.
TEST(FormData, PercentDecodingKeepsWhatIsNotAnEscape)
{
    struct Case {
        const char *in;
        bool plusIsSpace;
        std::string out;
    };
    const Case cases[] = {
        {"caf%E9%20cr%C3%A8me", true, "caf\xE9 cr\xC3\xA8me"},
        {"a+b%2Bc", true, "a b+c"},
        {"a+b", false, "a+b"},
        {"%2e%2E%2f", false, "../"},
        {"%00x", false, std::string("\0x", 2)},
        {"100%", true, "100%"},
        {"%4", true, "%4"},
        {"%zz%4g", true, "%zz%4g"},
        {"%%41", true, "%A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentDecode(c.in, c.plusIsSpace), c.out) << c.in;
}

// The expected pairs are sorted by key, with repeated keys kept in the order sent. A field without
// = gets an empty value and only the first = splits. Empty keys are dropped, so "&&=x&%3D=y&"
// keeps only the decoded key "=".
TEST(FormData, QueryValuesInTheOrderSent)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *query;
        Pairs pairs;
    };
    const Case cases[] = {
        {"id=abc&cat=0&query=caf%E9+cr%E8me", {{"cat", "0"}, {"id", "abc"}, {"query", "caf\xE9 cr\xE8me"}}},
        {"hl=en&lr=&q=", {{"hl", "en"}, {"lr", ""}, {"q", ""}}},
        {"a=1&a=2&a", {{"a", "1"}, {"a", "2"}, {"a", ""}}},
        {"q=a=b", {{"q", "a=b"}}},
        {"&&=x&%3D=y&", {{"=", "y"}}},
        {"", {}},
    };
    for (const auto &c : cases) {
        const auto params = parseQuery(c.query);
        EXPECT_EQ(Pairs(params.begin(), params.end()), c.pairs) << c.query;
    }
}

TEST(FormData, TargetsGiveADecodedPathAndQueryValuesBeforeFormValues)
{
    // The body is read as a form because its type is urlencoded even with a charset parameter, and
    // path is the target up to ?, percent-decoded.
    const auto r = makeRequest("POST", "/tarnfold/rating.php?id=abc%20d&torrent=1", "rating=4&id=other",
                               "application/x-www-form-urlencoded; charset=UTF-8", "127.0.0.1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/tarnfold/rating.php");
    EXPECT_EQ(r->target, "/tarnfold/rating.php?id=abc%20d&torrent=1");
    EXPECT_EQ(r->param("id"), "abc d"); // the query's value comes first
    EXPECT_EQ(r->param("rating"), "4");
    EXPECT_EQ(r->params.count("id"), 2u);

    // The path is decoded without turning + into a space, and its .. segments are left as they
    // are.
    const auto path = makeRequest("GET", "/update/..%2f..%2fetc%2Fpasswd+x?q=1", "", "", "");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->path, "/update/../../etc/passwd+x");
    // A body of another type is only bytes.
    const auto raw = makeRequest("POST", "/admin/misbehave?mode=body", "a=1", "application/octet-stream", "");
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->hasParam("a"));
    EXPECT_EQ(raw->body, "a=1");
}

// Builds one part: delimiter line, disposition, any extra header lines, the blank line ending the
// head, the content and the CRLF that precedes the next delimiter.
std::string part(const std::string &disposition, const std::string &content, const std::string &extra = {})
{
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + content + "\r\n";
}

TEST(FormData, MultipartFieldsWithAndWithoutFiles)
{
    // The content holds a CRLF, a line starting with --XyZ and a NUL byte; the 31 counts the NUL,
    // and the part must not end at the look-alike line.
    const std::string torrent("d4:info\r\n--XyZ-not-a-boundary\0e", 31);
    // The preamble and epilogue are skipped, a quoted filename may hold a semicolon, the
    // disposition type matches in any case, and a quoted name may hold escaped quotes.
    const std::string body = "preamble to ignore\r\n" +
                             part("form-data; name=\"torrent\"; filename=\"a;b.torrent\"", torrent,
                                  "Content-Type: application/x-bittorrent\r\n") +
                             part("form-data; name=title", "") +
                             part("FORM-DATA; name=\"say \\\"hi\\\"\"", "x") + "--XyZ--\r\nepilogue";
    // The boundary parameter may be quoted.
    const auto r = makeRequest("POST", "/tarnfold/upload.php?ids=a", body,
                               "multipart/form-data; boundary=\"XyZ\"", "127.0.0.1");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->parts.size(), 3u);
    const auto *file = r->part("torrent");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->content, torrent);
    EXPECT_EQ(file->fileName, "a;b.torrent");
    EXPECT_EQ(file->contentType, "application/x-bittorrent");
    ASSERT_TRUE(r->part("title"));
    EXPECT_EQ(r->part("title")->content, "");
    ASSERT_TRUE(r->part("say \"hi\""));
    // Query values still reach params on a multipart request.
    EXPECT_TRUE(r->params.contains("ids"));
}

TEST(FormData, MalformedMultipartIsRefusedWhole)
{
    const std::string ok = part("form-data; name=\"a\"", "1");
    struct Case {
        const char *name;
        std::string body;
        std::string contentType;
    };
    // Each body breaks the format once, and makeRequest then gives no request at all instead of
    // partial fields.
    const std::vector<Case> cases = {
        {"no boundary parameter", ok + "--XyZ--", "multipart/form-data"},
        {"another boundary", ok + "--XyZ--", "multipart/form-data; boundary=Other"},
        {"no closing delimiter", ok, "multipart/form-data; boundary=XyZ"},
        {"a field cut short", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1",
         "multipart/form-data; boundary=XyZ"},
        {"a head never ended", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n",
         "multipart/form-data; boundary=XyZ"},
        {"a field without a name", part("form-data", "1") + "--XyZ--", "multipart/form-data; boundary=XyZ"},
        {"an empty name", part("form-data; name=\"\"", "1") + "--XyZ--", "multipart/form-data; boundary=XyZ"},
        {"not form-data", part("attachment; name=\"a\"", "1") + "--XyZ--",
         "multipart/form-data; boundary=XyZ"},
        {"a header line without a colon", "--XyZ\r\nnonsense\r\n\r\n1\r\n--XyZ--",
         "multipart/form-data; boundary=XyZ"},
        {"bytes after a delimiter", "--XyZjunk\r\n" + ok.substr(7) + "--XyZ--",
         "multipart/form-data; boundary=XyZ"},
        {"an empty body", "", "multipart/form-data; boundary=XyZ"},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(makeRequest("POST", "/x", c.body, c.contentType, "")) << c.name;
    // The same part with its closing delimiter is accepted, so each failure above comes from the
    // broken rule alone.
    EXPECT_TRUE(makeRequest("POST", "/x", ok + "--XyZ--", "multipart/form-data; boundary=XyZ", ""));
    // Called directly with an empty boundary, parseMultipart refuses a body made only of dashes
    // and CRLFs.
    EXPECT_FALSE(parseMultipart("--\r\n\r\n\r\n--", ""));
}

} // namespace
} // namespace tarnwell::testing
