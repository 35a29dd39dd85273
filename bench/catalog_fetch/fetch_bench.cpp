// A 10 MiB ".torrent" fetched from the demo server on loopback and stored in the repository
// folder (the double-click's whole road, without the hand-off), next to `curl -s -o` of the
// same address in the same run. The demo server spends most of the time before its first byte,
// so the same pair also runs against a bare peer that answers the same bytes from memory,
// which leaves the client's own cost. The last lines print the ratios.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/files.h"
#include "core/torrent_fetch.h"
#include "core/transfer.h"
#include "demo_server_process.h"
#include "protocol/catalog_page.h"
#include "ui/download_window.h"
#include "ui/secondary_windows.h"

namespace {

using namespace tarnwell;
using namespace tarnwell::ui;
using namespace tarnwell::core;

constexpr std::int64_t kTorrentBytes = 10 * 1024 * 1024;

struct Setup {
    testing::DemoServerProcess server;
    protocol::Endpoints endpoints;
    protocol::TorrentRecord record;
    std::string url;
    std::string body;
    qint64 bytes = 0;
    QTemporaryDir folder;

    Setup()
    {
        const std::int64_t id = server.bigTorrent(kTorrentBytes);
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        endpoints = protocol::Endpoints{host, host, host, host, "1"};
        // Newest first: the large torrent heads the first page.
        const auto page = protocol::parseCatalogPage(server.get("/tarnfold/list.php?id=bench").body,
                                                     endpoints.catalogTag());
        for (const auto &row : page.rows)
            if (row.record.id == id)
                record = row.record;
        url = endpoints.torrentUrl(record.id, record.serverFileName);
        body = server.get("/modules/Bittorrent/download.php?id=" + std::to_string(id)).body;
        bytes = static_cast<qint64>(body.size());
        QDir().mkpath(folder.path() + QStringLiteral("/repository"));
    }
};

// Answers every connection with one fixed HTTP answer and closes it, on a thread of its own so
// that curl reaches it while the benchmark thread waits in std::system.
class BytesPeer {
  public:
    explicit BytesPeer(const std::string &body)
        : answer_("HTTP/1.1 200 OK\r\nContent-Type: application/x-bittorrent\r\nConnection: close\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~BytesPeer()
    {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

  private:
    void serve()
    {
        while (!stopping_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t sent = 0; sent < answer_.size();) {
                const ssize_t n = write(client, answer_.data() + sent, answer_.size() - sent);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            shutdown(client, SHUT_WR);
            while (read(client, buffer, sizeof buffer) > 0) {
            }
            close(client);
        }
    }

    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

Setup *gSetup = nullptr;
BytesPeer *gPeer = nullptr;

// The record and address of the same torrent on the bare peer.
protocol::Endpoints peerEndpoints()
{
    const std::string host = "127.0.0.1:" + std::to_string(gPeer->port());
    return protocol::Endpoints{host, host, host, host, "1"};
}

// Argument 0: the demo server; 1: the bare peer.
void BM_FetchAndStore(benchmark::State &state)
{
    Setup &s = *gSetup;
    QNetworkAccessManager network;
    TransferManager transfers(&network);
    // The same row is fetched again each round: time moves past the guard against repeats.
    tarnwell::ManualClock clock;
    TorrentFetchController fetch(tarnwell::Installation(s.folder.path()), transfers,
                                 state.range(0) ? peerEndpoints() : s.endpoints, clock);
    tarnwell::ui::SecondaryWindows windows;
    DownloadWindowHost downloads(fetch, windows);
    QString stored;
    fetch.setHandOff([&stored](const QString &path) { stored = path; });

    for (auto _ : state) {
        QEventLoop loop;
        TorrentFetchController::Outcome outcome{};
        const auto c = QObject::connect(&fetch, &TorrentFetchController::finished, &loop,
                                        [&](TorrentFetchController::Outcome o) {
                                            outcome = o;
                                            loop.quit();
                                        });
        clock.advance(TorrentFetchController::kRepeatGuardMs);
        fetch.openTorrent(s.record);
        loop.exec();
        QObject::disconnect(c);
        if (outcome != TorrentFetchController::Outcome::HandedOff || QFile(stored).size() != s.bytes) {
            state.SkipWithError("the torrent was not stored whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_FetchAndStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_CurlToFile(benchmark::State &state)
{
    Setup &s = *gSetup;
    const std::string target = (s.folder.path() + QStringLiteral("/curl.torrent")).toStdString();
    const std::string url =
        state.range(0) ? peerEndpoints().torrentUrl(s.record.id, s.record.serverFileName) : s.url;
    const std::string command = "curl -s -o '" + target + "' '" + url + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0 || QFile(QString::fromStdString(target)).size() != s.bytes) {
            state.SkipWithError("curl did not fetch the torrent");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_CurlToFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The store alone: the whole answer through a temporary file renamed into place.
void BM_SaveTextAsBytes(benchmark::State &state)
{
    Setup &s = *gSetup;
    const QByteArray body(s.bytes, 'd');
    const QString path = s.folder.path() + QStringLiteral("/repository/save.torrent");
    for (auto _ : state)
        if (!tarnwell::saveTextAsBytes(path, body)) {
            state.SkipWithError("not stored");
            break;
        }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_SaveTextAsBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's mean wall time for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                msPerRun[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> msPerRun;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup setup;
    gSetup = &setup;
    BytesPeer peer(setup.body);
    gPeer = &peer;
    std::printf("torrent: %lld bytes, %s\n", static_cast<long long>(setup.bytes), setup.url.c_str());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const char *arg : {"0", "1"}) {
        const std::string suffix = std::string("/") + arg + "/min_time:2.000/real_time";
        const auto ours = reporter.msPerRun.find("BM_FetchAndStore" + suffix);
        const auto curl = reporter.msPerRun.find("BM_CurlToFile" + suffix);
        if (ours != reporter.msPerRun.end() && curl != reporter.msPerRun.end())
            std::printf(
                "%s: fetch and store / curl -s -o: %.2f (%.1f ms against %.1f ms; goal 1.5 or less)\n",
                *arg == '0' ? "demo server" : "bare peer  ", ours->second / curl->second, ours->second,
                curl->second);
    }
    gPeer = nullptr;
    gSetup = nullptr;
    return 0;
}
