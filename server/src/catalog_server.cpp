/*
 * Answers the catalogue's HTTP traffic. The constructor prepares the data folder, opens and seeds
 * the database, publishes the update patch, then builds the HTTP server and the route table. admit
 * sees only a request's head: it logs the request, picks the body limit from the route and marks
 * slow paths. answer gets the whole request and sends /admin/ paths from loopback peers to
 * serveAdmin, which sets per-path faults in faults_, and the rest to serve. serve applies those
 * faults around the route handlers. Client protocol replies are CR-separated text records; pages
 * are HTML; torrent files are kept under the data folder by id.
 */
#include "catalog_server.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>

#include "bencode.h"
#include "form_data.h"
#include "pages.h"
#include "request_checks.h"
#include "seed_catalog.h"
#include "text_codec.h"

namespace tarnwell::server {
namespace fs = std::filesystem;
namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr std::size_t kRequestLogLimit = 10000;
// This is the upper bound serveAdmin accepts for a big test torrent, 256 MiB, matching the
// 268435456 in its error text.
constexpr std::int64_t kMaxBigTorrent = 256ll * 1024 * 1024;
// Bodies the server reads: an upload carries a torrent of up to kMaxTorrentUpload and its form;
// ratings and comments are a few short fields.
constexpr std::size_t kMaxUploadBody = 2 * kMaxTorrentUpload;
constexpr std::size_t kMaxFormBody = 64 * 1024;
// The largest body a body-mode fault may store and later serve back. admit grants it only to
// loopback peers.
constexpr std::size_t kMaxFaultBody = 2 * 1024 * 1024;

Reply text(std::string body, int status = 200)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Like text, but marks the body as UTF-8 HTML. text leaves contentType at Reply's default.
Reply html(std::string body, int status = 200)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = kHtml;
    return r;
}

Reply notFound()
{
    return html(messagePage("Not found", "There is nothing at this address."), 404);
}

// Open and read failures both give nullopt, so callers treat a missing file and an unreadable one
// alike.
std::optional<std::string> readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// A value posted by a form, whether it came urlencoded or as a multipart field.
std::string formValue(const Request &req, const std::string &key)
{
    // A multipart part of this name takes precedence over a parameter of the same name.
    if (const FormPart *part = req.part(key))
        return part->content;
    return req.param(key);
}

std::string trim(std::string_view s)
{
    // Only space, tab and LF are stripped, not CR, and an all-blank string becomes empty. Example:
    // " a b\n" gives "a b".
    const auto begin = s.find_first_not_of(" \t\n");
    if (begin == std::string_view::npos)
        return {};
    const auto end = s.find_last_not_of(" \t\n");
    return std::string(s.substr(begin, end - begin + 1));
}

std::size_t countCharacters(std::string_view utf8)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "é" is two bytes and
    // counts as one.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Multi-line text for the catalogue: line ends become LF (a record field cannot hold CR) and
// other control characters, code 1 among them, become spaces.
std::string cleanMultiline(const std::string &raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // CR LF and a lone CR each become one LF. Example: "a\r\nb\rc" gives "a\nb\nc".
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else if (c == '\n' || c == '\t' || c >= 0x20) {
            // LF and tab are kept and DEL becomes a space. Bytes 0x80 and up pass through
            // unchanged, so UTF-8 sequences stay whole.
            out.push_back(c == 0x7F ? ' ' : raw[i]);
        } else {
            out.push_back(' ');
        }
    }
    return trim(out);
}

// One-line text: no control characters, no path separators (titles become file names).
std::string cleanLine(const std::string &raw, bool forFileName)
{
    std::string out;
    for (char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        // A run of bad bytes becomes one space, none is added at the start, and trim drops a
        // trailing one. Example: "a/\tb" with forFileName gives "a b".
        const bool bad = c < 0x20 || c == 0x7F || (forFileName && (ch == '/' || ch == '\\'));
        if (bad) {
            if (!out.empty() && out.back() != ' ')
                out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return trim(out);
}

// A record field on the wire can hold neither CR nor code 1, whatever the database says.
std::string wireField(const std::string &utf8)
{
    // Conversion runs first, and CR and code 1, the separators recordLine uses, are blanked in the
    // converted bytes actually sent.
    std::string bytes = utf8ToCp1252(utf8);
    std::replace_if(
        bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\x01'; }, ' ');
    return bytes;
}

std::vector<std::string> splitWords(const std::string &folded)
{
    std::vector<std::string> words;
    // Splits on whitespace as operator>> sees it. An empty or blank query gives no words.
    std::istringstream in(folded);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

} // namespace

CatalogServer::CatalogServer(ServerOptions options) : options_(std::move(options))
{
    // Example: database catalog.db with no data option uses catalog.db.data. The folders are made
    // before publishPatch lists the update folder, and routes are installed last.
    if (options_.data.empty())
        options_.data = fs::path(options_.db.string() + ".data");
    prepareDataFolder();
    db_ = std::make_unique<CatalogDb>(options_.db);
    seedIfNew();
    publishPatch();
    http_ = std::make_unique<HttpServer>(options_.limits, *this, options_.tls);
    installRoutes();
}

CatalogServer::~CatalogServer() = default;

void CatalogServer::prepareDataFolder()
{
    // create_directories does nothing for a folder that already exists.
    fs::create_directories(options_.data / "torrents");
    fs::create_directories(options_.data / "update");
}

fs::path CatalogServer::torrentPath(std::int64_t id) const
{
    // The name comes from the numeric id alone, so no title text reaches the path. Example: id 42
    // gives torrents/42.torrent.
    return options_.data / "torrents" / (std::to_string(id) + ".torrent");
}

void CatalogServer::storeTorrentFile(std::int64_t id, const std::string &bytes) const
{
    // Written aside and renamed, so a listed torrent never has a half-written file.
    const fs::path target = torrentPath(id);
    const fs::path temp = target.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checked after close, so an error while flushing on close is caught as well. When called
        // from addTorrent's callback, the throw also rolls back the new row.
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, target);
}

void CatalogServer::seedIfNew()
{
    // The meta key makes seeding happen once per database, even if the catalogue later becomes
    // empty. It is written only after addTorrents has committed.
    if (!options_.seed || db_->meta("seeded"))
        return;
    // Only the rows: each sample's file is made from its title and size when first downloaded,
    // which keeps the first start quick.
    db_->addTorrents(seedCatalogue());
    db_->setMeta("seeded", "1");
}

void CatalogServer::publishPatch()
{
    // Old files from an earlier run with another patch must not stay reachable.
    for (const auto &entry : fs::directory_iterator(options_.data / "update"))
        fs::remove(entry.path());
    if (options_.updatePatch.empty())
        return;
    const fs::path patch = options_.updatePatch;
    if (!fs::is_regular_file(patch))
        throw std::runtime_error("no patch file " + patch.string());
    const std::string name = patch.filename().string();
    // The name is served under /update/, so empty names, dot names and names over 200 bytes are
    // refused at start-up.
    if (name.empty() || name == "." || name == ".." || name.size() > 200)
        throw std::runtime_error("unusable patch file name " + name);
    fs::copy_file(patch, options_.data / "update" / name, fs::copy_options::overwrite_existing);
    const fs::path sig = patch.string() + ".sig";
    // A missing signature only warns, and a later request for name.sig answers 404 because
    // readFile finds nothing.
    if (fs::is_regular_file(sig))
        fs::copy_file(sig, options_.data / "update" / (name + ".sig"), fs::copy_options::overwrite_existing);
    else
        std::cerr << "tarnwell-catalog-server: " << sig << " missing; publishing the patch unsigned\n";
    // With no patch configured, patchName_ stays empty and patchPublished_ false, so updateFile
    // answers every /update/ request with 404.
    patchName_ = name;
    patchPublished_ = true;
}

void CatalogServer::installRoutes()
{
    // bindTo wraps a member handler in a callable that captures this. The second value of a route
    // is its POST body limit, and serve lets a POST through only where that limit is above zero.
    auto bindTo = [this](Reply (CatalogServer::*fn)(const Request &)) {
        return [this, fn](const Request &req) { return (this->*fn)(req); };
    };
    routes_["/tarnfold/log.php"] = {bindTo(&CatalogServer::logIn)};
    routes_["/tarnfold/out.php"] = {bindTo(&CatalogServer::logOut)};
    routes_["/tarnfold/list.php"] = {bindTo(&CatalogServer::list)};
    routes_["/tarnfold/search.php"] = {bindTo(&CatalogServer::search)};
    routes_["/tarnfold/update.php"] = {bindTo(&CatalogServer::updateCheck)};
    routes_["/tarnfold/rating.php"] = {bindTo(&CatalogServer::rating), kMaxFormBody};
    routes_["/tarnfold/comment.php"] = {bindTo(&CatalogServer::comment), kMaxFormBody};
    routes_["/tarnfold/upload.php"] = {bindTo(&CatalogServer::upload), kMaxUploadBody};
    routes_["/modules/Bittorrent/download.php"] = {bindTo(&CatalogServer::download)};
    routes_["/download.htm"] = {bindTo(&CatalogServer::home)};
    routes_["/list_news_1.html"] = {bindTo(&CatalogServer::news)};
    routes_["/index_new.php"] = {bindTo(&CatalogServer::banner)};
    routes_["/search"] = {bindTo(&CatalogServer::webSearch)};
    routes_["/client.htm"] = {[](const Request &) { return html(clientPage()); }};
}

Admission CatalogServer::admit(const RequestHead &head)
{
    // Only the head is available here. The query is cut off before decoding, so an encoded "%3F"
    // stays part of the path instead of starting a query.
    const bool post = head.method == "POST";
    const std::string path =
        percentDecode(std::string_view(head.target).substr(0, head.target.find('?')), false);
    Admission admission;
    if (path.starts_with("/admin/")) {
        // Only the body mode needs the request body; every other admin request is answered
        // without one, so a bare "curl -X POST" works too.
        if (post && path == "/admin/misbehave" && isLoopbackPeer(head.remoteAddress)) {
            const auto question = head.target.find('?');
            const auto params = parseQuery(question == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(head.target).substr(question + 1));
            const auto mode = params.find("mode");
            if (mode != params.end() && mode->second == "body")
                admission.bodyLimit = kMaxFaultBody;
        }
        // Building a big torrent hashes up to 256 MiB, so the request is marked as one that may
        // block.
        admission.mayBlock = path == "/admin/big-torrent"; // up to 256 MiB of pieces hashed
        return admission;
    }
    {
        // The oldest line is dropped once 10000 are kept, which bounds memory. Admin requests
        // never enter the log, because of the return above.
        std::lock_guard lock(logMutex_);
        if (requestLog_.size() >= kRequestLogLimit)
            requestLog_.pop_front();
        requestLog_.push_back(head.method + " " + head.target);
    }
    // Only a POST to a known route gets that route's limit.
    if (const auto route = routes_.find(path); post && route != routes_.end())
        admission.bodyLimit = route->second.postLimit;
    // Torrent files are read, made on first download or stored from an upload.
    admission.mayBlock = path == "/modules/Bittorrent/download.php" || path == "/tarnfold/upload.php";
    // Delay is the only fault mode acted on here; serve's switch lets it through via the default
    // case.
    if (const auto fault = faults_.find(path); fault && fault->mode == FaultMode::Delay)
        admission.delay = std::chrono::milliseconds(fault->arg);
    return admission;
}

Reply CatalogServer::answer(const Request &request)
{
    // Every admin path, known or not, gets 403 when the peer is not loopback.
    if (request.path.starts_with("/admin/")) {
        if (!isLoopbackPeer(request.remoteAddress))
            return text("forbidden\n", 403);
        return serveAdmin(request);
    }
    return serve(request);
}

Reply CatalogServer::serve(const Request &req)
{
    // Malformed, Status500, Body and Oversize replace the reply before any handler runs, so the
    // handler's effects, such as counting views, never happen.
    const auto fault = faults_.find(req.path);
    if (fault) {
        switch (fault->mode) {
        case FaultMode::Malformed:
            return text(kMalformedAnswer);
        case FaultMode::Status500:
            return text("Internal Server Error\r", 500);
        case FaultMode::Body: {
            Reply r = text(fault->body);
            r.contentType = "application/octet-stream";
            return r;
        }
        case FaultMode::Oversize: {
            Reply r;
            r.contentType = "text/plain";
            // No body is built here; filler carries arg as the byte count.
            r.filler = static_cast<std::uint64_t>(fault->arg);
            return r;
        }
        default:
            break;
        }
    }

    Reply reply;
    try {
        const auto route = routes_.find(req.path);
        // HEAD is treated like GET. A POST reaches a handler only if its route has a body limit,
        // and any other method gets 405.
        const bool readOnly = req.method == "GET" || req.method == "HEAD";
        if (route != routes_.end()) {
            if (readOnly || (req.method == "POST" && route->second.postLimit > 0))
                reply = route->second.handler(req);
            else
                reply = text("method not allowed\n", 405);
        } else if (req.path.starts_with("/update/") && readOnly) {
            // substr(8) drops "/update/" and leaves only the name for updateFile to match.
            reply = updateFile(req.path.substr(8));
        } else {
            reply = notFound();
        }
    } catch (const std::exception &e) {
        std::cerr << "tarnwell-catalog-server: " << req.method << " " << req.path << ": " << e.what() << "\n";
        reply = text("Internal Server Error\r", 500);
    }

    // Puts an LF after every CR of the finished reply, so "ok\r" becomes "ok\r\n". It applies to
    // normal replies, 404s and 500s alike.
    if (fault && fault->mode == FaultMode::Crlf) {
        std::string crlf;
        for (char c : reply.body) {
            crlf.push_back(c);
            if (c == '\r')
                crlf.push_back('\n');
        }
        reply.body = std::move(crlf);
    }
    // cutAfter is set only when arg is below the body size. Example: arg 5 with a 12-byte body
    // cuts after 5 bytes; arg 20 leaves the body whole.
    if (fault && fault->mode == FaultMode::Truncate &&
        static_cast<std::uint64_t>(fault->arg) < reply.body.size())
        reply.cutAfter = static_cast<std::uint64_t>(fault->arg);
    return reply;
}

Reply CatalogServer::serveAdmin(const Request &req)
{
    const bool post = req.method == "POST";
    const std::string &path = req.path;
    // The log answers GET or HEAD only. Every other action needs POST, and a non-POST to any other
    // path gets 404.
    if (path == "/admin/requests" && (req.method == "GET" || req.method == "HEAD")) {
        std::string out;
        {
            std::lock_guard lock(logMutex_);
            for (const auto &line : requestLog_)
                out += line + "\n";
        }
        return text(out);
    }
    if (!post)
        return text(path == "/admin/requests" ? "method not allowed\n" : "not found\n",
                    path == "/admin/requests" ? 405 : 404);
    if (path == "/admin/requests/clear") {
        std::lock_guard lock(logMutex_);
        requestLog_.clear();
        return text("ok\n");
    }
    if (path == "/admin/reset") {
        // Removes the faults of every path at once.
        faults_.reset();
        return text("ok\n");
    }
    if (path == "/admin/misbehave") {
        const std::string target = req.param("path");
        const std::string modeName = req.param("mode");
        // target is compared with request paths, which begin with /.
        if (!target.starts_with("/"))
            return text("path must start with /\n", 400);
        // Mode none removes only this path's fault.
        if (modeName == "none") {
            faults_.clear(target);
            return text("ok\n");
        }
        const auto mode = parseFaultMode(modeName);
        if (!mode)
            return text("unknown mode\n", 400);
        std::int64_t arg = 0;
        if (req.hasParam("arg")) {
            // arg is capped at 2^40. Delay reads it as milliseconds, while Oversize and Truncate
            // read it as a byte count.
            const auto parsed = parseCount(req.param("arg"), std::int64_t{1} << 40);
            if (!parsed)
                return text("arg must be a non-negative number\n", 400);
            arg = *parsed;
        }
        // Only Body mode keeps the request body, which admit allowed up to kMaxFaultBody.
        faults_.set(target, Fault{*mode, arg, *mode == FaultMode::Body ? req.body : std::string()});
        return text("ok\n");
    }
    if (path == "/admin/big-torrent") {
        // Sizes below 1024 or above kMaxBigTorrent are refused before any work.
        const auto size = parseCount(req.param("size"), kMaxBigTorrent);
        if (!size || *size < 1024)
            return text("size must be 1024 to 268435456\n", 400);
        try {
            return text(std::to_string(bigTorrent(*size)) + "\n");
        } catch (const std::exception &e) {
            return text(std::string(e.what()) + "\n", 500);
        }
    }
    return text("not found\n", 404);
}

std::int64_t CatalogServer::bigTorrent(std::int64_t bytes)
{
    // fileMutex_ serializes building, so concurrent requests for one size make a single torrent.
    // The meta key maps each size to its id, and the id is reused only while its row still exists.
    std::lock_guard lock(fileMutex_);
    const std::string key = "big-torrent:" + std::to_string(bytes);
    if (const auto known = db_->meta(key)) {
        const auto id = parseTorrentId(*known);
        if (id && db_->torrent(*id))
            return *id;
    }
    NewTorrent t;
    t.title = "Large Sample " + std::to_string(bytes) + " bytes";
    t.description = "A torrent file of about " + std::to_string(bytes) + " bytes, for transfer tests.";
    t.category = 6;
    const std::string file = makeLargeTorrentFile(t.title, static_cast<std::size_t>(bytes), t.sizeBytes);
    t.addedBy = "(admin)";
    // The file is written inside the insert's transaction, and the size's meta key is set only
    // after that commits.
    const auto id = db_->addTorrent(t, [&](std::int64_t newId) { storeTorrentFile(newId, file); });
    db_->setMeta(key, std::to_string(id));
    return id;
}

std::string CatalogServer::recordLine(const TorrentRow &row) const
{
    // A record is nine fields, each followed by code 1, then CR. Example:
    // "7\x01<name>\x01...\x01<views>\x01\r". Text fields pass through wireField, and numbers
    // cannot hold either separator.
    static constexpr char kSep = '\x01';
    std::string line;
    line += std::to_string(row.id) + kSep;
    line += wireField(serverFileName(row.title, options_.tagHost)) + kSep;
    line += wireField(row.description) + kSep;
    line += std::to_string(row.category) + kSep;
    line += std::to_string(row.sizeBytes) + kSep;
    line += std::to_string(row.votes) + kSep;
    line += std::to_string(row.ratingSum) + kSep;
    line += std::to_string(row.hits) + kSep;
    line += std::to_string(row.views) + kSep;
    line += '\r';
    return line;
}

Reply CatalogServer::logIn(const Request &req)
{
    const std::string id = req.param("id");
    // A malformed id still gets status 200, so the client reads the outcome from the body.
    if (!isWellFormedInstallId(id))
        return text("denied\r");
    db_->logIn(id);
    return text("ok\r");
}

Reply CatalogServer::logOut(const Request &req)
{
    const std::string id = req.param("id");
    // Answers ok either way; a malformed id is just not recorded.
    if (isWellFormedInstallId(id))
        db_->logOut(id);
    return text("ok\r");
}

Reply CatalogServer::list(const Request &req)
{
    std::int64_t start = 0;
    // A next value that parseCount rejects falls back to the first page.
    if (req.hasParam("next"))
        start = parseCount(req.param("next"), 1'000'000'000).value_or(0);
    const std::int64_t total = db_->torrentCount();
    const std::int64_t users = db_->activeUsers();
    // An empty catalogue sends the user count followed by the word empty.
    if (total == 0)
        return text(std::to_string(users) + "\rempty\r");
    // Offset of the last page. Example with a page size of 10 and 25 rows: (24 / 10) * 10 = 20.
    const std::int64_t lastStart = (total - 1) / kPageSize * kPageSize;
    const auto rows = db_->page(start, kPageSize, true);
    // next is end once this page reaches the total.
    const std::string next = start + kPageSize < total ? std::to_string(start + kPageSize) : "end";
    // prev is end on the first page; otherwise it is one page back, clamped to 0 and to lastStart.
    // Example: page size 10, 25 rows, start 40 gives min(20, 30) = 20, the last real page.
    const std::string prev =
        start == 0 ? "end"
                   : std::to_string(std::min(lastStart, std::max<std::int64_t>(0, start - kPageSize)));
    // Header: active users, total, next, prev, each ending in CR, followed by one record per row.
    std::string body =
        std::to_string(users) + "\r" + std::to_string(total) + "\r" + next + "\r" + prev + "\r";
    for (const auto &row : rows)
        body += recordLine(row);
    return text(std::move(body));
}

std::vector<TorrentRow> CatalogServer::findTorrents(int category, const std::string &queryUtf8)
{
    // The query is folded the same way as the indexed text. Every word must then appear somewhere
    // as a substring, in any order.
    const auto words = splitWords(foldCase(queryUtf8));
    std::vector<std::int64_t> ids;
    {
        // Names and descriptions never change once added, so their folded text is kept and only
        // the matches are read back (with their current counts).
        std::lock_guard lock(searchMutex_);
        const std::int64_t count = db_->torrentCount();
        // The index is rebuilt whenever the row count changes. This works because CatalogDb only
        // ever inserts rows, and each rebuild reads every row once.
        if (count != searchIndexCount_) {
            searchIndex_.clear();
            for (const auto &row : db_->allInCategory(0))
                searchIndex_.push_back({row.id, row.category, foldCase(row.title + "\n" + row.description)});
            searchIndexCount_ = count;
        }
        // Every entry is scanned for every word: a searcher skips ahead where find() would stop at
        // each occurrence of the word's first letter.
        std::vector<std::boyer_moore_horspool_searcher<std::string::const_iterator>> searchers;
        for (const auto &w : words)
            searchers.emplace_back(w.begin(), w.end());
        // With no words, all_of is true, so every entry of the category matches, newest first, up
        // to kMaxSearchResults.
        for (const auto &entry : searchIndex_) {
            if (category != 0 && entry.category != category)
                continue;
            const bool all = std::all_of(searchers.begin(), searchers.end(), [&](const auto &searcher) {
                return std::search(entry.folded.begin(), entry.folded.end(), searcher) != entry.folded.end();
            });
            if (!all)
                continue;
            ids.push_back(entry.id);
            if (ids.size() == kMaxSearchResults)
                break;
        }
    }
    // The lock is released before the matches are read back with their current counts.
    return db_->torrents(ids);
}

Reply CatalogServer::search(const Request &req)
{
    // cat must parse as 0..kCategoryCount, where 0 means all categories. An unparsable category
    // answers no, as an empty result does.
    const auto category = parseCount(req.param("cat"), kCategoryCount);
    if (!category)
        return text("no\r");
    auto rows = findTorrents(static_cast<int>(*category), requestTextToUtf8(req.param("query")));
    if (rows.empty())
        return text("no\r");
    std::vector<std::int64_t> ids;
    for (const auto &row : rows)
        ids.push_back(row.id);
    // The rows were read before countViews, so each count is raised by one locally to include this
    // request's view, as list's rows already do.
    db_->countViews(ids);
    std::string body;
    for (auto &row : rows) {
        ++row.views;
        body += recordLine(row);
    }
    return text(std::move(body));
}

Reply CatalogServer::updateCheck(const Request &)
{
    // The configured version, then the published patch name (empty if none), each ending in CR.
    return text(utf8ToCp1252(options_.updateVersion) + "\r" + utf8ToCp1252(patchName_) + "\r");
}

Reply CatalogServer::updateFile(const std::string &name)
{
    // Only the two published names are ever looked up, so no request text reaches a path.
    if (!patchPublished_ || (name != patchName_ && name != patchName_ + ".sig"))
        return notFound();
    const auto bytes =
        readFile(options_.data / "update" / (name == patchName_ ? patchName_ : patchName_ + ".sig"));
    if (!bytes)
        return notFound();
    Reply r = text(*bytes);
    r.contentType = "application/octet-stream";
    return r;
}

Reply CatalogServer::download(const Request &req)
{
    // An unparsable or unknown id gets the HTML 404.
    const auto id = parseTorrentId(req.param("id"));
    if (!id)
        return notFound();
    const auto row = db_->torrent(*id);
    if (!row)
        return notFound();
    auto bytes = readFile(torrentPath(*id));
    // A sample row has no file until its first download. The second read under fileMutex_ keeps
    // two concurrent first downloads from building the file twice.
    if (!bytes && row->sample) {
        std::lock_guard lock(fileMutex_);
        bytes = readFile(torrentPath(*id));
        if (!bytes) {
            bytes = makeTorrentFile(row->title, row->sizeBytes);
            storeTorrentFile(*id, *bytes);
        }
    }
    if (!bytes)
        return notFound();
    // A hit is counted only when a file is actually sent.
    db_->countHit(*id);
    Reply r = text(*bytes);
    r.contentType = "application/x-bittorrent";
    // filename* with UTF-8'' carries a non-ASCII title percent-encoded.
    r.headers.emplace("Content-Disposition", "attachment; filename*=UTF-8''" +
                                                 urlEncode(serverFileName(row->title, options_.tagHost)));
    return r;
}

Reply CatalogServer::rating(const Request &req)
{
    const auto id = parseTorrentId(req.param("torrent"));
    // A missing or unknown torrent is 404 for GET and POST alike. A GET only shows the form,
    // whatever the id.
    const auto row = id ? db_->torrent(*id) : std::nullopt;
    if (!row)
        return notFound();
    const std::string installId = req.param("id");
    if (req.method != "POST")
        return html(ratingPage(*row, installId, {}));
    if (!isWellFormedInstallId(installId))
        return html(ratingPage(*row, installId, {"Open this page from Tarnwell to rate.", true}), 403);
    // parseCount rejects values above 5 and the check rejects 0, so only 1..5 reaches addRating,
    // matching the table's CHECK.
    const auto value = parseCount(trim(formValue(req, "rating")), 5);
    if (!value || *value < 1)
        return html(ratingPage(*row, installId, {"Choose a rating from 1 to 5.", true}), 400);
    if (!db_->addRating(*id, installId, static_cast<int>(*value)))
        return notFound();
    // The row is read again so the page shows the updated votes and sum.
    return html(
        ratingPage(*db_->torrent(*id), installId,
                   {"Thank you: your rating of " + std::to_string(*value) + " was recorded.", false}));
}

Reply CatalogServer::comment(const Request &req)
{
    const auto id = parseTorrentId(req.param("torrent"));
    const auto row = id ? db_->torrent(*id) : std::nullopt;
    if (!row)
        return notFound();
    const std::string installId = req.param("id");
    if (req.method != "POST")
        return html(commentPage(*row, db_->comments(*id), installId, {}));
    // Failure pages still list the existing comments.
    auto fail = [&](const char *why, int status) {
        return html(commentPage(*row, db_->comments(*id), installId, {why, true}), status);
    };
    if (!isWellFormedInstallId(installId))
        return fail("Open this page from Tarnwell to comment.", 403);
    // Cleaning runs before the empty check, so a body of only spaces or control bytes counts as
    // empty.
    const std::string body = cleanMultiline(requestTextToUtf8(formValue(req, "comment")));
    if (body.empty())
        return fail("Write a comment first.", 400);
    if (countCharacters(body) > 2000)
        return fail("A comment can be at most 2000 characters long.", 400);
    std::string author = cleanLine(requestTextToUtf8(formValue(req, "author")), false);
    // An over-long name is cut to 120 bytes and counted again. Names of mostly multibyte
    // characters may then fit and are kept shortened. 50 ASCII letters are unchanged by a 120-byte
    // cut and are refused.
    if (countCharacters(author) > 40)
        author = truncateUtf8(author, 120);
    if (countCharacters(author) > 40)
        return fail("A name can be at most 40 characters long.", 400);
    if (author.empty())
        author = "Anonymous";
    db_->addComment(*id, installId, author, body);
    return html(
        commentPage(*row, db_->comments(*id), installId, {"Thank you: your comment was added.", false}));
}

Reply CatalogServer::upload(const Request &req)
{
    // The install id comes from ids here, not id as on the other pages. Without a well-formed one,
    // even the GET form is refused with 403.
    const std::string installId = req.param("ids");
    if (!isWellFormedInstallId(installId))
        return html(messagePage("Upload a torrent", "Open the upload page from Tarnwell to upload."), 403);
    if (req.method != "POST")
        return html(uploadPage(installId, {}, {}, kMaxTorrentUpload));

    UploadForm form;
    // Cleaned for file-name use because the title becomes the download name through
    // serverFileName.
    form.title = cleanLine(requestTextToUtf8(formValue(req, "title")), true);
    form.description = cleanMultiline(requestTextToUtf8(formValue(req, "description")));
    // A value parseCount rejects becomes 0 and is then reported as not chosen.
    form.category =
        static_cast<int>(parseCount(trim(formValue(req, "category")), kCategoryCount).value_or(0));
    std::vector<std::string> problems;
    std::int64_t size = 0;
    const FormPart *torrentPart = req.part("torrent");
    const std::string file = torrentPart ? torrentPart->content : std::string();
    if (file.empty()) {
        problems.push_back("Choose a .torrent file.");
    } else if (static_cast<std::int64_t>(file.size()) > kMaxTorrentUpload) {
        problems.push_back("The torrent file is larger than " + formatSize(kMaxTorrentUpload) + ".");
    } else {
        const auto decoded = bdecode(file);
        // The root must decode to a dictionary whose info entry is itself a dictionary.
        const BDict *root = decoded.value ? std::get_if<BDict>(&decoded.value->v) : nullptr;
        const BDict *info = nullptr;
        if (root)
            if (const auto it = root->find("info"); it != root->end())
                info = std::get_if<BDict>(&it->second.v);
        if (!decoded.value) {
            problems.push_back("The file is not a torrent (" + decoded.error + ").");
        } else if (!info) {
            problems.push_back("The file is not a torrent: it has no info dictionary.");
        } else {
            // An empty typed title is taken from info's name, cleaned the same way.
            if (form.title.empty())
                if (const auto it = info->find("name"); it != info->end())
                    if (const auto *name = std::get_if<std::string>(&it->second.v))
                        form.title = cleanLine(requestTextToUtf8(*name), true);
            // A missing, non-integer or non-positive length counts as 0.
            auto lengthOf = [](const BDict &d) -> std::int64_t {
                const auto it = d.find("length");
                const auto *v = it == d.end() ? nullptr : std::get_if<std::int64_t>(&it->second.v);
                return v && *v > 0 ? *v : 0;
            };
            // Size is info's length plus each files entry's length, each entry capped at 2^50.
            // Example: no length and files of 100 and 250 give 350.
            size = lengthOf(*info);
            if (const auto it = info->find("files"); it != info->end())
                if (const auto *files = std::get_if<BList>(&it->second.v))
                    for (const auto &f : *files)
                        if (const auto *fd = std::get_if<BDict>(&f.v))
                            size += std::min(lengthOf(*fd), std::int64_t{1} << 50);
        }
    }
    // The missing-title message is added only when nothing else is wrong, since a broken file is
    // already reported.
    if (form.title.empty() && problems.empty())
        problems.push_back("Give the torrent a title.");
    if (countCharacters(form.title) > 200)
        problems.push_back("A title can be at most 200 characters long.");
    if (form.category == 0)
        problems.push_back("Choose a category.");
    if (countCharacters(form.description) > 4000)
        problems.push_back("A description can be at most 4000 characters long.");
    // All problems are joined into one message, and the form comes back filled in with status 400.
    if (!problems.empty()) {
        std::string all;
        for (const auto &p : problems)
            all += (all.empty() ? "" : " ") + p;
        return html(uploadPage(installId, {all, true}, form, kMaxTorrentUpload), 400);
    }

    NewTorrent t;
    t.title = form.title;
    t.description = form.description;
    t.category = form.category;
    t.sizeBytes = size;
    t.addedBy = installId;
    // The row and its file go in together, and the done page reads the row back by its new id.
    const auto id = db_->addTorrent(t, [&](std::int64_t newId) { storeTorrentFile(newId, file); });
    return html(uploadDonePage(installId, *db_->torrent(id), serverFileName(t.title, options_.tagHost)));
}

Reply CatalogServer::home(const Request &)
{
    return html(homePage(db_->torrentCount()));
}

Reply CatalogServer::news(const Request &)
{
    // The eight newest rows, without counting views.
    return html(newsPage(db_->page(0, 8, false)));
}

Reply CatalogServer::banner(const Request &req)
{
    // The three newest rows, without counting views.
    return html(bannerPage(requestTextToUtf8(req.param("id")), db_->page(0, 3, false)));
}

Reply CatalogServer::webSearch(const Request &req)
{
    const std::string query = trim(requestTextToUtf8(req.param("q")));
    std::vector<TorrentRow> results;
    if (!query.empty()) {
        // Searches all categories and keeps at most 50 results. Unlike search, it counts no views.
        results = findTorrents(0, query);
        if (results.size() > 50)
            results.resize(50);
    }
    return html(webSearchPage(query, results, options_.tagHost));
}

int CatalogServer::bind()
{
    // Returns what listen returns.
    return http_->listen(options_.host, options_.port);
}

bool CatalogServer::run()
{
    return http_->run();
}

void CatalogServer::stop()
{
    http_->stop();
}

} // namespace tarnwell::server
