// Shared by the core suites: the client core of one Tarnwell on a demo server's port, in a
// temporary installation, with spies on what it announces. No widget anywhere.
#pragma once

#include "common/clock.h"
#include "core/catalog_client.h"
#include "demo_server_process.h"
#include "protocol/record.h"
#include "request_log.h"

#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace core_test {

using namespace Qt::StringLiterals;
using namespace tarnwell::core;
using tarnwell::testing::requestsTo;

inline const QString kInstallId = u"abc123"_s;

// A record line as the server sends it: every field ended by code 1, the line by CR.
inline std::string recordLine(const std::vector<std::string> &fields)
{
    std::string line;
    for (const auto &f : fields)
        line += f + '\x01';
    return line + '\r';
}

// Every file below folder, relative to it, sorted: what a request left on disk.
inline QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

inline QString text(std::string_view wire)
{
    return TorrentTableModel::toText(wire);
}

// A loopback port with nobody listening: bound once, then released.
inline int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline tarnwell::protocol::Endpoints endpointsFor(const std::string &hostPort)
{
    return tarnwell::protocol::Endpoints{hostPort, hostPort, hostPort, hostPort, "104729130583"};
}

// The catalogue client with spies on its announcements.
struct Client {
    // clock: null for the system clock.
    Client(const std::string &hostPort, TransferSettings settings = {}, bool withRepository = true,
           tarnwell::Clock *clock = nullptr)
    {
        if (withRepository)
            QDir().mkpath(repository());
        client = std::make_unique<CatalogClient>(
            network, ClientIdentity{kInstallId, u"1.0"_s}, tarnwell::Installation(programDir.path()),
            CatalogClient::Options{endpointsFor(hostPort), settings, {}, clock});
        messages = std::make_unique<QSignalSpy>(client.get(), &CatalogClient::message);
        banner = std::make_unique<QSignalSpy>(&client->connection(), &ConnectionController::bannerShown);
        connected = std::make_unique<QSignalSpy>(&client->connection(), &ConnectionController::connected);
        finished =
            std::make_unique<QSignalSpy>(&client->connection(), &ConnectionController::connectFinished);
        pages = std::make_unique<QSignalSpy>(&client->pages(), &CatalogPageController::pageFinished);
    }

    const CatalogControlsState &state() const { return client->controls().state(); }
    ConnectionController &connection() const { return client->connection(); }
    bool isConnected() const { return client->connection().isConnected(); }
    QString repository() const { return programDir.path() + u"/repository"_s; }

    // The names the catalogue list shows, in the answer's order.
    QStringList names() const
    {
        QStringList out;
        const TorrentTableModel *m = client->pages().model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }

    // Connect, and its end (true when it ended at all).
    bool connectAndWait()
    {
        client->connection().connectToCatalog();
        return finished->wait(10000) || !finished->isEmpty();
    }
    bool waitPage() { return pages->wait(10000); }

    QTemporaryDir programDir;
    QNetworkAccessManager network;
    std::unique_ptr<CatalogClient> client;
    std::unique_ptr<QSignalSpy> messages, banner, connected, finished, pages;
};

} // namespace core_test
