/*
 * Builds the catalogue's HTML pages as whole strings. Most pages go through page(), which wraps a
 * body in the shared head, style and escaped title; bannerPage carries its own small style. Text
 * from the catalogue, the query and the visitor passes through htmlEscape, and values put into
 * links are urlEncode'd first and then escaped for the attribute. The rating and comment forms
 * appear only when the install id passes isWellFormedInstallId; otherwise a note asks the visitor
 * to open the page from Tarnwell.
 */
#include "pages.h"

#include <cstdio>

#include "request_checks.h"
#include "seed_catalog.h"
#include "text_codec.h"

namespace tarnwell::server {
namespace {

// Shared by every page made through page(); .desc keeps the line breaks of descriptions and
// comments with pre-line.
constexpr char kStyle[] = R"css(
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 14px; color: #222;
       background: #f4f5f7; margin: 0; }
header { background: #2c4a6b; color: #fff; padding: 10px 16px; }
header h1 { font-size: 18px; margin: 0; }
main { padding: 12px 16px; max-width: 760px; }
.card { background: #fff; border: 1px solid #d5d9df; border-radius: 4px; padding: 10px 14px;
        margin-bottom: 12px; }
.notice { background: #e7f4e4; border-color: #9cc894; }
.error { background: #fbe9e7; border-color: #e0a096; }
label { display: block; margin: 8px 0 3px; font-weight: bold; }
input[type=text], textarea, select { width: 100%; box-sizing: border-box; padding: 4px; }
textarea { height: 90px; }
button { margin-top: 10px; padding: 5px 14px; }
table { border-collapse: collapse; width: 100%; }
td, th { text-align: left; padding: 3px 6px; border-bottom: 1px solid #e3e6ea; }
.muted { color: #667; font-size: 12px; }
.desc { white-space: pre-line; }
.stars { color: #c98b00; letter-spacing: 2px; }
)css";

// Stands in the place of the form when the install id is not well formed.
constexpr char kOpenFromTarnwell[] =
    "<div class=\"card\"><p class=\"muted\">Open this page from Tarnwell to take part.</p></div>\n";

// The title is escaped for both title and h1, but body goes in as it is, so each caller escapes
// its own text.
std::string page(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           htmlEscape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<header><h1>" +
           htmlEscape(title) + "</h1></header>\n<main>\n" + body + "</main>\n</body>\n</html>\n";
}

std::string noticeHtml(const PageNotice &notice)
{
    // An empty text gives no card at all; otherwise error picks the red error class over the green
    // notice class.
    if (notice.text.empty())
        return {};
    return std::string("<div class=\"card ") + (notice.error ? "error" : "notice") + "\">" +
           htmlEscape(notice.text) + "</div>\n";
}

std::string categoryName(int category)
{
    // Categories count from 1: category 3 reads kCategoryNames[2], and 0 or anything above
    // kCategoryCount shows "?".
    return category >= 1 && category <= kCategoryCount ? kCategoryNames[category - 1] : "?";
}

std::string ratingText(const TorrentRow &row)
{
    // Zero votes is caught first, so the average below never divides by zero.
    if (row.votes == 0)
        return "not rated yet";
    char avg[32];
    // One decimal of the mean: ratingSum 14 over 3 votes prints "4.7 of 5 from 3 votes".
    std::snprintf(avg, sizeof avg, "%.1f", static_cast<double>(row.ratingSum) / row.votes);
    return std::string(avg) + " of 5 from " + std::to_string(row.votes) +
           (row.votes == 1 ? " vote" : " votes");
}

std::string summaryHtml(const TorrentRow &row)
{
    return "<div class=\"card\"><strong>" + htmlEscape(row.title) + "</strong><br>\n<span class=\"muted\">" +
           htmlEscape(categoryName(row.category)) + " &middot; " + htmlEscape(formatSize(row.sizeBytes)) +
           " &middot; rating: " + htmlEscape(ratingText(row)) + " &middot; " + std::to_string(row.hits) +
           " downloads</span>\n<p class=\"desc\">" + htmlEscape(row.description) + "</p></div>\n";
}

std::string torrentLinks(const TorrentRow &row, const std::string &tagHost)
{
    const std::string id = std::to_string(row.id);
    // The file name is URL-encoded for the query and then HTML-escaped for the attribute, and the
    // separating & is written as &amp;.
    return "<a href=\"/modules/Bittorrent/download.php?id=" + id +
           "&amp;filename=" + htmlEscape(urlEncode(serverFileName(row.title, tagHost))) +
           "\">download</a> &middot; <a href=\"/tarnfold/comment.php?torrent=" + id + "\">comments</a>";
}

} // namespace

std::string serverFileName(const std::string &title, const std::string &tagHost)
{
    // Title "Demo" with tagHost "h" gives "Demo[h].torrent"; nothing is escaped here, callers
    // encode it where needed.
    return title + "[" + tagHost + "].torrent";
}

std::string formatSize(std::int64_t bytes)
{
    static const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Divides by 1024 until below 1024 or at TiB: 1536 gives 1.50 KiB, and a value past 1024 TiB
    // stays in TiB.
    while (value >= 1024 && unit < 4)
        value /= 1024, ++unit;
    char text[48];
    // Below 1024 the exact integer is printed, as in "1023 bytes"; negative sizes also land here
    // because the loop never runs for them.
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
    return text;
}

std::string ratingPage(const TorrentRow &row, const std::string &installId, const PageNotice &notice)
{
    std::string body = noticeHtml(notice) + summaryHtml(row);
    // Without a well-formed install id only the summary and the note are shown.
    if (!isWellFormedInstallId(installId))
        return page("Rating: " + row.title, body + kOpenFromTarnwell);
    // The form posts to rating.php relative to the current page, carrying the install id and the
    // torrent id in its query.
    body += "<div class=\"card\">\n<form method=\"post\" action=\"rating.php?id=" +
            htmlEscape(urlEncode(installId)) + "&amp;torrent=" + std::to_string(row.id) + "\">\n";
    body += "<label for=\"rating\">Your rating</label>\n<select id=\"rating\" name=\"rating\">\n";
    static const char *words[] = {"1 - poor", "2 - fair", "3 - good", "4 - very good", "5 - excellent"};
    // Offers ratings 1 to 5 with their words, 3 selected by default.
    for (int i = 1; i <= 5; ++i)
        body += "<option value=\"" + std::to_string(i) + "\"" + (i == 3 ? " selected" : "") + ">" +
                words[i - 1] + "</option>\n";
    body += "</select>\n<button type=\"submit\">Rate</button>\n</form>\n</div>\n";
    return page("Rating: " + row.title, body);
}

std::string commentPage(const TorrentRow &row, const std::vector<CommentRow> &comments,
                        const std::string &installId, const PageNotice &notice)
{
    std::string body = noticeHtml(notice) + summaryHtml(row);
    // The heading counts every comment given; they are listed in the order of the vector.
    body += "<div class=\"card\">\n<h2>Comments (" + std::to_string(comments.size()) + ")</h2>\n";
    if (comments.empty())
        body += "<p class=\"muted\">No comments yet. Be the first.</p>\n";
    for (const auto &c : comments)
        body += "<div class=\"comment\"><strong>" + htmlEscape(c.author) +
                "</strong> <span class=\"muted\">" + htmlEscape(c.created) + "</span>\n<p class=\"desc\">" +
                htmlEscape(c.body) + "</p></div>\n";
    body += "</div>\n";
    // Comments are shown to anyone; only the form below depends on the install id.
    if (!isWellFormedInstallId(installId))
        return page("Comments: " + row.title, body + kOpenFromTarnwell);
    // Sent as multipart/form-data, with author and comment limited by the browser to 40 and 2000
    // characters.
    body += "<div class=\"card\">\n<form method=\"post\" enctype=\"multipart/form-data\" "
            "action=\"comment.php?id=" +
            htmlEscape(urlEncode(installId)) + "&amp;torrent=" + std::to_string(row.id) + "\">\n";
    body += "<label for=\"author\">Name</label>\n<input type=\"text\" id=\"author\" name=\"author\" "
            "maxlength=\"40\" placeholder=\"Anonymous\">\n"
            "<label for=\"comment\">Comment</label>\n<textarea id=\"comment\" name=\"comment\" "
            "maxlength=\"2000\" required></textarea>\n<button type=\"submit\">Add comment</button>\n"
            "</form>\n</div>\n";
    return page("Comments: " + row.title, body);
}

std::string uploadPage(const std::string &installId, const PageNotice &notice, const UploadForm &previous,
                       std::int64_t maxTorrentBytes)
{
    // No install id check here: the form is always shown, and the id goes into the ids parameter
    // of upload.php.
    std::string body = noticeHtml(notice);
    body += "<div class=\"card\">\n<p>Share a torrent with the catalogue. The file must be a "
            "&quot;.torrent&quot; file of at most " +
            htmlEscape(formatSize(maxTorrentBytes)) + ".</p>\n";
    body += "<form method=\"post\" enctype=\"multipart/form-data\" action=\"upload.php?ids=" +
            htmlEscape(urlEncode(installId)) + "\">\n";
    body += "<label for=\"torrent\">Torrent file</label>\n<input type=\"file\" id=\"torrent\" "
            "name=\"torrent\" accept=\".torrent,application/x-bittorrent\" required>\n";
    // previous refills title, description and category, so values sent before appear again in the
    // form.
    body += "<label for=\"title\">Title (leave empty to use the torrent's name)</label>\n"
            "<input type=\"text\" id=\"title\" name=\"title\" maxlength=\"200\" value=\"" +
            htmlEscape(previous.title) + "\">\n";
    body += "<label for=\"category\">Category</label>\n<select id=\"category\" name=\"category\" required>\n"
            "<option value=\"\">Choose...</option>\n";
    // A category in previous matching i marks that option selected; 0 or an unknown value leaves
    // "Choose...", whose empty value the required select does not accept.
    for (int i = 1; i <= kCategoryCount; ++i)
        body += "<option value=\"" + std::to_string(i) + "\"" + (previous.category == i ? " selected" : "") +
                ">" + kCategoryNames[i - 1] + "</option>\n";
    body += "</select>\n<label for=\"description\">Description</label>\n<textarea id=\"description\" "
            "name=\"description\" maxlength=\"4000\">" +
            htmlEscape(previous.description) +
            "</textarea>\n<button type=\"submit\">Upload</button>\n"
            "</form>\n</div>\n";
    return page("Upload a torrent", body);
}

std::string uploadDonePage(const std::string &installId, const TorrentRow &row, const std::string &fileName)
{
    std::string body =
        noticeHtml({"Thank you: the torrent is now in the catalogue as " + fileName + ".", false});
    body += summaryHtml(row);
    // The link leads back to the upload form with the same install id.
    body += "<p><a href=\"upload.php?ids=" + htmlEscape(urlEncode(installId)) + "\">Upload another</a></p>\n";
    return page("Upload a torrent", body);
}

std::string homePage(std::int64_t torrentCount)
{
    // torrentCount is a plain number and needs no escaping; the search link carries the same hl,
    // lr and q fields as the search form.
    std::string body =
        "<div class=\"card\">\n<p>Tarnwell lists a catalogue of BitTorrent files: browse it page by "
        "page, search it, rate and comment, and open any torrent with your BitTorrent client.</p>\n"
        "<p>The catalogue holds <strong>" +
        std::to_string(torrentCount) +
        "</strong> torrents right now.</p>\n</div>\n<div class=\"card\">\n<ul>\n"
        "<li><a href=\"/client.htm\">Get a BitTorrent client</a></li>\n"
        "<li><a href=\"/list_news_1.html\">News</a></li>\n"
        "<li><a href=\"/search?hl=en&amp;lr=&amp;q=\">Search the catalogue</a></li>\n</ul>\n</div>\n";
    return page("Tarnwell - Home", body);
}

std::string newsPage(const std::vector<TorrentRow> &newest)
{
    std::string body =
        "<div class=\"card\"><h2>Demo catalogue online</h2>\n<p class=\"muted\">From the team</p>\n"
        "<p>This catalogue runs on the demo server that ships with Tarnwell. Everything in it is "
        "sample data; upload your own torrents from the Upload tab.</p></div>\n"
        "<div class=\"card\"><h2>Newest "
        "torrents</h2>\n<table>\n<tr><th>Name</th><th>Category</th><th>Size</th></tr>\n";
    // Rows are listed in the order given; the caller chooses which and how many.
    for (const auto &row : newest)
        body += "<tr><td>" + htmlEscape(row.title) + "</td><td>" + htmlEscape(categoryName(row.category)) +
                "</td><td>" + htmlEscape(formatSize(row.sizeBytes)) + "</td></tr>\n";
    body += "</table></div>\n";
    return page("News", body);
}

std::string bannerPage(const std::string &siteId, const std::vector<TorrentRow> &featured)
{
    // The client shows this in a strip of about 376 x 50 pixels: one line, no scroll bars.
    std::string items;
    // Titles are escaped and joined with a middle dot; no separator goes before the first.
    for (std::size_t i = 0; i < featured.size(); ++i)
        items += (i ? " &middot; " : "") + htmlEscape(featured[i].title);
    // overflow hidden and nowrap keep the strip to one line; text past the width is cut off rather
    // than scrolled.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Tarnwell</title>\n<style>\nhtml, body { margin: 0; height: 100%; overflow: hidden; }\n"
           "body { font-family: \"DejaVu Sans\", Verdana, sans-serif; font-size: 12px; color: #fff;\n"
           "       background: #2c4a6b; display: flex; align-items: center; padding: 0 10px;\n"
           "       white-space: nowrap; text-overflow: ellipsis; }\n"
           "strong { margin-right: 6px; }\n.site { color: #b9c9db; margin-left: 6px; }\n</style>\n"
           "</head>\n<body><strong>Featured:</strong> <span>" +
           items + "</span><span class=\"site\">(site " + htmlEscape(siteId) + ")</span></body>\n</html>\n";
}

std::string webSearchPage(const std::string &query, const std::vector<TorrentRow> &results,
                          const std::string &tagHost)
{
    // Hidden hl and lr fields keep the query in the same shape as the home page's link,
    // /search?hl=en&lr=&q=.
    std::string body = "<div class=\"card\">\n<form method=\"get\" action=\"/search\">\n"
                       "<input type=\"hidden\" name=\"hl\" value=\"en\"><input type=\"hidden\" "
                       "name=\"lr\" value=\"\">\n<label for=\"q\">Search the catalogue</label>\n"
                       "<input type=\"text\" id=\"q\" name=\"q\" value=\"" +
                       htmlEscape(query) + "\">\n<button type=\"submit\">Search</button>\n</form>\n</div>\n";
    // An empty query shows only the form, whatever results holds.
    if (!query.empty()) {
        // A count of 1 gives "1 result", any other count "N results".
        body += "<div class=\"card\"><p>" + std::to_string(results.size()) + " result" +
                (results.size() == 1 ? "" : "s") + " for <strong>" + htmlEscape(query) + "</strong></p>\n";
        for (const auto &row : results)
            body += "<p><strong>" + htmlEscape(row.title) + "</strong> <span class=\"muted\">" +
                    htmlEscape(categoryName(row.category)) + ", " + htmlEscape(formatSize(row.sizeBytes)) +
                    "</span><br>\n" + torrentLinks(row, tagHost) + "</p>\n";
        body += "</div>\n";
    }
    return page("Search", body);
}

std::string clientPage()
{
    // Fixed text; nothing from the request goes in.
    return page("Get a BitTorrent client",
                "<div class=\"card\">\n<p>Tarnwell finds torrents; a BitTorrent client downloads "
                "them. Any client that opens &quot;.torrent&quot; files will do. On Debian and "
                "Ubuntu, install one of these packages:</p>\n<ul>\n"
                "<li><code>transmission-gtk</code> (or <code>transmission-qt</code>)</li>\n"
                "<li><code>qbittorrent</code></li>\n<li><code>deluge</code></li>\n"
                "<li><code>ktorrent</code></li>\n</ul>\n<p>for example with "
                "<code>sudo apt install transmission-gtk</code>. Make it the default application "
                "for torrent files, and Tarnwell hands every torrent you open straight to it.</p>\n"
                "</div>\n");
}

std::string messagePage(const std::string &title, const std::string &text)
{
    // text is escaped, so it is shown as plain text and any markup in it appears literally.
    return page(title, "<div class=\"card\"><p>" + htmlEscape(text) + "</p></div>\n");
}

} // namespace tarnwell::server
