// Applying a 100-file, 200 MB patch into an installation, against copying the same files with
// cp followed by sync. Both replace existing files and both end with the data on disk.
#include "patch/patch_apply.h"
#include "patch/patch_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tarnwell::patch;

namespace {

constexpr int kFiles = 100;
constexpr std::size_t kFileBytes = std::size_t{2} << 20; // 100 x 2 MiB = 200 MiB

struct Workspace {
    fs::path root;
    fs::path sources; // the new files, for cp
    fs::path patch;   // the same files as one patch
    fs::path inst;    // installation the patch is applied to
    fs::path copyTo;  // installation cp copies to

    Workspace()
    {
        root = fs::temp_directory_path() / ("tarnwell-bench-" + std::to_string(std::random_device{}()));
        sources = root / "new";
        inst = root / "inst";
        copyTo = root / "copy";
        patch = root / "Tarnwell.upd";
        for (const fs::path &p : {sources, inst, copyTo})
            fs::create_directories(p);

        std::mt19937_64 random(42);
        std::string header;
        header += char(3);
        header += "9.9";
        header += char(kFiles);
        std::string content(kFileBytes, '\0');
        std::ofstream whole(patch, std::ios::binary);
        std::vector<std::string> names;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "file" + std::to_string(i) + ".bin";
            const std::string size = std::to_string(kFileBytes);
            header += char(8) + std::string("Tarnwell") + char(name.size()) + name + char(size.size()) + size;
            names.push_back(name);
        }
        whole.write(header.data(), static_cast<std::streamsize>(header.size()));
        for (const std::string &name : names) {
            for (std::size_t j = 0; j < content.size(); j += 8) {
                const auto r = random();
                std::memcpy(content.data() + j, &r, 8);
            }
            whole.write(content.data(), static_cast<std::streamsize>(content.size()));
            std::ofstream(sources / name, std::ios::binary)
                .write(content.data(), static_cast<std::streamsize>(content.size()));
            // Both installations start with an old, shorter version of every file.
            std::ofstream(inst / name, std::ios::binary) << "old " << name;
            std::ofstream(copyTo / name, std::ios::binary) << "old " << name;
        }
    }
    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace &space()
{
    static Workspace space;
    return space;
}

void sync()
{
    if (std::system("sync") != 0)
        std::abort();
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each iteration applies the patch and then copies the files, so both meet the same load
// on a shared machine. The reported time is the apply's; the counters hold both.
void BM_ApplyVersusCpSync(benchmark::State &state)
{
    Workspace &w = space();
    const std::string copy = "cp " + (w.sources / "*").string() + " " + w.copyTo.string() + "/ && sync";
    double applyTotal = 0, copyTotal = 0;
    for (auto _ : state) {
        sync(); // nothing left over from the previous step is flushed inside a timed step
        auto start = std::chrono::steady_clock::now();
        auto file = PatchFile::open(w.patch);
        auto header = file->readHeader();
        const Status status = applyPatch(*file, *header, w.inst);
        const double apply = seconds(start);
        if (!status.ok()) {
            state.SkipWithError(status.error().message.c_str());
            break;
        }

        sync();
        start = std::chrono::steady_clock::now();
        if (std::system(copy.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        const double cp = seconds(start);

        state.SetIterationTime(apply);
        applyTotal += apply;
        copyTotal += cp;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles *
                            static_cast<int64_t>(kFileBytes));
    state.counters["apply_s"] = benchmark::Counter(applyTotal, benchmark::Counter::kAvgIterations);
    state.counters["cp_sync_s"] = benchmark::Counter(copyTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = copyTotal > 0 ? applyTotal / copyTotal : 0;
    std::printf("apply %.3f s, cp+sync %.3f s per run, ratio %.2f (goal: at most 1.30)\n",
                applyTotal / static_cast<double>(state.iterations()),
                copyTotal / static_cast<double>(state.iterations()),
                copyTotal > 0 ? applyTotal / copyTotal : 0);
}

BENCHMARK(BM_ApplyVersusCpSync)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
