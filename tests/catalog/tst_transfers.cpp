// Transfers over a real loopback HTTP peer: answers as bytes, supersession by purpose, Stop's
// cancellation, failures (time-out, refused, HTTP status, cut short, over the cap) and the
// download window `downtor` following and aborting a fetch.

#include "core/transfer.h"
#include "demo_server_process.h"
#include "ui/download_window.h"
#include "ui/secondary_windows.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tarnwell;
using namespace tarnwell::ui;
using namespace tarnwell::core;
using namespace Qt::StringLiterals;
using tarnwell::testing::DemoServerProcess;

namespace {

// Collects what one Transfer emitted, so a test can check afterwards which terminal signal came,
// what result it carried and which progress pairs arrived in order.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    bool destroyed = false; // gone: nothing of it can happen any more
    TransferResult result;
    QList<QPair<qint64, qint64>> progress;
};

// The Outcome is held by shared_ptr and captured by every lambda, so it stays alive while the
// Transfer can still emit, even if the caller drops its copy. A QVERIFY failing inside a lambda
// only leaves that lambda, but the test is still marked failed.
std::shared_ptr<Outcome> record(Transfer *t)
{
    auto out = std::make_shared<Outcome>();
    QObject::connect(t, &Transfer::finished, [out](const TransferResult &r) {
        // finished and cancelled rule each other out, and each may come at most once; a second
        // terminal signal of either kind fails the test here.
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
    // Lets a test tell that a cancelled transfer was actually deleted, and not merely left silent.
    QObject::connect(t, &QObject::destroyed, [out] { out->destroyed = true; });
    return out;
}

// Answers any request with a body of `total` bytes and no length, written as fast as the
// client takes it, and counts what it wrote before the client went away.
class StreamingServer : public QObject {
  public:
    // Port 0 lets the system choose a free port, which url() then reads back, so parallel runs do
    // not collide.
    explicit StreamingServer(qint64 total) : total_(total)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            socket_ = server_.nextPendingConnection();
            connect(socket_, &QTcpSocket::readyRead, this, [this] {
                request_ += socket_->readAll();
                // Nothing is answered until the blank line that ends the request headers has
                // arrived; started_ keeps the status line and headers from being written a second
                // time when more request bytes come in.
                if (!started_ && request_.contains("\r\n\r\n")) {
                    started_ = true;
                    // The headers give no Content-Length and say Connection: close, so the client
                    // cannot know the size in advance and can only stop by counting what it has
                    // received.
                    socket_->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
                    pump();
                }
            });
            // Each bytesWritten refills the queue, so the server writes only as fast as the socket
            // drains, which ties the amount written to the client's reading.
            connect(socket_, &QTcpSocket::bytesWritten, this, &StreamingServer::pump);
            // Set once the client hangs up; the cap test waits for it before it reads written.
            connect(socket_, &QTcpSocket::disconnected, this, [this] { closed = true; });
        });
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/stream"_s.arg(server_.serverPort())); }

    qint64 written = 0;
    bool closed = false;

  private:
    // Keeps at most four 64 KiB chunks (256 KiB) queued. For example, with 200 KiB pending it adds
    // one chunk and stops at 264 KiB. written counts bytes handed to the socket, not bytes the
    // client read.
    void pump()
    {
        static const QByteArray kChunk(64 * 1024, 'x');
        while (socket_->state() == QAbstractSocket::ConnectedState && written < total_ &&
               socket_->bytesToWrite() < 4 * kChunk.size()) {
            socket_->write(kChunk);
            written += kChunk.size();
        }
        // Once the whole total is out and the queue is empty, the server closes the connection,
        // which ends a body that has no length.
        if (written >= total_ && socket_->bytesToWrite() == 0)
            socket_->disconnectFromHost();
    }

    QTcpServer server_;
    // A QPointer, so it reads as null once the socket object is destroyed.
    QPointer<QTcpSocket> socket_;
    QByteArray request_;
    bool started_ = false;
    qint64 total_;
};

// The probe stops listening when it goes out of scope on return, so the port it hands back has no
// listener and a connection to it is expected to be refused.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// One demo server process serves every test; init resets it before each one, so misbehaviour set
// by one test does not carry over.
class TransfersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;
    QNetworkAccessManager network_;

    // Joins the server's base URL with a path that begins with a slash.
    QUrl at(const std::string &path) const { return QUrl(QString::fromStdString(server_->baseUrl() + path)); }

  private slots:
    void initTestCase()
    {
        // Registers TransferResult so that it can be carried by queued signal connections.
        qRegisterMetaType<TransferResult>();
        server_ = std::make_unique<DemoServerProcess>();
    }

    void init()
    {
        // Clears any misbehaviour rule and the request log left behind by the previous test.
        server_->reset();
        server_->clearRequests();
    }

    void answersArriveAsTheirExactBytes()
    {
        // Every byte value from 0 to 255, NUL and CR included, so any text conversion or
        // truncation of the body would show.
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
        // The carriage return is part of the expected body; a text fetch hands back the raw bytes
        // unchanged.
        QCOMPARE(login->result.body, QByteArray("ok\r"));
        QVERIFY(page->result.ok());
        QCOMPARE(page->result.body, QByteArray(every.data(), 256));
    }

    void aNewRequestSupersedesOnlyItsOwnPurpose()
    {
        // Delays only list.php by 700 ms, so the second Page request, which goes to log.php, can
        // finish while the first would still be waiting.
        server_->misbehave("/tarnfold/list.php", "delay", 700);
        TransferManager transfers(&network_);
        auto first =
            record(transfers.fetchText(Purpose::Page, at("/tarnfold/list.php?id=abc&client=Tarnwell")));
        auto other =
            record(transfers.fetchText(Purpose::Search, at("/tarnfold/list.php?id=abc&client=Tarnwell")));
        auto second =
            record(transfers.fetchText(Purpose::Page, at("/tarnfold/log.php?id=abc&client=Tarnwell")));

        // Checked without waiting: superseding cancels the earlier transfer of the same purpose at
        // once, inside the fetchText call.
        QVERIFY(first->cancelled);
        QTRY_VERIFY(second->finished);
        QCOMPARE(second->result.body, QByteArray("ok\r"));
        QTRY_VERIFY(other->finished);
        QVERIFY(other->result.ok());
        // The Search transfer, which has a different purpose, is left alone and receives the
        // delayed list body.
        QVERIFY(other->result.body.contains("\r344\r25\rend\r"));
        // The cancelled transfer is gone with its reply: its answer has nowhere to arrive.
        QTRY_VERIFY(first->destroyed);
        QVERIFY(!first->finished);
        QVERIFY(!transfers.inFlight(Purpose::Page));
    }

    void stopCancelsCatalogueRequestsButNotThePatch()
    {
        server_->misbehave("/tarnfold/list.php", "delay", 500);
        TransferManager transfers(&network_);
        const QUrl slow = at("/tarnfold/list.php");
        auto patch = record(transfers.fetchBytes(Purpose::Patch, slow, kMaxTorrentBytes));
        auto login = record(transfers.fetchText(Purpose::Login, slow));
        auto page = record(transfers.fetchText(Purpose::Page, slow));
        auto search = record(transfers.fetchText(Purpose::Search, slow));
        auto torrent = record(transfers.fetchBytes(Purpose::Torrent, slow, kMaxTorrentBytes));
        auto update = record(transfers.fetchText(Purpose::UpdateCheck, slow));

        // Every purpose except Patch is cancelled, and synchronously, since the loop below checks
        // the flags without waiting.
        transfers.cancelCatalogue();
        for (const auto &o : {login, page, search, torrent, update})
            QVERIFY(o->cancelled);
        QTRY_VERIFY(patch->finished);
        QVERIFY(patch->result.ok());
        // Each cancelled transfer is deleted in time, and none of them ever reports finished.
        for (const auto &o : {login, page, search, torrent, update}) {
            QTRY_VERIFY(o->destroyed);
            QVERIFY(!o->finished);
        }
    }

    // status is 0 where no HTTP answer arrives at all, and 200 where the headers came but the body
    // failed.
    void failuresTakeTheFailurePath_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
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
        // A 300 ms time-out and a 64 KiB cap. The 3000 ms delay therefore ends as Timeout, and the
        // 20 MiB oversize answer ends as TooLarge, though its 200 status was already seen.
        settings.textTimeoutMs = 300;
        settings.textCapBytes = 64 * 1024;
        TransferManager transfers(&network_, settings);

        QUrl url = at("/tarnfold/list.php?id=abc&client=Tarnwell");
        // Modes without their own branch, such as status500, are passed to the server as the name
        // of the misbehaviour.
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
        QTRY_VERIFY_WITH_TIMEOUT(out->finished, 5000);
        QCOMPARE(int(out->result.error), error);
        QCOMPARE(out->result.httpStatus, status);
        // A failed transfer hands back no body, even when some bytes arrived.
        QVERIFY(out->result.body.isEmpty());
        // Nothing waits for the server's three seconds (its answer would have come, and been
        // taken) or takes its twenty megabytes.
        QVERIFY2(out->result.received <= settings.textCapBytes,
                 qPrintable(QString::number(out->result.received)));
    }

    void capStopsAnAnswerWithoutLengthEarly()
    {
        // 64 MiB against a 256 KiB cap: since no length is announced, only the count of received
        // bytes can stop the fetch.
        constexpr qint64 kTotal = qint64{64} * 1024 * 1024;
        StreamingServer stream(kTotal);
        TransferManager transfers(&network_);
        auto out = record(transfers.fetchBytes(Purpose::Torrent, stream.url(), 256 * 1024));
        QTRY_VERIFY_WITH_TIMEOUT(out->finished, 10000);
        QCOMPARE(int(out->result.error), int(TransferError::TooLarge));
        // Waits for the server to see the hang-up, so that written no longer grows when it is
        // read.
        QTRY_VERIFY(stream.closed);
        // The client hung up long before the 64 MiB were out.
        QVERIFY2(stream.written < kTotal / 4, qPrintable(QString::number(stream.written)));
    }

    void downloadWindowFollowsTheBytes()
    {
        // 3 MiB, which is under kMaxTorrentBytes, since the fetch is expected to succeed.
        server_->misbehave("/tarnfold/list.php", "oversize", 3 * 1024 * 1024);
        TransferManager transfers(&network_);
        SecondaryWindows windows;
        DownloadWindowHost host(windows);
        Transfer *t = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto out = record(t);
        QProgressBar *bar = host.showFor(t)->progressBar;
        QCOMPARE(bar->value(), 0);
        QList<int> values;
        // Connected after showFor, so only the changes from the starting value of 0 are recorded.
        connect(bar, &QProgressBar::valueChanged, [&values](int v) { values << v; });

        QTRY_VERIFY(out->finished);
        QVERIFY(out->result.ok());
        QCOMPARE(out->result.body.size(), 3 * 1024 * 1024);
        QVERIFY(!out->progress.isEmpty());
        // The last progress pair reports the full 3145728 bytes as both received and total, and
        // the received counts never go down.
        QCOMPARE(out->progress.last(), (QPair<qint64, qint64>(3 * 1024 * 1024, 3 * 1024 * 1024)));
        for (qsizetype i = 1; i < out->progress.size(); ++i)
            QVERIFY(out->progress[i].first >= out->progress[i - 1].first);
        QCOMPARE(bar->value(), 100);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        // The finished fetch leaves the window to its owner.
        QVERIFY(host.window() && host.window()->isVisible());
        host.close();
        // Closing through the host deletes the window later, so the test waits until window()
        // reads null.
        QTRY_VERIFY(!host.window());
    }

    void closingDownloadWindowAbortsItsFetch()
    {
        server_->misbehave("/tarnfold/list.php", "delay", 3000);
        TransferManager transfers(&network_);
        SecondaryWindows windows;
        DownloadWindowHost host(windows);
        QSignalSpy created(&windows, &SecondaryWindows::created);

        Transfer *t = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto out = record(t);
        QPointer<DownloadWindow> w = host.showFor(t);
        // The SecondaryWindows registry announces the download window once.
        QCOMPARE(created.size(), 1);
        QCOMPARE(w->objectName(), u"downtor"_s);
        QCOMPARE(w->windowTitle(), u"Status..."_s);
        QCOMPARE(w->textLabel->text(), u"Download Torrent Please Wait..."_s);
        QCOMPARE(w->progressBar->minimum(), 0);
        QCOMPARE(w->progressBar->maximum(), 100);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // Closing the window aborts its fetch at once: the transfer reports finished with Aborted,
        // not cancelled, and the window itself is deleted later.
        w->close();
        QVERIFY(out->finished);
        QCOMPARE(int(out->result.error), int(TransferError::Aborted));
        QTRY_VERIFY(w.isNull());

        // Used again: a fresh window. A fetch cancelled by Stop closes it.
        Transfer *again = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto againOut = record(again);
        QPointer<DownloadWindow> w2 = host.showFor(again);
        // The second showFor makes a new window rather than reusing the deleted one.
        QCOMPARE(created.size(), 2);
        QCOMPARE(w2->progressBar->value(), 0);
        // Stop cancels the Torrent fetch, and the window it is watching closes along with it.
        transfers.cancelCatalogue();
        QVERIFY(againOut->cancelled);
        QTRY_VERIFY(w2.isNull());
        QVERIFY(!againOut->finished);
    }

    void fetchStartedAsTheWindowClosesGetsAWindowThatStays()
    {
        server_->misbehave("/tarnfold/list.php", "delay", 3000);
        TransferManager transfers(&network_);
        SecondaryWindows windows;
        DownloadWindowHost host(windows);
        Transfer *first = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        QPointer<DownloadWindow> closed = host.showFor(first);
        // The close is pending; deletion waits for the event loop.
        closed->close();

        // Same turn of the event loop: the closed window is not deleted yet.
        Transfer *second = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto out = record(second);
        QPointer<DownloadWindow> shown = host.showFor(second);
        // The window still being deleted must not be handed back, even though it exists at this
        // point.
        QVERIFY(shown != closed);
        QTRY_VERIFY(closed.isNull());
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(host.window(), shown.data());
        QCOMPARE(shown->watched(), second);
        QVERIFY(!out->finished);
        // Closing through the host aborts the fetch it watches, and finished comes synchronously.
        host.close();
        QVERIFY(out->finished);
    }
};

// Creates the application object and runs each private slot as a test, calling init before every
// one.
QTEST_MAIN(TransfersTest)
#include "tst_transfers.moc"
