// A torrent of one 1 GiB file that sits in the page cache, made by the maker (in process, and as
// the Vururevirever program a script would run), next to sha1sum and transmission-create of the
// same file in the same run. sha1sum is the floor for one SHA-1 pass over the data; the last
// lines print the ratios against both.
#include "maker/torrent_maker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace {

using namespace tarnwell::maker;

constexpr qint64 kFileBytes = qint64(1) << 30;

struct Setup {
    QTemporaryDir folder;
    QString file;
    QString output;

    Setup()
    {
        file = folder.filePath(QStringLiteral("content.bin"));
        output = folder.filePath(QStringLiteral("out.torrent"));
        // Real data, not a sparse file: every run reads the same cached pages.
        QByteArray block(1 << 20, Qt::Uninitialized);
        std::mt19937_64 gen(42);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        for (qint64 written = 0; written < kFileBytes; written += block.size()) {
            for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
                const std::uint64_t v = gen();
                std::memcpy(block.data() + i, &v, 8);
            }
            f.write(block);
        }
        f.close();
        // Read once, so that every contender starts from the page cache.
        run("cat " + quoted(file) + " > /dev/null");
    }

    static std::string quoted(const QString &path) { return "'" + path.toStdString() + "'"; }
    static void run(const std::string &command)
    {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
};

Setup *g_setup = nullptr;

void BM_MakerInProcess(benchmark::State &state)
{
    MakerOptions o;
    o.sourcePath = g_setup->file;
    o.outputPath = g_setup->output;
    o.trackerTiers = {{QStringLiteral("http://tracker.example/announce")}};
    for (auto _ : state) {
        const MakeResult r = makeTorrent(o, {}, nullptr);
        if (!r.ok())
            state.SkipWithError(r.message.toStdString().c_str());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_MakerInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MakerProgram(benchmark::State &state)
{
    const std::string command =
        std::string("'") + TARNWELL_MAKER_BINARY + "' --output " + Setup::quoted(g_setup->output) +
        " --tracker http://tracker.example/announce " + Setup::quoted(g_setup->file) + " > /dev/null";
    for (auto _ : state)
        Setup::run(command);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_MakerProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Sha1sum(benchmark::State &state)
{
    const std::string command = "sha1sum " + Setup::quoted(g_setup->file) + " > /dev/null";
    for (auto _ : state)
        Setup::run(command);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TransmissionCreate(benchmark::State &state)
{
    const std::string other = Setup::quoted(g_setup->folder.filePath(QStringLiteral("other.torrent")));
    const std::string command = "transmission-create -o " + other + " -t http://tracker.example/announce " +
                                Setup::quoted(g_setup->file) + " > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        Setup::run("rm -f " + other);
        state.ResumeTiming();
        Setup::run(command);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_TransmissionCreate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps each benchmark's mean wall time for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                msPerRun[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> msPerRun;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup setup;
    g_setup = &setup;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto &ms = reporter.msPerRun;
    const auto sha1sum = ms.find("BM_Sha1sum");
    const auto transmission = ms.find("BM_TransmissionCreate");
    for (const char *ours : {"BM_MakerInProcess", "BM_MakerProgram"}) {
        const auto it = ms.find(ours);
        if (it == ms.end())
            continue;
        if (sha1sum != ms.end())
            std::printf("%s / sha1sum: %.2f (%.0f ms against %.0f ms; goal 1.1 or less)\n", ours,
                        it->second / sha1sum->second, it->second, sha1sum->second);
        if (transmission != ms.end())
            std::printf("%s / transmission-create: %.2f (%.0f ms against %.0f ms; goal below 1)\n", ours,
                        it->second / transmission->second, it->second, transmission->second);
    }
    g_setup = nullptr;
    return 0;
}
