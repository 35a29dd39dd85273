#pragma once
// The catalogue kept in SQLite: torrents, sessions, ratings, comments. One connection, one lock:
// the server's traffic is small and this keeps every request's reads and writes consistent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwell::server {

struct TorrentRow {
    std::int64_t id = 0;
    std::string title;       // UTF-8
    std::string description; // UTF-8, no CR, no code 1
    int category = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t votes = 0;
    std::int64_t ratingSum = 0;
    std::int64_t hits = 0;
    std::int64_t views = 0;
    bool sample = false; // from the first-start seed: its file is made when first asked for
};

struct NewTorrent {
    std::string title;
    std::string description;
    int category = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t votes = 0;
    std::int64_t ratingSum = 0;
    std::int64_t hits = 0;
    std::int64_t views = 0;
    std::string addedBy; // installation id, or kSampleAuthor / "(admin)", which no id can be
};

inline constexpr char kSampleAuthor[] = "(seed)";

struct CommentRow {
    std::string author;
    std::string body;
    std::string created; // "YYYY-MM-DD HH:MM" UTC
};

class CatalogDb {
  public:
    explicit CatalogDb(const std::filesystem::path &file);
    ~CatalogDb();
    CatalogDb(const CatalogDb &) = delete;
    CatalogDb &operator=(const CatalogDb &) = delete;

    // Inserts the row and calls storeFile with its id inside the same transaction, so a torrent
    // whose file could not be written never shows up. storeFile throws to refuse.
    std::int64_t addTorrent(const NewTorrent &torrent, const std::function<void(std::int64_t id)> &storeFile);
    // Adds many rows in one transaction (the first-start seed).
    void addTorrents(const std::vector<NewTorrent> &torrents);

    std::int64_t torrentCount();
    std::int64_t activeUsers();
    // Views are counted in memory and written in one transaction with the first count a second
    // or more after the last write, and at close (a write per listed page made every list
    // request wait on the disk); rows read here include the counts not yet written.
    // Newest first; counts one view for every row returned when countViews is set.
    std::vector<TorrentRow> page(std::int64_t start, std::int64_t limit, bool countViews);
    // Every row of a category (0 = all), newest first, for the caller to filter.
    std::vector<TorrentRow> allInCategory(int category);
    void countViews(const std::vector<std::int64_t> &ids);
    std::optional<TorrentRow> torrent(std::int64_t id);
    // The rows of these ids that exist, in the order given.
    std::vector<TorrentRow> torrents(const std::vector<std::int64_t> &ids);
    bool countHit(std::int64_t id);

    void logIn(const std::string &installId);
    void logOut(const std::string &installId);

    bool addRating(std::int64_t torrentId, const std::string &installId, int value);
    bool addComment(std::int64_t torrentId, const std::string &installId, const std::string &author,
                    const std::string &body);
    std::vector<CommentRow> comments(std::int64_t torrentId);

    std::optional<std::string> meta(const std::string &key);
    void setMeta(const std::string &key, const std::string &value);

    // Prepared statements by their text, kept for the connection's life.
    using Statements = std::unordered_map<std::string, sqlite3_stmt *>;

  private:
    std::int64_t insertLocked(const NewTorrent &torrent);
    void exec(const char *sql);
    void addViewLocked(std::int64_t id);
    void withPendingViews(TorrentRow &row) const;
    void maybeFlushViewsLocked();
    void flushViewsLocked();

    sqlite3 *db_ = nullptr;
    std::mutex mutex_;
    Statements statements_;
    std::unordered_map<std::int64_t, std::int64_t> pendingViews_;
    std::chrono::steady_clock::time_point lastViewsFlush_ = std::chrono::steady_clock::now();
};

} // namespace tarnwell::server
