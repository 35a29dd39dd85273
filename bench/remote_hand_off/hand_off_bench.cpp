// The time from a double-click in the catalogue to the status that says the torrent was sent:
// to a real transmission-daemon on a loopback port (its RPC, the session-id handshake on the
// first) beside the desktop's hand-off (the moment the desktop is asked to open the stored
// file), the same rows of the same demo server in the same run. Prints the medians and their
// ratio; run it under `unshare -n` to keep the daemon on loopback alone.
#include "app_fixture.h"
#include "memory_secret_store.h"
#include "remote_daemons.h"

#include "core/torrent_table_model.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace app_test;

namespace {

constexpr int kRounds = 30;
constexpr int kRows = 3; // cycled, so each status differs from the one before

// Median milliseconds of kRounds double-clicks until the status reads what sentTo says;
// between runs, outside the clock, whatever the round left behind is cleared.
double measure(CatalogApp &w, const QString &sentTo, const std::function<void()> &between)
{
    const auto rows = w.client->pages().catalogRows();
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const int r = i % kRows;
        const QString expected = tarnwell::core::TorrentTableModel::toText(rows[r].displayName()) +
                                 u".torrent sent to "_s + sentTo;
        QElapsedTimer clock;
        clock.start();
        CatalogApp::doubleClickRow(w.ui().torrentList, r);
        while (w.ui().activityLabel->text() != expected && clock.elapsed() < kWaitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (w.ui().activityLabel->text() != expected) {
            std::fprintf(stderr, "no \"%s\": \"%s\"\n", qPrintable(expected),
                         qPrintable(w.ui().activityLabel->text()));
            return -1;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        between();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tarnwell::testing::DemoServerProcess server;
    remote_test::RemoteDaemon daemon(remote_test::RemoteDaemon::Kind::Transmission);
    if (!daemon.isServing()) {
        std::fprintf(stderr, "transmission-daemon did not start:\n%s\n", qPrintable(daemon.log()));
        return 1;
    }
    remote_test::MemorySecretStore store;

    CatalogApp desktop(
        server.port(), {}, true,
        tarnwell::ui::DesktopHooks{[] { return u"Recorder"_s; }, [](const QUrl &) { return true; }});
    CatalogApp remote(server.port(), {}, true, quietDesktop(), [&](tarnwell::ui::ShellOptions &options) {
        tarnwell::settings::SettingsStore file(options.settingsFile);
        file.regWriteString(u"Software\\Tarnwell\\HandOff"_s, u"Kind"_s, u"transmission"_s);
        file.regWriteString(u"Software\\Tarnwell\\HandOff"_s, u"Address"_s, daemon.address());
        options.secretStore = &store;
    });
    if (!desktop.ok() || !remote.ok() || !desktop.connectToServer() || !remote.connectToServer()) {
        std::fprintf(stderr, "the program or the demo server did not start\n");
        return 1;
    }
    const double toDesktop = measure(desktop, u"Recorder"_s, [] {});
    // Each torrent is removed again, so that every round adds it anew.
    const double toTransmission = measure(remote, u"Transmission at 127.0.0.1"_s, [&daemon] {
        QProcess::execute(u"transmission-remote"_s,
                          {u"127.0.0.1:%1"_s.arg(daemon.port()), u"-t"_s, u"all"_s, u"-r"_s});
    });
    if (toDesktop <= 0 || toTransmission <= 0)
        return 1;
    std::printf("double-click to \"sent\", median of %d: desktop %.2f ms, Transmission %.2f ms\n", kRounds,
                toDesktop, toTransmission);
    std::printf("ratio Transmission / desktop: %.2f\n", toTransmission / toDesktop);
    return 0;
}
