// Measurements of the transfer manager against peers that misbehave on loopback; run_bench.sh
// beside this file runs them. Not a test: it prints figures.
//
//   transfer_probe peer                 an endless answer (no length) as fast as the client takes
//                                       it; prints its port, serves until killed
//   transfer_probe patch PORT           the patch download of the update window against PORT with
//                                       the program's settings; prints its outcome and peak memory
//   transfer_probe trickle [LIMIT_S]    every purpose against a peer that sends one byte each
//                                       0.7 s, with the program's settings; prints the time each
//                                       took to fail, or that it still ran after LIMIT_S (120)
#include "core/patch_download.h"
#include "core/transfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tarnwell;
using namespace tarnwell::core;

namespace {

// A field of /proc/self/status in kB, or -1.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon stops a field from matching a longer name that shares its start. The number is the
    // first space-separated word after it: "VmHWM:\t  20480 kB" trims to "20480 kB" and yields
    // 20480. A field that is absent, or a file that can't be opened, gives -1.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Plain sockets and a thread per client: the peer must outrun the client, or nothing piles up.
int runPeer()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero from the value-initialisation, so bind takes any free loopback port, and
    // getsockname then reads back the port it got.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("peer");
        return 1;
    }
    // Flushed at once, so that a script reading the pipe learns the port before the accept loop
    // blocks.
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        // Each client gets a detached thread of its own, so a slow reader never holds up the
        // others. A client that closes or errors before the blank line ending its request head
        // just has its socket closed.
        std::thread([client] {
            std::string request;
            char in[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, in, sizeof in, 0);
                if (n <= 0) {
                    ::close(client);
                    return;
                }
                request.append(in, static_cast<size_t>(n));
            }
            // The head has neither a length nor chunking and says Connection: close, so the body
            // ends only when the connection closes. The loop sends 1 MiB blocks until a send
            // fails, which happens once the client has gone. MSG_NOSIGNAL turns that closed
            // connection into an error return instead of a SIGPIPE that would end the peer.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Connection: close\r\n\r\n";
            const std::vector<char> chunk(1024 * 1024, 'x');
            if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0)
                while (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
                }
            ::close(client);
        }).detach();
    }
}

int runPatch(QCoreApplication &app, int port)
{
    QTemporaryDir tools;
    QNetworkAccessManager network;
    TransferManager transfers(&network);
    PatchDownload::Options options;
    options.toolsFolder = tools.path();
    options.patchFile = tools.filePath(QStringLiteral("Tarnwell.upd"));
    options.signatureFile = tools.filePath(QStringLiteral("Tarnwell.upd.sig"));
    options.endpoints.catalogHost = "127.0.0.1:" + std::to_string(port);
    options.publicKeyHex = std::string(64, '0');
    PatchDownload download(transfers, options);

    // RSS is taken before the download starts. VmHWM, read after the event loop returns, is the
    // process's peak resident memory, so the gap between the two shows what the endless answer
    // piled up.
    const long before = statusKb("VmRSS");
    QElapsedTimer clock;
    QString outcome;
    // Each outcome quits the loop. A failure is named by its enumerator through QMetaEnum, which
    // requires PatchDownload::Failure to be registered with the meta-object system.
    QObject::connect(&download, &PatchDownload::failed, &app, [&](PatchDownload::Failure failure) {
        outcome = QStringLiteral("failed (%1)")
                      .arg(QString::fromLatin1(
                          QMetaEnum::fromType<PatchDownload::Failure>().valueToKey(int(failure))));
        app.quit();
    });
    QObject::connect(&download, &PatchDownload::succeeded, &app, [&] {
        outcome = QStringLiteral("stored");
        app.quit();
    });
    clock.start();
    download.start(QStringLiteral("Tarnwell.upd"));
    // Returns only once failed or succeeded has fired; this mode sets no time limit of its own.
    app.exec();
    std::printf(
        "patch download: %s after %.1f s; RSS before %ld kB, peak (VmHWM) %ld kB, at the end %ld kB\n",
        qPrintable(outcome), double(clock.elapsed()) / 1000.0, before, statusKb("VmHWM"), statusKb("VmRSS"));
    return 0;
}

// One byte per tick to every client, after the head; never ends by itself.
class TricklePeer : public QObject {
  public:
    explicit TricklePeer(int tickMs)
    {
        // Port 0 lets the system choose a free port, and url() reads that port back from the
        // server.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The "answering" property marks a socket once a request head has been seen;
                    // every later read is ignored, so the response head is written once per
                    // connection.
                    if (socket->property("answering").toBool() || !socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->setProperty("answering", true);
                    // This head has no length and no Connection: close, so the client sees a body
                    // that never ends. After this, only the timer adds to it.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
                });
            }
        });
        connect(&tick_, &QTimer::timeout, this, [this] {
            // Sockets were parented to the peer on arrival, so findChildren reaches every
            // connection. Only the answered ones get a byte, so no byte ever precedes the head.
            for (QTcpSocket *socket : findChildren<QTcpSocket *>())
                if (socket->property("answering").toBool())
                    socket->write("d", 1);
        });
        tick_.start(tickMs);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server_.serverPort())); }

  private:
    QTcpServer server_;
    QTimer tick_;
};

int runTrickle(QCoreApplication &app, int limitS)
{
    // endedMs stays -1 until the transfer reports finished; that is how the report tells a
    // finished row from one still running.
    struct Row {
        const char *name;
        Purpose purpose;
        std::unique_ptr<TricklePeer> peer;
        QElapsedTimer clock;
        qint64 endedMs = -1;
        TransferError error = TransferError::None;
    };
    std::vector<Row> rows;
    for (auto [name, purpose] : {std::pair{"log-in", Purpose::Login},
                                 {"catalogue page", Purpose::Page},
                                 {"search", Purpose::Search},
                                 {"update check", Purpose::UpdateCheck},
                                 {"log-out", Purpose::Logout},
                                 {"torrent", Purpose::Torrent},
                                 {"patch", Purpose::Patch}})
        rows.push_back(Row{name, purpose, std::make_unique<TricklePeer>(700), {}, -1, TransferError::None});

    QNetworkAccessManager network;
    TransferManager transfers(&network);
    QTemporaryDir folder;
    QFile patchFile(folder.filePath(QStringLiteral("patch")));
    patchFile.open(QIODevice::WriteOnly);
    // Counts the transfers not yet finished; the last finished signal quits the event loop.
    int running = int(rows.size());
    for (Row &row : rows) {
        Transfer *t = nullptr;
        // Torrent and log-out are fetched as bytes under kMaxTorrentBytes, and the patch is
        // written into patchFile under the settings' patch cap. Every other purpose is fetched as
        // text.
        switch (row.purpose) {
        case Purpose::Torrent:
        case Purpose::Logout:
            t = transfers.fetchBytes(row.purpose, row.peer->url(), kMaxTorrentBytes);
            break;
        case Purpose::Patch:
            t = transfers.fetchToFile(row.purpose, row.peer->url(), &patchFile,
                                      transfers.settings().patchCapBytes);
            break;
        default:
            t = transfers.fetchText(row.purpose, row.peer->url());
        }
        row.clock.start();
        // The lambda keeps a reference to its row. That stays valid only because rows is not
        // resized once these connections exist.
        QObject::connect(t, &Transfer::finished, &app, [&row, &running, &app](const TransferResult &r) {
            row.endedMs = row.clock.elapsed();
            row.error = r.error;
            if (--running == 0)
                app.quit();
        });
    }
    // The limit quits the loop even while transfers are still running. Those rows keep endedMs at
    // -1 and print as still running: with the default of 120, a transfer that never times out
    // shows "still running after 120 s".
    QTimer::singleShot(limitS * 1000, &app, &QCoreApplication::quit);
    app.exec();
    for (const Row &row : rows) {
        if (row.endedMs < 0)
            std::printf("%-15s still running after %d s\n", row.name, limitS);
        else
            std::printf("%-15s failed after %.2f s (%s)\n", row.name, double(row.endedMs) / 1000.0,
                        row.error == TransferError::Timeout ? "time-out" : "other failure");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Peer mode returns before the QCoreApplication is built: it uses only plain sockets and
    // threads, and serves until it is killed.
    if (mode == "peer")
        return runPeer();
    QCoreApplication app(argc, argv);
    // atoi gives 0 for a PORT that is not a number, and the download then targets port 0.
    if (mode == "patch" && argc > 2)
        return runPatch(app, std::atoi(argv[2]));
    if (mode == "trickle")
        return runTrickle(app, argc > 2 ? std::atoi(argv[2]) : 120);
    std::fprintf(stderr, "usage: transfer_probe peer | patch PORT | trickle [LIMIT_S]\n");
    return 2;
}
