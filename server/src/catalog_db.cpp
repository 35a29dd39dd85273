/*
 * Keeps the catalogue in a single SQLite connection, and every public method takes mutex_ before
 * it touches that connection. The constructor opens the file, switches to WAL and creates any
 * missing tables. Statements are prepared once and cached in statements_ by their SQL text through
 * Stmt, which resets the cached statement when it goes out of scope so the next user finds it
 * ready. Changes that span several statements run inside a Transaction that rolls back unless
 * committed. View counts build up in pendingViews_ and are added to every row read;
 * flushViewsLocked writes them in one batch after a second, at 10000 waiting ids, or at
 * destruction.
 */
#include "catalog_db.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace tarnwell::server {
namespace {

// A null db, as when opening failed, gets fixed text instead of the connection's last error
// message.
[[noreturn]] void raise(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// A prepared statement, kept by the database for its next use; binds by position from 1, reads
// columns from 0. Two of the same text must not be in use at once.
class Stmt {
  public:
    // The cache entry is created null on first use and filled by prepare, so a later Stmt with the
    // same text reuses it. Stmt does not own the statement: the CatalogDb destructor finalizes
    // every cached one.
    Stmt(sqlite3 *db, CatalogDb::Statements &kept, const std::string &sql) : db_(db)
    {
        auto &slot = kept[sql];
        if (!slot &&
            sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK)
            raise(db, "prepare");
        stmt_ = slot;
    }
    // Resetting on destruction puts the shared cached statement back at its start with no
    // bindings, so an early return or an exception never leaves it mid-step for its next user.
    ~Stmt() { reset(); }
    // A copy would reset the same cached statement a second time, so copying is forbidden.
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int i, std::int64_t v)
    {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Stmt &bind(int i, const std::string &v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may be destroyed before
        // step. The explicit length keeps embedded NUL bytes.
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        // Any other result, such as busy after the timeout or a CHECK or foreign key failure,
        // throws with the connection's message.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        raise(db_, "step");
    }
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col)
    {
        // A NULL column yields an empty string. The byte count is read after the text pointer, so
        // embedded NULs survive.
        const auto *p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char *>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

  private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            raise(db_, "bind");
    }
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// readRow reads these columns by position, so the two must change together. The last column is
// computed: it is 1 when added_by equals the seed author.
constexpr const char *kRowColumns =
    "id, title, description, category, size_bytes, votes, rating_sum, hits, views, added_by = '(seed)'";

TorrentRow readRow(Stmt &s)
{
    TorrentRow r;
    r.id = s.integer(0);
    r.title = s.text(1);
    r.description = s.text(2);
    r.category = static_cast<int>(s.integer(3));
    r.sizeBytes = s.integer(4);
    r.votes = s.integer(5);
    r.ratingSum = s.integer(6);
    r.hits = s.integer(7);
    r.views = s.integer(8);
    r.sample = s.integer(9) != 0;
    return r;
}

// Rolls back unless committed, so an exception anywhere leaves the database as it was. A read
// transaction takes the database's locks once for all of its statements.
class Transaction {
  public:
    enum class Kind { Read, Write };
    // BEGIN IMMEDIATE takes the write lock at the start, so a writer waits under the busy timeout
    // before any work. It cannot fail later while upgrading a read lock. Plain BEGIN takes locks
    // only at the first read.
    explicit Transaction(sqlite3 *db, Kind kind = Kind::Write) : db_(db)
    {
        run(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    // Runs whenever commit was not reached, including during exception unwinding. The result of
    // ROLLBACK is ignored because a destructor must not throw.
    ~Transaction()
    {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        // done_ is set only after COMMIT succeeds, so a failed commit still rolls back in the
        // destructor.
        run("COMMIT");
        done_ = true;
    }

  private:
    void run(const char *sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            raise(db_, sql);
    }
    sqlite3 *db_;
    bool done_ = false;
};

} // namespace

CatalogDb::CatalogDb(const std::filesystem::path &file)
{
    // On failure SQLite may still hand back a handle that carries the error message, and that
    // handle must be closed.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file.string() + ": " + why);
    }
    // A locked database is retried for up to 5000 ms before a statement reports SQLITE_BUSY and
    // raise throws.
    sqlite3_busy_timeout(db_, 5000);
    // Every listing and download writes its counters; with WAL and NORMAL a commit does not wait
    // for the disk, and the database still cannot be left damaged.
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    // SQLite enforces foreign keys only when this is set on the connection. Only then is a rating
    // or comment for a missing torrent id refused.
    exec("PRAGMA foreign_keys = ON");
    // IF NOT EXISTS keeps an existing file's data. The CHECKs limit category to 1..11, size to
    // non-negative and rating values to 1..5, and a violating insert makes step throw.
    // AUTOINCREMENT keeps torrent ids from ever being reused.
    exec(R"sql(
    CREATE TABLE IF NOT EXISTS torrents (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      title TEXT NOT NULL,
      description TEXT NOT NULL,
      category INTEGER NOT NULL CHECK (category BETWEEN 1 AND 11),
      size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
      votes INTEGER NOT NULL DEFAULT 0,
      rating_sum INTEGER NOT NULL DEFAULT 0,
      hits INTEGER NOT NULL DEFAULT 0,
      views INTEGER NOT NULL DEFAULT 0,
      added_by TEXT NOT NULL DEFAULT '',
      added_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE IF NOT EXISTS sessions (
      install_id TEXT PRIMARY KEY,
      active INTEGER NOT NULL,
      logins INTEGER NOT NULL DEFAULT 0,
      first_seen TEXT NOT NULL DEFAULT (datetime('now')),
      last_seen TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE IF NOT EXISTS ratings (
      id INTEGER PRIMARY KEY,
      torrent_id INTEGER NOT NULL REFERENCES torrents(id),
      install_id TEXT NOT NULL,
      value INTEGER NOT NULL CHECK (value BETWEEN 1 AND 5),
      rated_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE IF NOT EXISTS comments (
      id INTEGER PRIMARY KEY,
      torrent_id INTEGER NOT NULL REFERENCES torrents(id),
      install_id TEXT NOT NULL,
      author TEXT NOT NULL,
      body TEXT NOT NULL,
      created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M', 'now')));
    CREATE INDEX IF NOT EXISTS comments_by_torrent ON comments(torrent_id, id);
    CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  )sql");
}

CatalogDb::~CatalogDb()
{
    // Pending views are flushed under the lock before the cached statements are finalized and the
    // connection closed, because the flush needs both.
    try {
        std::lock_guard lock(mutex_);
        flushViewsLocked();
    } catch (const std::exception &) {
        // Closing anyway: at most the last second of view counts is lost.
    }
    for (const auto &[sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void CatalogDb::addViewLocked(std::int64_t id)
{
    // Callers hold mutex_. A new id's entry starts at zero.
    ++pendingViews_[id];
}

// Adds counts not yet written, so readers see the same totals before and after a flush. Example: 7
// stored views with 3 pending gives 10.
void CatalogDb::withPendingViews(TorrentRow &row) const
{
    if (const auto it = pendingViews_.find(row.id); it != pendingViews_.end())
        row.views += it->second;
}

// Triggers when at least a second has passed since the last flush attempt, or when 10000 distinct
// ids are waiting, which bounds the map's size.
void CatalogDb::maybeFlushViewsLocked()
{
    if (std::chrono::steady_clock::now() - lastViewsFlush_ >= std::chrono::seconds(1) ||
        pendingViews_.size() >= 10000)
        flushViewsLocked();
}

void CatalogDb::flushViewsLocked()
{
    // The time is taken before the empty check, so an empty flush also restarts the one-second
    // window.
    lastViewsFlush_ = std::chrono::steady_clock::now();
    if (pendingViews_.empty())
        return;
    // All pending ids share one write transaction. If an update throws, the rollback undoes the
    // others and pendingViews_ is kept, because clear runs only after commit.
    Transaction tx(db_);
    Stmt s(db_, statements_, "UPDATE torrents SET views = views + ? WHERE id = ?");
    // An id with no row updates nothing, and its count is dropped with the rest.
    for (const auto &[id, n] : pendingViews_) {
        s.bind(1, n).bind(2, id);
        s.step();
        s.reset();
    }
    tx.commit();
    pendingViews_.clear();
}

void CatalogDb::exec(const char *sql)
{
    // Used for setup strings, which may hold several statements. SQLite's error text is copied
    // before sqlite3_free releases it.
    char *err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error("sql: " + why);
    }
}

std::int64_t CatalogDb::insertLocked(const NewTorrent &t)
{
    Stmt s(db_, statements_,
           "INSERT INTO torrents (title, description, category, size_bytes, votes, rating_sum, "
           "hits, views, added_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, t.title).bind(2, t.description).bind(3, std::int64_t{t.category});
    s.bind(4, t.sizeBytes).bind(5, t.votes).bind(6, t.ratingSum).bind(7, t.hits).bind(8, t.views);
    s.bind(9, t.addedBy);
    s.step();
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t CatalogDb::addTorrent(const NewTorrent &torrent,
                                   const std::function<void(std::int64_t)> &storeFile)
{
    std::lock_guard lock(mutex_);
    // The lock is held while storeFile runs, so every other catalogue call waits until the file is
    // written and the row committed.
    Transaction tx(db_);
    const auto id = insertLocked(torrent);
    storeFile(id);
    tx.commit();
    return id;
}

void CatalogDb::addTorrents(const std::vector<NewTorrent> &torrents)
{
    std::lock_guard lock(mutex_);
    // An empty vector commits nothing. A CHECK failure on any row throws and rolls back every row
    // before it.
    Transaction tx(db_);
    for (const auto &t : torrents)
        insertLocked(t);
    tx.commit();
}

std::int64_t CatalogDb::torrentCount()
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_, "SELECT count(*) FROM torrents");
    // count(*) always yields exactly one row, so the result of step is not checked.
    s.step();
    return s.integer(0);
}

std::int64_t CatalogDb::activeUsers()
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_, "SELECT count(*) FROM sessions WHERE active = 1");
    s.step();
    return s.integer(0);
}

// start is the offset from the newest row. The view is counted before withPendingViews, so a
// returned row already includes this request's view. Example: 4 stored views, none pending,
// countViews set, gives 5.
std::vector<TorrentRow> CatalogDb::page(std::int64_t start, std::int64_t limit, bool countViews)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_,
           std::string("SELECT ") + kRowColumns + " FROM torrents ORDER BY id DESC LIMIT ? OFFSET ?");
    s.bind(1, limit).bind(2, start);
    std::vector<TorrentRow> rows;
    while (s.step()) {
        rows.push_back(readRow(s));
        if (countViews)
            addViewLocked(rows.back().id);
        withPendingViews(rows.back());
    }
    // The flush check runs once per page rather than once per row.
    if (countViews)
        maybeFlushViewsLocked();
    return rows;
}

std::vector<TorrentRow> CatalogDb::allInCategory(int category)
{
    std::lock_guard lock(mutex_);
    // The category is bound twice. Zero makes the first test true and returns every row; any other
    // value keeps only that category.
    Stmt s(db_, statements_,
           std::string("SELECT ") + kRowColumns +
               " FROM torrents WHERE ? = 0 OR category = ? ORDER BY id DESC");
    s.bind(1, std::int64_t{category}).bind(2, std::int64_t{category});
    std::vector<TorrentRow> rows;
    while (s.step()) {
        rows.push_back(readRow(s));
        withPendingViews(rows.back());
    }
    return rows;
}

void CatalogDb::countViews(const std::vector<std::int64_t> &ids)
{
    std::lock_guard lock(mutex_);
    for (auto id : ids)
        addViewLocked(id);
    maybeFlushViewsLocked();
}

std::optional<TorrentRow> CatalogDb::torrent(std::int64_t id)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_, std::string("SELECT ") + kRowColumns + " FROM torrents WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    TorrentRow row = readRow(s);
    withPendingViews(row);
    return row;
}

std::vector<TorrentRow> CatalogDb::torrents(const std::vector<std::int64_t> &ids)
{
    std::lock_guard lock(mutex_);
    // One read transaction gives all lookups the same snapshot. An id with no row is skipped, and
    // a repeated id returns its row again.
    Transaction tx(db_, Transaction::Kind::Read); // a search reads up to 500 rows
    Stmt s(db_, statements_, std::string("SELECT ") + kRowColumns + " FROM torrents WHERE id = ?");
    std::vector<TorrentRow> rows;
    for (const auto id : ids) {
        s.bind(1, id);
        if (s.step()) {
            rows.push_back(readRow(s));
            withPendingViews(rows.back());
        }
        // Reset after every id, whether or not a row came back, so the next bind starts a fresh
        // execution.
        s.reset();
    }
    tx.commit();
    return rows;
}

bool CatalogDb::countHit(std::int64_t id)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_, "UPDATE torrents SET hits = hits + 1 WHERE id = ?");
    s.bind(1, id);
    s.step();
    // sqlite3_changes counts the rows the last statement changed, so false means no torrent has
    // this id.
    return sqlite3_changes(db_) == 1;
}

void CatalogDb::logIn(const std::string &installId)
{
    std::lock_guard lock(mutex_);
    // A new install id is inserted active with one login. A known one is made active again, its
    // logins are incremented and last_seen is updated, while first_seen keeps its value.
    Stmt s(db_, statements_,
           "INSERT INTO sessions (install_id, active, logins) VALUES (?, 1, 1) "
           "ON CONFLICT(install_id) DO UPDATE SET active = 1, logins = logins + 1, "
           "last_seen = datetime('now')");
    s.bind(1, installId);
    s.step();
}

void CatalogDb::logOut(const std::string &installId)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_,
           "UPDATE sessions SET active = 0, last_seen = datetime('now') WHERE install_id = ?");
    s.bind(1, installId);
    s.step();
}

bool CatalogDb::addRating(std::int64_t torrentId, const std::string &installId, int value)
{
    std::lock_guard lock(mutex_);
    // The counter update and the rating log share one transaction. A value outside 1..5 passes the
    // UPDATE but fails the ratings CHECK, and that throw rolls the counters back.
    Transaction tx(db_);
    Stmt up(db_, statements_,
            "UPDATE torrents SET votes = votes + 1, rating_sum = rating_sum + ? WHERE id = ?");
    up.bind(1, std::int64_t{value}).bind(2, torrentId);
    up.step();
    if (sqlite3_changes(db_) != 1)
        return false;
    Stmt log(db_, statements_, "INSERT INTO ratings (torrent_id, install_id, value) VALUES (?, ?, ?)");
    log.bind(1, torrentId).bind(2, installId).bind(3, std::int64_t{value});
    log.step();
    tx.commit();
    return true;
}

bool CatalogDb::addComment(std::int64_t torrentId, const std::string &installId, const std::string &author,
                           const std::string &body)
{
    std::lock_guard lock(mutex_);
    // The SELECT turns an unknown torrent into false here, instead of a foreign key failure that
    // would throw on insert.
    Stmt exists(db_, statements_, "SELECT 1 FROM torrents WHERE id = ?");
    exists.bind(1, torrentId);
    if (!exists.step())
        return false;
    Stmt s(db_, statements_,
           "INSERT INTO comments (torrent_id, install_id, author, body) VALUES (?, ?, ?, ?)");
    s.bind(1, torrentId).bind(2, installId).bind(3, author).bind(4, body);
    s.step();
    return true;
}

std::vector<CommentRow> CatalogDb::comments(std::int64_t torrentId)
{
    std::lock_guard lock(mutex_);
    // Ordered by id, so comments come in the order they were added. The (torrent_id, id) index
    // serves both the filter and the order.
    Stmt s(db_, statements_, "SELECT author, body, created FROM comments WHERE torrent_id = ? ORDER BY id");
    s.bind(1, torrentId);
    std::vector<CommentRow> rows;
    while (s.step())
        rows.push_back({s.text(0), s.text(1), s.text(2)});
    return rows;
}

std::optional<std::string> CatalogDb::meta(const std::string &key)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, statements_, "SELECT value FROM meta WHERE key = ?");
    s.bind(1, key);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

void CatalogDb::setMeta(const std::string &key, const std::string &value)
{
    std::lock_guard lock(mutex_);
    // An existing key has its value replaced; excluded.value is the value this insert tried to
    // write.
    Stmt s(db_, statements_,
           "INSERT INTO meta (key, value) VALUES (?, ?) "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s.bind(1, key).bind(2, value);
    s.step();
}

} // namespace tarnwell::server
