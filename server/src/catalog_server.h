#pragma once
// The demo catalogue server: the catalogue protocol under /tarnfold/, the download module, the
// patch folder, the community and web pages, and the loopback-only admin requests under /admin/.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog_db.h"
#include "http_message.h"
#include "http_server.h"
#include "misbehaviour.h"

namespace tarnwell::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8642;
    std::filesystem::path db = "catalog.sqlite";
    std::filesystem::path data; // empty: db path + ".data"
    std::string updateVersion = "1.0";
    std::filesystem::path updatePatch; // empty: no patch published
    std::string tagHost = "127.0.0.1";
    bool seed = true;
    HttpLimits limits;
    std::optional<TlsFiles> tls; // HTTPS on the port when set
};

inline constexpr std::int64_t kPageSize = 25;
inline constexpr std::int64_t kMaxTorrentUpload = 1024 * 1024;
inline constexpr std::size_t kMaxSearchResults = 500;

class CatalogServer final : public HttpHandler {
  public:
    explicit CatalogServer(ServerOptions options);
    ~CatalogServer() override;

    // Binds the listening socket; returns the port (useful with port 0). Throws on failure.
    int bind();
    // Serves until stop(); returns false when the server failed.
    bool run();
    // Safe from any thread: ends run(), dropping answers still delayed or unwritten.
    void stop();

    Admission admit(const RequestHead &head) override;
    Reply answer(const Request &request) override;

  private:
    using Handler = std::function<Reply(const Request &)>;
    struct Route {
        Handler handler;
        std::size_t postLimit = 0; // largest body a POST may carry; 0: no POST
    };

    void prepareDataFolder();
    void seedIfNew();
    void publishPatch();
    void installRoutes();
    Reply serve(const Request &req);
    Reply serveAdmin(const Request &req);

    Reply logIn(const Request &req);
    Reply logOut(const Request &req);
    Reply list(const Request &req);
    Reply search(const Request &req);
    Reply updateCheck(const Request &req);
    Reply updateFile(const std::string &name);
    Reply download(const Request &req);
    Reply rating(const Request &req);
    Reply comment(const Request &req);
    Reply upload(const Request &req);
    Reply home(const Request &req);
    Reply news(const Request &req);
    Reply banner(const Request &req);
    Reply webSearch(const Request &req);

    std::string recordLine(const TorrentRow &row) const;
    std::vector<TorrentRow> findTorrents(int category, const std::string &queryUtf8);
    std::filesystem::path torrentPath(std::int64_t id) const;
    void storeTorrentFile(std::int64_t id, const std::string &bytes) const;
    std::int64_t bigTorrent(std::int64_t bytes);

    ServerOptions options_;
    std::unique_ptr<CatalogDb> db_;
    std::unique_ptr<HttpServer> http_;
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
};

} // namespace tarnwell::server
