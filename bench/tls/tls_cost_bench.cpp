// What TLS costs the user: Connect (a new connection each time, so a full handshake, then the
// log-in and the first page) and a page on a connected client (the kept-open connection), each
// against two demo servers from the same binary and the same seed, one plain, one with a
// certificate made here. Rounds alternate between the two; medians and https/http ratios.
// usage: tls_cost_bench [ROUNDS] (default 20)

#include "core/catalog_client.h"
#include "demo_server_process.h"
#include "test_certificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tarnwell;
using namespace tarnwell::core;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Timings {
    std::vector<double> connectMs;
    std::vector<double> pageMs;
};

// One Connect and pages on a fresh client; false when something failed.
bool round(const std::string &host, const QString &caFile, int pages, Timings &out)
{
    QTemporaryDir programDir;
    QDir().mkpath(programDir.filePath(QStringLiteral("repository")));
    QNetworkAccessManager network;
    TransferSettings settings;
    settings.transport.extraCaFile = caFile;
    CatalogClient client(
        network, ClientIdentity{QStringLiteral("bench1"), QStringLiteral("1.0")},
        Installation(programDir.path()),
        CatalogClient::Options{protocol::Endpoints{host, host, host, host, "104729130583"}, settings, {}});
    QSignalSpy connected(&client.connection(), &ConnectionController::connectFinished);
    QElapsedTimer clock;
    clock.start();
    client.connection().connectToCatalog();
    if (!connected.wait(15000) || !connected.first().first().toBool())
        return false;
    out.connectMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    for (int i = 0; i < pages; ++i) {
        QSignalSpy page(&client.pages(), &CatalogPageController::pageFinished);
        clock.restart();
        client.pages().refresh();
        if (!page.wait(15000) || !page.first().first().toBool())
            return false;
        out.pageMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    constexpr int kPagesPerRound = 5;

    QTemporaryDir certificates;
    if (const QString error = testing::makeCertificates(certificates.path()); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    testing::DemoServerProcess plain;
    testing::DemoServerProcess tls(
        {"--tls-cert", certificates.filePath(QStringLiteral("good.pem")).toStdString(), "--tls-key",
         certificates.filePath(QStringLiteral("leaf.key")).toStdString()});
    const std::string plainHost = "127.0.0.1:" + std::to_string(plain.port());
    const std::string tlsHost = "https://127.0.0.1:" + std::to_string(tls.port());
    const QString caFile = certificates.filePath(QStringLiteral("ca.pem"));

    Timings http;
    Timings https;
    for (int r = 0; r < rounds; ++r) {
        // Taken in turn, and each first in every other round.
        const bool httpFirst = r % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isHttp = (k == 0) == httpFirst;
            if (!round(isHttp ? plainHost : tlsHost, isHttp ? QString() : caFile, kPagesPerRound,
                       isHttp ? http : https)) {
                std::fprintf(stderr, "round %d over %s failed\n", r, isHttp ? "http" : "https");
                return 1;
            }
        }
    }
    const double connectHttp = median(http.connectMs);
    const double connectHttps = median(https.connectMs);
    const double pageHttp = median(http.pageMs);
    const double pageHttps = median(https.pageMs);
    std::printf("rounds %d, %d pages each; medians in ms\n", rounds, kPagesPerRound);
    std::printf("Connect   http %8.2f   https %8.2f   https/http %.2f\n", connectHttp, connectHttps,
                connectHttps / connectHttp);
    std::printf("page      http %8.2f   https %8.2f   https/http %.2f\n", pageHttp, pageHttps,
                pageHttps / pageHttp);
    return 0;
}
