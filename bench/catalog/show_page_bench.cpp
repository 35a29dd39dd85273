// A catalogue page of 100,000 record lines (about 15 MB) shown in the list: parse, one model
// reset behind the sorting proxy, and the first paint of an offscreen QTreeView, next to one
// memchr pass over the same buffer. Also a header click (sort by size) on that page.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeView>

#include <chrono>
#include <cstring>
#include <string>

#include "../common/synthetic_page.h"
#include "core/catalog_page_controller.h"
#include "core/torrent_table_model.h"
#include "core/transfer.h"
#include "protocol/catalog_page.h"
#include "ui/torrent_list_view.h"

namespace {

using namespace tarnwell;
using namespace tarnwell::ui;
using namespace tarnwell::core;
using Clock = std::chrono::steady_clock;

// The row count every run checks the view against; a page that reaches the view with any other
// count stops the benchmark with an error.
constexpr int kRecords = tarnwell::bench::kPageRecords;
constexpr std::string_view kTag = tarnwell::bench::kPageTag;
using tarnwell::bench::countLinesWithMemchr;
using tarnwell::bench::peakRssMiB;

// The page is built once, on the first call, and shared from then on, so only the first caller
// pays for building it.
const std::string &page()
{
    return tarnwell::bench::syntheticPage();
}

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The list as the main window has it: the core's model behind the list view's proxy.
struct ShownList {
    // The model starts empty and is set on the list before show(); processEvents() lets the first
    // show and layout settle before any timing starts.
    ShownList() : list("torrent", "Torrents", 4940)
    {
        list.setRows(&model);
        view = list.findChild<QTreeView *>();
        list.resize(1024, 600);
        list.show();
        QApplication::processEvents();
    }
    TorrentTableModel model;
    TorrentListView list;
    QTreeView *view;
};

void BM_ShowPage(benchmark::State &state)
{
    const std::string &text = page();
    ShownList shown;
    double memchrMs = 0, parseMs = 0, resetMs = 0, paintMs = 0;
    for (auto _ : state) {
        // The clear and its queued events run outside the timed span, so each round starts from an
        // empty model with nothing left over from the round before.
        shown.model.clear();
        QApplication::processEvents();

        // Four spans: t0–t1 the memchr baseline, t1–t2 parse, t2–t3 model reset, t3–t4 first
        // paint; only t1–t4 becomes the iteration time, so the baseline feeds the ratio and not
        // the reported time.
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(countLinesWithMemchr(text));
        const auto t1 = Clock::now();
        protocol::CatalogPage parsed = protocol::parseCatalogPage(text, kTag);
        const auto t2 = Clock::now();
        // parsed.rows is moved from here and not read again.
        shown.model.setRows(std::move(parsed.rows));
        const auto t3 = Clock::now();
        // The first paint: what the screen needs after the reset.
        const QPixmap painted = shown.list.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        const auto t4 = Clock::now();

        // The count is read through the view's model, which is the proxy, so a reset that never
        // reaches the proxy fails the run.
        if (shown.view->model()->rowCount() != kRecords) {
            state.SkipWithError("the page did not reach the view");
            break;
        }
        memchrMs += ms(t0, t1);
        parseMs += ms(t1, t2);
        resetMs += ms(t2, t3);
        paintMs += ms(t3, t4);
        state.SetIterationTime(std::chrono::duration<double>(t4 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["page_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["memchr_ms"] = memchrMs / n;
    state.counters["parse_ms"] = parseMs / n;
    state.counters["reset_ms"] = resetMs / n;
    state.counters["paint_ms"] = paintMs / n;
    state.counters["shown_ms"] = (parseMs + resetMs + paintMs) / n;
    // The iteration counts cancel: parse, reset and paint of 300 ms in all against 10 ms of memchr
    // over the same rounds give a ratio of 30.
    state.counters["ratio_to_memchr"] = (parseMs + resetMs + paintMs) / memchrMs;
    // ru_maxrss is the process's peak so far, so it also covers whatever the earlier benchmarks
    // held.
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_ShowPage)->UseManualTime()->Unit(benchmark::kMillisecond);

// A header click on the 100,000-row page: keys built once, then the proxy's sort, then a paint.
void BM_SortPageBySize(benchmark::State &state)
{
    ShownList shown;
    QHeaderView *header = shown.view->header();
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting is switched off and a fresh page is loaded while timing is paused, so the timed
        // click sorts a whole new page in each round.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        shown.model.setRows(protocol::parseCatalogPage(page(), kTag).rows);
        QApplication::processEvents();
        state.ResumeTiming();

        // Sorting by the Size column, then grab() paints the sorted page.
        header->setSortIndicator(TorrentTableModel::Size, Qt::AscendingOrder);
        benchmark::DoNotOptimize(shown.list.grab().cacheKey());
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_SortPageBySize)->Unit(benchmark::kMillisecond)->Iterations(5);

// Answers every request with the page, whole, with its length.
class PageServer : public QObject {
  public:
    // The whole answer is built once: a header whose Content-Length is the page size, then the
    // page bytes, written as one block on every request.
    explicit PageServer(const std::string &page)
        : answer_(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ") +
                  QByteArray::number(qsizetype(page.size())) + "\r\n\r\n" +
                  QByteArray(page.data(), qsizetype(page.size())))
    {
        // Port 0 lets the system choose a free port; host() reads the chosen port back.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The answer goes out only when the bytes read in this call hold the blank
                    // line that ends the request headers.
                    if (socket->readAll().contains("\r\n\r\n"))
                        socket->write(answer_);
                });
            }
        });
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.serverPort()); }

  private:
    QTcpServer server_;
    QByteArray answer_;
};

// The whole road of a Refresh: request over loopback, answer, parse, reset, first paint.
void BM_RefreshOverLoopback(benchmark::State &state)
{
    PageServer server(page());
    QNetworkAccessManager network;
    TransferManager transfers(&network);
    CatalogControls controls;
    // All four endpoints point at the one loopback server, so whichever address the controller
    // asks for gets the page.
    protocol::Endpoints endpoints{server.host(), server.host(), server.host(), server.host(), "1"};
    CatalogPageController pages(QStringLiteral("bench"), transfers, controls, endpoints);
    TorrentListView list("torrent", "Torrents", 4940);
    // The list shows the controller's own model, so a refresh resets what the view shows with no
    // copy in between.
    list.setRows(pages.model());
    QTreeView *view = list.findChild<QTreeView *>();
    list.resize(1024, 600);
    list.show();
    QApplication::processEvents();

    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        // The handler is connected before refresh() and disconnected after each round, so the next
        // round's pageFinished never reaches a loop or flags that are already gone.
        const auto c =
            QObject::connect(&pages, &CatalogPageController::pageFinished, &loop, [&](bool loaded) {
                ok = loaded;
                loop.quit();
            });
        pages.refresh();
        loop.exec();
        QObject::disconnect(c);
        benchmark::DoNotOptimize(list.grab().cacheKey());
        // ok is false when the controller reports that the page did not load.
        if (!ok || view->model()->rowCount() != kRecords) {
            state.SkipWithError("the page did not reach the view");
            break;
        }
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_RefreshOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is used unless the caller set one, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Printed before any page is built, as a base for the peak_rss_MiB counters.
    std::printf("peak RSS before the page: %.1f MiB\n", peakRssMiB());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
