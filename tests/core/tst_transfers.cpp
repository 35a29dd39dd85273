// Transfers over a real loopback HTTP peer: answers as bytes, supersession by purpose, Stop's
// cancellation, failures (time-out, refused, HTTP status, cut short, over the cap).

#include "core/transfer.h"
#include "demo_server_process.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tarnwell;
using namespace tarnwell::core;
using namespace Qt::StringLiterals;
using tarnwell::testing::DemoServerProcess;

namespace {

// Exercises TransferManager against a real loopback HTTP peer: the demo server process for most
// cases, and a raw TCP server for an endless answer. record() wires each Transfer's signals into a
// shared Outcome. The lambdas hold that Outcome, so it outlives the Transfer and still reports
// after the Transfer is deleted. Tests start transfers, then poll the Outcome with QTRY_* until it
// is finished, cancelled or destroyed. init() resets the demo server before every test so one
// test's misbehaviour never reaches the next.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    bool destroyed = false; // gone: nothing of it can happen any more
    TransferResult result;
    // Each pair is (received, total) as the progress signal gave it, kept in arrival order.
    QList<QPair<qint64, qint64>> progress;
};

std::shared_ptr<Outcome> record(Transfer *t)
{
    auto out = std::make_shared<Outcome>();
    QObject::connect(t, &Transfer::finished, [out](const TransferResult &r) {
        QVERIFY(!out->finished && !out->cancelled);
        out->finished = true;
        out->result = r;
    });
    QObject::connect(t, &Transfer::cancelled, [out] {
        QVERIFY(!out->finished && !out->cancelled);
        out->cancelled = true;
    });
    QObject::connect(t, &Transfer::progress, [out](qint64 r, qint64 total) {
        out->progress.append({r, total});
    });
    // Tests wait on this to show that a cancelled transfer was deleted rather than left pending.
    QObject::connect(t, &QObject::destroyed, [out] { out->destroyed = true; });
    return out;
}

// Answers any request with a body of `total` bytes and no length, written as fast as the
// client takes it, and counts what it wrote before the client went away.
class StreamingServer : public QObject {
  public:
    explicit StreamingServer(qint64 total) : total_(total)
    {
        // Port 0 lets the system choose a free port; url() reads back the one chosen.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            socket_ = server_.nextPendingConnection();
            connect(socket_, &QTcpSocket::readyRead, this, [this] {
                request_ += socket_->readAll();
                // Headers end at the first blank line; started_ makes sure the status line is
                // written once, even if more request bytes arrive later.
                if (!started_ && request_.contains("\r\n\r\n")) {
                    started_ = true;
                    socket_->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
                    pump();
                }
            });
            // Each drain of the socket calls pump again, so writing keeps pace with what the
            // client reads.
            connect(socket_, &QTcpSocket::bytesWritten, this, &StreamingServer::pump);
            connect(socket_, &QTcpSocket::disconnected, this, [this] { closed = true; });
        });
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/stream"_s.arg(server_.serverPort())); }

    qint64 written = 0;
    bool closed = false;

  private:
    // Keeps at most four 64 KiB chunks (256 KiB) queued, so written runs at most about 256 KiB
    // ahead of what the client has taken.
    void pump()
    {
        static const QByteArray kChunk(64 * 1024, 'x');
        while (socket_->state() == QAbstractSocket::ConnectedState && written < total_ &&
               socket_->bytesToWrite() < 4 * kChunk.size()) {
            socket_->write(kChunk);
            written += kChunk.size();
        }
        // Hangs up only after all of total has been handed over and flushed.
        if (written >= total_ && socket_->bytesToWrite() == 0)
            socket_->disconnectFromHost();
    }

    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    QByteArray request_;
    bool started_ = false;
    qint64 total_;
};

// The probe closes when it goes out of scope, so the port returned has nothing listening on it and
// a connection there is refused.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TransfersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;
    QNetworkAccessManager network_;

    // Joins the demo server's base URL with a path such as "/tarnfold/list.php".
    QUrl at(const std::string &path) const { return QUrl(QString::fromStdString(server_->baseUrl() + path)); }

  private slots:
    void initTestCase()
    {
        // TransferResult travels as a signal argument, so its metatype must be known before any
        // transfer starts.
        qRegisterMetaType<TransferResult>();
        server_ = std::make_unique<DemoServerProcess>();
    }

    void init()
    {
        // Clears any misbehaviour and the request log left by the previous test.
        server_->reset();
        server_->clearRequests();
    }

    void answersArriveAsTheirExactBytes()
    {
        // All 256 byte values, in order, so any decoding or line-end change to the body would show
        // in the comparison.
        std::string every;
        for (int b = 0; b < 256; ++b)
            every.push_back(static_cast<char>(b));
        server_->misbehaveBody("/tarnfold/list.php", every);

        TransferManager transfers(&network_);
        auto login =
            record(transfers.fetchText(Purpose::Login, at("/tarnfold/log.php?id=abc&client=Tarnwell")));
        auto page =
            record(transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes));
        QTRY_VERIFY(login->finished && page->finished);
        QVERIFY(login->result.ok());
        QCOMPARE(login->result.httpStatus, 200);
        // The trailing "\r" is kept, which shows that fetchText hands the body over unaltered.
        QCOMPARE(login->result.body, QByteArray("ok\r"));
        QVERIFY(page->result.ok());
        QCOMPARE(page->result.body, QByteArray(every.data(), 256));
    }

    void aNewRequestSupersedesOnlyItsOwnPurpose()
    {
        // The 700 ms delay keeps the first Page request in flight when the second Page request
        // replaces it.
        server_->misbehave("/tarnfold/list.php", "delay", 700);
        TransferManager transfers(&network_);
        auto first =
            record(transfers.fetchText(Purpose::Page, at("/tarnfold/list.php?id=abc&client=Tarnwell")));
        auto other =
            record(transfers.fetchText(Purpose::Search, at("/tarnfold/list.php?id=abc&client=Tarnwell")));
        auto second =
            record(transfers.fetchText(Purpose::Page, at("/tarnfold/log.php?id=abc&client=Tarnwell")));

        // Supersession cancels at once, inside fetchText, so this needs no QTRY wait.
        QVERIFY(first->cancelled);
        QTRY_VERIFY(second->finished);
        QCOMPARE(second->result.body, QByteArray("ok\r"));
        QTRY_VERIFY(other->finished);
        QVERIFY(other->result.ok());
        QVERIFY(other->result.body.contains("\r344\r25\rend\r"));
        // The cancelled transfer is gone with its reply: its answer has nowhere to arrive.
        QTRY_VERIFY(first->destroyed);
        QVERIFY(!first->finished);
        QVERIFY(!transfers.inFlight(Purpose::Page));
    }

    // Stop ends the catalogue's requests; a torrent the user asked for and the update
    // window's patch go on.
    void stopCancelsCatalogueRequestsButNotTheUsersFiles()
    {
        // The 500 ms delay keeps all six requests in flight when Stop is called.
        server_->misbehave("/tarnfold/list.php", "delay", 500);
        TransferManager transfers(&network_);
        const QUrl slow = at("/tarnfold/list.php");
        auto patch = record(transfers.fetchBytes(Purpose::Patch, slow, kMaxTorrentBytes));
        auto torrent = record(transfers.fetchBytes(Purpose::Torrent, slow, kMaxTorrentBytes));
        auto login = record(transfers.fetchText(Purpose::Login, slow));
        auto page = record(transfers.fetchText(Purpose::Page, slow));
        auto search = record(transfers.fetchText(Purpose::Search, slow));
        auto update = record(transfers.fetchText(Purpose::UpdateCheck, slow));

        // Cancels Login, Page, Search and UpdateCheck at once; Patch and Torrent keep running.
        transfers.cancelCatalogue();
        for (const auto &o : {login, page, search, update})
            QVERIFY(o->cancelled);
        for (const auto &o : {patch, torrent}) {
            QVERIFY(!o->cancelled);
            QTRY_VERIFY(o->finished);
            QVERIFY(o->result.ok());
        }
        for (const auto &o : {login, page, search, update}) {
            QTRY_VERIFY(o->destroyed);
            QVERIFY(!o->finished);
        }
    }

    void failuresTakeTheFailurePath_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        // status is 0 where no HTTP answer arrived; the cut-short and oversize rows did receive a
        // 200 header before failing.
        QTest::newRow("time-out") << u"delay"_s << int(TransferError::Timeout) << 0;
        QTest::newRow("refused connection") << u"closed"_s << int(TransferError::Network) << 0;
        QTest::newRow("HTTP 500") << u"status500"_s << int(TransferError::HttpStatus) << 500;
        QTest::newRow("HTTP 404") << u"missing"_s << int(TransferError::HttpStatus) << 404;
        QTest::newRow("cut short") << u"truncate"_s << int(TransferError::Network) << 200;
        QTest::newRow("announced over the cap") << u"oversize"_s << int(TransferError::TooLarge) << 200;
    }

    void failuresTakeTheFailurePath()
    {
        QFETCH(QString, mode);
        QFETCH(int, error);
        QFETCH(int, status);
        TransferSettings settings;
        // The 300 ms time-out is well under the server's 3000 ms delay, and the 64 KiB cap is far
        // under the 20 MiB the server announces.
        settings.textTimeoutMs = 300;
        settings.textCapBytes = 64 * 1024;
        TransferManager transfers(&network_, settings);

        QUrl url = at("/tarnfold/list.php?id=abc&client=Tarnwell");
        // Each mode becomes either server misbehaviour or a different URL; any other mode, such as
        // status500, is passed to the server by its own name.
        if (mode == u"delay")
            server_->misbehave("/tarnfold/list.php", "delay", 3000);
        else if (mode == u"closed")
            url = QUrl(u"http://127.0.0.1:%1/tarnfold/list.php"_s.arg(closedPort()));
        else if (mode == u"missing")
            url = at("/tarnfold/nothing-here.php");
        else if (mode == u"truncate")
            server_->misbehave("/tarnfold/list.php", "truncate", 10);
        else if (mode == u"oversize")
            server_->misbehave("/tarnfold/list.php", "oversize", 20 * 1024 * 1024);
        else
            server_->misbehave("/tarnfold/list.php", mode.toStdString());

        auto out = record(transfers.fetchText(Purpose::Page, url));
        // The 5000 ms limit is longer than any path needs, including the server's 3000 ms delay.
        QTRY_VERIFY_WITH_TIMEOUT(out->finished, 5000);
        QCOMPARE(int(out->result.error), error);
        QCOMPARE(out->result.httpStatus, status);
        QVERIFY(out->result.body.isEmpty());
        // Nothing waits for the server's three seconds (its answer would have come, and been
        // taken) or takes its twenty megabytes.
        QVERIFY2(out->result.received <= settings.textCapBytes,
                 qPrintable(QString::number(out->result.received)));
    }

    void capStopsAnAnswerWithoutLengthEarly()
    {
        // A 64 MiB stream against a 256 KiB cap: the client should stop after roughly 512 KiB at
        // most (cap plus pump's queue), far under kTotal / 4 = 16 MiB.
        constexpr qint64 kTotal = qint64{64} * 1024 * 1024;
        StreamingServer stream(kTotal);
        TransferManager transfers(&network_);
        auto out = record(transfers.fetchBytes(Purpose::Torrent, stream.url(), 256 * 1024));
        QTRY_VERIFY_WITH_TIMEOUT(out->finished, 10000);
        QCOMPARE(int(out->result.error), int(TransferError::TooLarge));
        // The server sees the client hang up only after the client fails, so the test waits for
        // that before reading written.
        QTRY_VERIFY(stream.closed);
        // The client hung up long before the 64 MiB were out.
        QVERIFY2(stream.written < kTotal / 4, qPrintable(QString::number(stream.written)));
    }
};

// No GUI is needed, but the event loop must run so sockets and transfers make progress.
QTEST_GUILESS_MAIN(TransfersTest)
#include "tst_transfers.moc"
