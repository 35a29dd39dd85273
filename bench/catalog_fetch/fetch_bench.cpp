// A 10 MiB ".torrent" fetched from the demo server on loopback and stored in the repository
// folder (the double-click's whole road, without the hand-off), next to `curl -s -o` of the
// same address in the same run. The last line prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "catalog/download_window.h"
#include "catalog/protocol/catalog_page.h"
#include "catalog/torrent_fetch.h"
#include "catalog/transfer.h"
#include "demo_server_process.h"

namespace {

using namespace tarnwell;
using namespace tarnwell::catalog;

constexpr std::int64_t kTorrentBytes = 10 * 1024 * 1024;

struct Setup {
    testing::DemoServerProcess server;
    protocol::Endpoints endpoints;
    protocol::TorrentRecord record;
    std::string url;
    qint64 bytes = 0;
    QTemporaryDir folder;

    Setup()
    {
        const std::int64_t id = server.bigTorrent(kTorrentBytes);
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        endpoints = protocol::Endpoints{host, host, host, host, "1"};
        // Newest first: the large torrent heads the first page.
        const auto page = protocol::ParseCatalogPage(server.get("/tarnfold/list.php?id=bench").body,
                                                     endpoints.CatalogTag());
        for (const auto &row : page.Rows)
            if (row.Record.Id == id)
                record = row.Record;
        url = endpoints.TorrentUrl(record.Id, record.ServerFileName);
        bytes = static_cast<qint64>(server.get("/modules/Bittorrent/download.php?id=" + std::to_string(id)).body.size());
        QDir().mkpath(folder.path() + QStringLiteral("/repository"));
    }
};

Setup *g_setup = nullptr;

void BM_FetchAndStore(benchmark::State &state)
{
    Setup &s = *g_setup;
    AppState appState;
    appState.ProgramFolder = s.folder.path();
    QNetworkAccessManager network;
    TransferManager transfers(&network);
    DownloadWindowHost downloads;
    TorrentFetchController fetch(appState, transfers, downloads, s.endpoints);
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
        fetch.OpenTorrent(s.record);
        loop.exec();
        QObject::disconnect(c);
        if (outcome != TorrentFetchController::Outcome::HandedOff || QFile(stored).size() != s.bytes) {
            state.SkipWithError("the torrent was not stored whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_FetchAndStore)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_CurlToFile(benchmark::State &state)
{
    Setup &s = *g_setup;
    const std::string target = (s.folder.path() + QStringLiteral("/curl.torrent")).toStdString();
    const std::string command = "curl -s -o '" + target + "' '" + s.url + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0 || QFile(QString::fromStdString(target)).size() != s.bytes) {
            state.SkipWithError("curl did not fetch the torrent");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The store alone: the whole answer through a temporary file renamed into place.
void BM_SaveTextAsBytes(benchmark::State &state)
{
    Setup &s = *g_setup;
    const QByteArray body(s.bytes, 'd');
    const QString path = s.folder.path() + QStringLiteral("/repository/save.torrent");
    for (auto _ : state)
        if (!SaveTextAsBytes(path, body)) {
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
    g_setup = &setup;
    std::printf("torrent: %lld bytes, %s\n", static_cast<long long>(setup.bytes), setup.url.c_str());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.msPerRun.find("BM_FetchAndStore/min_time:2.000/real_time");
    const auto curl = reporter.msPerRun.find("BM_CurlToFile/min_time:2.000/real_time");
    if (ours != reporter.msPerRun.end() && curl != reporter.msPerRun.end())
        std::printf("fetch and store / curl -s -o: %.2f (%.1f ms against %.1f ms; goal 1.5 or less)\n",
                    ours->second / curl->second, ours->second, curl->second);
    g_setup = nullptr;
    return 0;
}
