// A torrent of one 1 GiB file that sits in the page cache, made by the maker (in process, and as
// the Vururevirever program a script would run), next to sha1sum and transmission-create of the
// same file in the same run. sha1sum is one SHA-1 pass over the data on one core;
// transmission-create makes the same kind of torrent on one core. Each contender runs several
// rounds, the rounds of all of them shuffled together so that a load that comes and goes on the
// machine falls on all alike; the last lines give the medians and their ratios.
#include "maker/torrent_maker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tarnwell::maker;

constexpr qint64 kFileBytes = qint64(1) << 30;
constexpr int kRounds = 5;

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

Setup *currentSetup = nullptr;

void makerInProcess(benchmark::State &state)
{
    MakerOptions o;
    o.sourcePath = currentSetup->file;
    o.outputPath = currentSetup->output;
    o.trackerTiers = {{QStringLiteral("http://tracker.example/announce")}};
    o.replaceExisting = true;
    for (auto _ : state) {
        const MakeResult r = makeTorrent(o, {}, nullptr);
        if (!r.ok())
            state.SkipWithError(r.message.toStdString().c_str());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void makerProgram(benchmark::State &state)
{
    const std::string command = std::string("'") + TARNWELL_MAKER_BINARY + "' --force --output " +
                                Setup::quoted(currentSetup->output) +
                                " --tracker http://tracker.example/announce " +
                                Setup::quoted(currentSetup->file) + " > /dev/null";
    for (auto _ : state)
        Setup::run(command);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void sha1sum(benchmark::State &state)
{
    const std::string command = "sha1sum " + Setup::quoted(currentSetup->file) + " > /dev/null";
    for (auto _ : state)
        Setup::run(command);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void transmissionCreate(benchmark::State &state)
{
    const std::string other = Setup::quoted(currentSetup->folder.filePath(QStringLiteral("other.torrent")));
    const std::string command = "transmission-create -o " + other + " -t http://tracker.example/announce " +
                                Setup::quoted(currentSetup->file) + " > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        Setup::run("rm -f " + other);
        state.ResumeTiming();
        Setup::run(command);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// Keeps each contender's median wall time for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                msPerRun[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> msPerRun;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (auto *contender : {benchmark::RegisterBenchmark("makerInProcess", makerInProcess),
                            benchmark::RegisterBenchmark("makerProgram", makerProgram),
                            benchmark::RegisterBenchmark("sha1sum", sha1sum),
                            benchmark::RegisterBenchmark("transmissionCreate", transmissionCreate)})
        contender->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(kRounds)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    // Rounds shuffled together unless the command line says otherwise.
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    Setup setup;
    currentSetup = &setup;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto &ms = reporter.msPerRun;
    const auto sha1 = ms.find("sha1sum");
    const auto transmission = ms.find("transmissionCreate");
    for (const char *ours : {"makerInProcess", "makerProgram"}) {
        const auto it = ms.find(ours);
        if (it == ms.end())
            continue;
        if (sha1 != ms.end())
            std::printf("%s / sha1sum: %.2f (%.0f ms against %.0f ms; goal 0.3 or less)\n", ours,
                        it->second / sha1->second, it->second, sha1->second);
        if (transmission != ms.end())
            std::printf("%s / transmission-create: %.2f (%.0f ms against %.0f ms; goal 0.6 or less)\n", ours,
                        it->second / transmission->second, it->second, transmission->second);
    }
    currentSetup = nullptr;
    return 0;
}
