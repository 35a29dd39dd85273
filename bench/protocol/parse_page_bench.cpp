// Parsing a catalogue page of 100,000 record lines (about 15 MB) into rows, measured against one
// memchr pass over the same buffer, in the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../common/synthetic_page.h"
#include "protocol/catalog_page.h"

namespace {

using namespace tarnwell::protocol;

constexpr int kRecords = tarnwell::bench::kPageRecords;
constexpr std::string_view kTag = tarnwell::bench::kPageTag;
using tarnwell::bench::CountLinesWithMemchr;
using tarnwell::bench::PeakRssMiB;

const std::string &Page()
{
    return tarnwell::bench::SyntheticPage();
}

// Heap held by the rows: the vector plus string buffers too long for the small-string store.
std::size_t RowBytes(const CatalogPage &page)
{
    std::size_t bytes = page.Rows.capacity() * sizeof(CatalogRow);
    const auto heap = [](const std::string &s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    for (const auto &row : page.Rows)
        bytes +=
            heap(row.Record.ServerFileName) + heap(row.Record.Description) + heap(row.Hits) + heap(row.Views);
    return bytes;
}

// Times the memchr pass and the parse in each iteration, so their ratio comes from one run.
void BM_ParseCatalogPageVsMemchr(benchmark::State &state)
{
    const std::string &page = Page();
    using Clock = std::chrono::steady_clock;
    double memchrSeconds = 0, parseSeconds = 0;
    std::size_t rows = 0, rowBytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::size_t lines = CountLinesWithMemchr(page);
        benchmark::DoNotOptimize(lines);
        const auto t1 = Clock::now();
        const CatalogPage parsed = ParseCatalogPage(page, kTag);
        benchmark::DoNotOptimize(parsed.Rows.data());
        const auto t2 = Clock::now();
        const double parse = std::chrono::duration<double>(t2 - t1).count();
        memchrSeconds += std::chrono::duration<double>(t1 - t0).count();
        parseSeconds += parse;
        state.SetIterationTime(parse);
        if (!parsed.ok() || parsed.Rows.size() != static_cast<std::size_t>(kRecords)) {
            state.SkipWithError("the synthetic page did not parse");
            break;
        }
        rows = parsed.Rows.size();
        rowBytes = RowBytes(parsed);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["page_MB"] = static_cast<double>(page.size()) / 1e6;
    state.counters["memchr_ms"] = memchrSeconds / n * 1e3;
    state.counters["parse_ms"] = parseSeconds / n * 1e3;
    state.counters["ns_per_record"] = parseSeconds / n / static_cast<double>(rows) * 1e9;
    state.counters["ratio"] = parseSeconds / memchrSeconds;
    state.counters["rows_MiB"] = static_cast<double>(rowBytes) / (1 << 20);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ParseCatalogPageVsMemchr)->UseManualTime()->Unit(benchmark::kMillisecond);

// Raw bandwidth: one memchr call over the whole buffer for a byte it does not hold.
void BM_MemchrWholeBuffer(benchmark::State &state)
{
    const std::string &page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(page.data(), '\x02', page.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_MemchrWholeBuffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
