// The settings store's two costs that grew without bound: reading a file of N values (half in
// keys of their own, half in one key), whose fit over N must be linear, not quadratic; and
// Tarnwell's three start-up writes when the lock is held by a process that hangs, against the
// same writes with the lock free.
#include "common/settings/settings_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

QString write(const QTemporaryDir &dir, int values)
{
    QByteArray bytes;
    for (int key = 0; key < values / 2; ++key)
        bytes += "[Software\\Many\\k" + QByteArray::number(key) + "]\nvalue=text\n";
    bytes += "[Software\\One]\n";
    for (int v = 0; v < values / 2; ++v)
        bytes += "value" + QByteArray::number(v) + "=text\n";
    bytes += "[Software\\Tarnwell\\ID]\nString=abc\n";
    const QString path = dir.filePath(u"settings.conf"_s);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

void readFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const tarnwell::settings::SettingsStore store(write(dir, int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            store.regReadString(QString::fromLatin1(tarnwell::settings::kIdKey), u"String"_s));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(readFile)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void startupWrites(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = write(dir, 20);
    QLockFile holder(path + u".lock"_s);
    if (state.range(0))
        holder.tryLock(0);
    for (auto _ : state) {
        tarnwell::settings::SettingsStore store(path); // each start is a process of its own
        const auto identity = tarnwell::settings::readStartupIdentity(store);
        tarnwell::settings::recordStartup(store, u"1.0"_s, u"/opt/tarnwell"_s, identity);
        benchmark::DoNotOptimize(identity.installId);
    }
}
BENCHMARK(startupWrites)->ArgName("lock held")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"tarnwell.settings.warning=false"_s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
