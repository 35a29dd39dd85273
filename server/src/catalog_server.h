#pragma once
// The demo catalogue server: the catalogue protocol under /tarnfold/, the download module, the
// patch folder, the community and web pages, and the loopback-only admin requests under /admin/.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog_db.h"
#include "connection_limits.h"
#include "fair_gate.h"
#include "misbehaviour.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tarnwell::server {

class GuardedHttpServer;

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8642;
    std::filesystem::path db = "catalog.sqlite";
    std::filesystem::path data; // empty: db path + ".data"
    std::string updateVersion = "1.0";
    std::filesystem::path updatePatch; // empty: no patch published
    std::string tagHost = "127.0.0.1";
    bool seed = true;
    ConnectionLimits limits;
};

inline constexpr std::int64_t kPageSize = 25;
inline constexpr std::int64_t kMaxTorrentUpload = 1024 * 1024;
inline constexpr std::size_t kMaxSearchResults = 500;

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=windows-1252";
    std::multimap<std::string, std::string> headers;
};

class CatalogServer {
  public:
    explicit CatalogServer(ServerOptions options);
    ~CatalogServer();

    // Binds the listening socket; returns the port (useful with port 0). Throws on failure.
    int bind();
    // Serves until stop(); returns false when the server failed.
    bool run();
    // Safe from any thread: ends run() and wakes delayed answers.
    void stop();

  private:
    using Handler = std::function<Reply(const httplib::Request &)>;
    struct Route {
        Handler handler;
        bool acceptsPost = false;
    };

    void prepareDataFolder();
    void seedIfNew();
    void publishPatch();
    void installRoutes();
    void serve(const httplib::Request &req, httplib::Response &res);
    void serveAdmin(const httplib::Request &req, httplib::Response &res);
    void sleepUnlessStopping(std::int64_t ms);

    Reply logIn(const httplib::Request &req);
    Reply logOut(const httplib::Request &req);
    Reply list(const httplib::Request &req);
    Reply search(const httplib::Request &req);
    Reply updateCheck(const httplib::Request &req);
    Reply updateFile(const std::string &name);
    Reply download(const httplib::Request &req);
    Reply rating(const httplib::Request &req);
    Reply comment(const httplib::Request &req);
    Reply upload(const httplib::Request &req);
    Reply home(const httplib::Request &req);
    Reply news(const httplib::Request &req);
    Reply banner(const httplib::Request &req);
    Reply webSearch(const httplib::Request &req);

    std::string recordLine(const TorrentRow &row) const;
    std::vector<TorrentRow> findTorrents(int category, const std::string &queryUtf8);
    std::filesystem::path torrentPath(std::int64_t id) const;
    void storeTorrentFile(std::int64_t id, const std::string &bytes) const;
    std::int64_t bigTorrent(std::int64_t bytes);

    ServerOptions options_;
    std::unique_ptr<CatalogDb> db_;
    std::unique_ptr<GuardedHttpServer> http_;
    std::map<std::string, Route> routes_;
    Misbehaviour faults_;
    std::string patchName_ = "Tarnwell.upd";
    bool patchPublished_ = false;

    std::mutex logMutex_;
    std::deque<std::string> requestLog_;

    struct SearchEntry {
        std::int64_t id = 0;
        int category = 0;
        std::string folded; // title and description, case folded
    };
    std::mutex searchMutex_;
    std::vector<SearchEntry> searchIndex_; // newest first, as the catalogue lists them
    std::int64_t searchIndexCount_ = -1;

    std::mutex fileMutex_; // making torrent files on demand
    // Handlers mostly wait on the database lock in turn; one per core is all that can run.
    FairGate handlerGate_{std::max(2u, std::thread::hardware_concurrency())};
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    std::atomic<bool> stopping_{false};
};

} // namespace tarnwell::server
