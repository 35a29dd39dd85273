// The filter over a 100,000-row page: a keystroke that changes the words (the proxy's new
// mapping and the tree's layout after it, then a paint, beside a paint of an unchanged frame),
// and the first filter after a page arrives (which folds every name once), each next to one
// pass over the same rows doing only the decode and case fold of their names. One row in five
// carries an accent, so the slower fold is in.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>

#include <chrono>
#include <string>

#include "../common/synthetic_page.h"
#include "core/torrent_table_model.h"
#include "protocol/catalog_page.h"
#include "ui/torrent_filter.h"
#include "ui/torrent_list_view.h"

namespace {

using namespace tarnwell;
using namespace tarnwell::ui;
using namespace tarnwell::core;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<protocol::CatalogRow> pageRows()
{
    std::vector<protocol::CatalogRow> rows =
        protocol::parseCatalogPage(tarnwell::bench::syntheticPage(), tarnwell::bench::kPageTag).rows;
    for (std::size_t i = 0; i < rows.size(); i += 5) {
        rows[i].record.serverFileName.insert(0, "Caf\xe9.");
        rows[i].displayNameLength += 5;
    }
    return rows;
}

// The baseline: each row's name decoded and case folded, nothing else.
double caseFoldPassMs(const TorrentTableModel &model)
{
    const auto t0 = Clock::now();
    qsizetype total = 0;
    for (const protocol::CatalogRow &row : model.rows())
        total += TorrentTableModel::toText(row.displayName()).toCaseFolded().size();
    benchmark::DoNotOptimize(total);
    return ms(t0, Clock::now());
}

struct ShownList {
    ShownList() : list("torrent", "Torrents", 4940)
    {
        list.setRows(&model);
        view = list.findChild<QTreeView *>();
        list.resize(1024, 600);
        list.show();
        model.setRows(pageRows());
        QApplication::processEvents();
    }
    TorrentTableModel model;
    TorrentListView list;
    QTreeView *view;
};

// Words as typed one key at a time, each leaving a different set of rows.
const QString kTyped[] = {QStringLiteral("r"),
                          QStringLiteral("re"),
                          QStringLiteral("rel"),
                          QStringLiteral("release.1"),
                          QStringLiteral("release.12"),
                          QStringLiteral("release.12 caf"),
                          QStringLiteral("release.12 CAFÉ")};

void BM_FilterKeystroke(benchmark::State &state)
{
    ShownList shown;
    shown.list.setFilter(TorrentFilter::fromInput(QStringLiteral("x"), 0, 0, SizeUnit::MB));
    double filterMs = 0, paintMs = 0, foldMs = 0, samePaintMs = 0;
    std::size_t key = 0;
    for (auto _ : state) {
        const TorrentFilter filter =
            TorrentFilter::fromInput(kTyped[key++ % std::size(kTyped)], 0, 0, SizeUnit::MB);
        const auto t0 = Clock::now();
        shown.list.setFilter(filter);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(shown.list.grab().cacheKey());
        const auto t2 = Clock::now();
        filterMs += ms(t0, t1);
        paintMs += ms(t1, t2);
        // The same frame painted again with nothing changed: what any frame of this list costs.
        benchmark::DoNotOptimize(shown.list.grab().cacheKey());
        samePaintMs += ms(t2, Clock::now());
        foldMs += caseFoldPassMs(shown.model);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(shown.model.rowCount());
    state.counters["filter_ms"] = filterMs / n;
    state.counters["paint_ms"] = paintMs / n;
    state.counters["same_frame_paint_ms"] = samePaintMs / n;
    state.counters["case_fold_pass_ms"] = foldMs / n;
    state.counters["ratio_to_fold_pass"] = (filterMs + paintMs) / foldMs;
}
BENCHMARK(BM_FilterKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(70);

// The first filter on a page just arrived: every name folded, then the keystroke's work.
void BM_FirstFilterOnNewPage(benchmark::State &state)
{
    ShownList shown;
    const std::vector<protocol::CatalogRow> rows = pageRows();
    double firstMs = 0, foldMs = 0;
    bool odd = false;
    for (auto _ : state) {
        state.PauseTiming();
        shown.list.setFilter(TorrentFilter());
        shown.model.setRows(rows);
        QApplication::processEvents();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        shown.list.setFilter(TorrentFilter::fromInput(
            odd ? QStringLiteral("caf") : QStringLiteral("release.9"), 0, 0, SizeUnit::MB));
        benchmark::DoNotOptimize(shown.list.grab().cacheKey());
        const auto t1 = Clock::now();
        odd = !odd;
        firstMs += ms(t0, t1);
        foldMs += caseFoldPassMs(shown.model);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_filter_ms"] = firstMs / n;
    state.counters["case_fold_pass_ms"] = foldMs / n;
    state.counters["ratio_to_fold_pass"] = firstMs / foldMs;
}
BENCHMARK(BM_FirstFilterOnNewPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
