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
using tarnwell::bench::countLinesWithMemchr;
using tarnwell::bench::peakRssMiB;

const std::string &page()
{
    return tarnwell::bench::syntheticPage();
}

// Heap held by the rows: the vector plus string buffers too long for the small-string store.
std::size_t rowBytesOf(const CatalogPage &page)
{
    std::size_t bytes = page.rows.capacity() * sizeof(CatalogRow);
    const auto heap = [](const std::string &s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    for (const auto &row : page.rows)
        bytes +=
            heap(row.record.serverFileName) + heap(row.record.description) + heap(row.hits) + heap(row.views);
    return bytes;
}

// Times the memchr pass and the parse in each iteration, so their ratio comes from one run.
void BM_ParseCatalogPageVsMemchr(benchmark::State &state)
{
    const std::string &text = page();
    using Clock = std::chrono::steady_clock;
    double memchrSeconds = 0, parseSeconds = 0;
    std::size_t rows = 0, rowBytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::size_t lines = countLinesWithMemchr(text);
        benchmark::DoNotOptimize(lines);
        const auto t1 = Clock::now();
        const CatalogPage parsed = parseCatalogPage(text, kTag);
        benchmark::DoNotOptimize(parsed.rows.data());
        const auto t2 = Clock::now();
        const double parse = std::chrono::duration<double>(t2 - t1).count();
        memchrSeconds += std::chrono::duration<double>(t1 - t0).count();
        parseSeconds += parse;
        state.SetIterationTime(parse);
        if (!parsed.ok() || parsed.rows.size() != static_cast<std::size_t>(kRecords)) {
            state.SkipWithError("the synthetic page did not parse");
            break;
        }
        rows = parsed.rows.size();
        rowBytes = rowBytesOf(parsed);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["page_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["memchr_ms"] = memchrSeconds / n * 1e3;
    state.counters["parse_ms"] = parseSeconds / n * 1e3;
    state.counters["ns_per_record"] = parseSeconds / n / static_cast<double>(rows) * 1e9;
    state.counters["ratio"] = parseSeconds / memchrSeconds;
    state.counters["rows_MiB"] = static_cast<double>(rowBytes) / (1 << 20);
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCatalogPageVsMemchr)->UseManualTime()->Unit(benchmark::kMillisecond);

// Raw bandwidth: one memchr call over the whole buffer for a byte it does not hold.
void BM_MemchrWholeBuffer(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(text.data(), '\x02', text.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemchrWholeBuffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
