// Slow and endless peers: an answer that trickles in ends by its purpose's deadline, torrents and
// the patch may take longer while their bytes keep coming at the minimum rate, a stall still ends
// at the time-out, and an endless answer streams to its file with only a bounded buffer in
// memory. The peers are small loopback servers that write on a timer or as fast as they can.

#include "tst_transfer_edges.h"

#include "core/patch_download.h"
#include "core/transfer.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tarnwell::core;
using namespace Qt::StringLiterals;

namespace {

constexpr int kTickMs = 20;
constexpr int kShortMs = 500;                          // every purpose's time-out in these tests
constexpr int kGiveUpMs = 10000;                       // how long a test waits for an end that must come
constexpr qint64 kHeldBytes = qint64{1} * 1024 * 1024; // what a reply may keep in memory

// What a peer answers to one request: `perTick` bytes each tick, or as fast as the client takes
// them when tickMs is 0.
struct Answer {
    qint64 total = -1;     // -1: never ends
    bool announce = false; // Content-Length: total
    int tickMs = kTickMs;
    qint64 perTick = 1;
    qint64 stallAfter = -1; // writes nothing more after this many bytes, and stays connected
};

const Answer kTrickle{};

class Peer : public QObject {
  public:
    using Plan = std::function<Answer(const QByteArray &path)>;

    explicit Peer(Plan plan) : plan_(std::move(plan))
    {
        QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    const bool answering = request->contains("\r\n\r\n");
                    *request += socket->readAll();
                    if (!answering && request->contains("\r\n\r\n"))
                        serve(socket, request->split(' ').value(1));
                });
            }
        });
    }

    int port() const { return server_.serverPort(); }
    QUrl url(const QString &path = u"/answer"_s) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(port()).arg(path));
    }

    QList<QByteArray> paths; // every request, in order

  private:
    void serve(QTcpSocket *socket, const QByteArray &path)
    {
        paths << path;
        const Answer answer = plan_(path);
        QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        if (answer.announce)
            head += "Content-Length: " + QByteArray::number(answer.total) + "\r\n";
        socket->write(head + "\r\n");

        auto sent = std::make_shared<qint64>(0);
        const auto send = [socket, answer, sent](qint64 most) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            if (answer.total >= 0)
                most = std::min(most, answer.total - *sent);
            if (answer.stallAfter >= 0)
                most = std::min(most, answer.stallAfter - *sent);
            if (most > 0) {
                socket->write(QByteArray(most, 'd'));
                *sent += most;
            }
            if (answer.total >= 0 && *sent >= answer.total)
                socket->disconnectFromHost();
        };
        if (answer.tickMs > 0) {
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [send, answer] { send(answer.perTick); });
            timer->start(answer.tickMs);
            send(answer.perTick);
        } else {
            constexpr qint64 kChunk = 256 * 1024;
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, send] {
                if (socket->bytesToWrite() < kChunk)
                    send(kChunk);
            });
            send(kChunk);
        }
    }

    Plan plan_;
    QTcpServer server_;
};

TransferSettings shortTimeOuts()
{
    TransferSettings s;
    s.textTimeoutMs = kShortMs;
    s.byteTimeoutMs = kShortMs;
    s.updateCheckTimeoutMs = kShortMs;
    s.patchTimeoutMs = kShortMs;
    return s;
}

struct Outcome {
    int ends = 0;
    TransferResult result;
};

std::shared_ptr<Outcome> record(Transfer *t)
{
    auto out = std::make_shared<Outcome>();
    QObject::connect(t, &Transfer::finished, [out](const TransferResult &r) {
        ++out->ends;
        out->result = r;
    });
    QObject::connect(t, &Transfer::cancelled, [out] { ++out->ends; });
    return out;
}

// How a purpose is fetched by the program: text, bytes in memory, or streamed to a file.
enum class Way { Text, Bytes, File };

Transfer *fetch(TransferManager &transfers, Purpose purpose, Way way, const QUrl &url, QIODevice *file)
{
    switch (way) {
    case Way::Text:
        return transfers.fetchText(purpose, url);
    case Way::Bytes:
        return transfers.fetchBytes(purpose, url, kMaxTorrentBytes);
    case Way::File:
        break;
    }
    return transfers.fetchToFile(purpose, url, file, transfers.settings().patchCapBytes);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Purpose)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(TransferError)

void TransferEdgesTest::initTestCase()
{
    qRegisterMetaType<TransferResult>();
}

// A byte every tick keeps any idle time-out from firing; only a deadline ends it.
void TransferEdgesTest::trickledAnswersEndByTheirDeadline_data()
{
    QTest::addColumn<Purpose>("purpose");
    QTest::addColumn<Way>("way");
    QTest::newRow("log-in") << Purpose::Login << Way::Text;
    QTest::newRow("catalogue page") << Purpose::Page << Way::Text;
    QTest::newRow("search") << Purpose::Search << Way::Text;
    QTest::newRow("update check") << Purpose::UpdateCheck << Way::Text;
    QTest::newRow("log-out") << Purpose::Logout << Way::Bytes;
    QTest::newRow("torrent") << Purpose::Torrent << Way::Bytes;
    QTest::newRow("patch") << Purpose::Patch << Way::File;
}

void TransferEdgesTest::trickledAnswersEndByTheirDeadline()
{
    QFETCH(Purpose, purpose);
    QFETCH(Way, way);
    Peer peer([](const QByteArray &) { return kTrickle; });
    QNetworkAccessManager network;
    // The trickle's 50 bytes a second are far under the default minimum rate.
    TransferManager transfers(&network, shortTimeOuts());
    QTemporaryFile file(folder_.filePath(u"sink-XXXXXX"_s));
    QVERIFY(file.open());

    auto out = record(fetch(transfers, purpose, way, peer.url(), &file));
    QTRY_VERIFY_WITH_TIMEOUT(out->ends > 0, kGiveUpMs);
    QCOMPARE(out->ends, 1);
    QCOMPARE(out->result.error, TransferError::Timeout);
    QVERIFY(out->result.received > 0); // it was moving
    QVERIFY(out->result.body.isEmpty());
    QCOMPARE(file.pos(), way == Way::File ? out->result.received : 0);
    QVERIFY(!transfers.inFlight(purpose));
}

// Bytes that keep coming at the minimum rate buy time for torrents and the patch; the
// catalogue's own requests keep their fixed deadline.
void TransferEdgesTest::slowHonestAnswers_data()
{
    QTest::addColumn<Purpose>("purpose");
    QTest::addColumn<Way>("way");
    QTest::addColumn<TransferError>("error");
    QTest::newRow("torrent arrives") << Purpose::Torrent << Way::Bytes << TransferError::None;
    QTest::newRow("patch arrives") << Purpose::Patch << Way::File << TransferError::None;
    QTest::newRow("catalogue page ends") << Purpose::Page << Way::Text << TransferError::Timeout;
}

void TransferEdgesTest::slowHonestAnswers()
{
    QFETCH(Purpose, purpose);
    QFETCH(Way, way);
    QFETCH(TransferError, error);
    // 2 MiB in 52 ticks: at least a second, twice the time-out, and every tick
    // brings over half a second's worth at 64 KiB a second.
    constexpr qint64 kTotal = qint64{2} * 1024 * 1024;
    Peer peer([](const QByteArray &) { return Answer{kTotal, true, kTickMs, 40 * 1024}; });
    QNetworkAccessManager network;
    TransferSettings settings = shortTimeOuts();
    settings.minBytesPerSecond = 64 * 1024;
    TransferManager transfers(&network, settings);
    QTemporaryFile file(folder_.filePath(u"sink-XXXXXX"_s));
    QVERIFY(file.open());

    auto out = record(fetch(transfers, purpose, way, peer.url(), &file));
    QTRY_VERIFY_WITH_TIMEOUT(out->ends > 0, kGiveUpMs);
    QCOMPARE(out->ends, 1);
    QCOMPARE(out->result.error, error);
    if (error == TransferError::None) {
        QCOMPARE(out->result.received, kTotal);
        QCOMPARE(way == Way::File ? file.pos() : out->result.body.size(), kTotal);
    } else {
        QVERIFY(out->result.received < kTotal);
        QVERIFY(out->result.body.isEmpty());
    }
}

// Four fast megabytes would buy minutes at the minimum rate; the time-out without a byte
// still ends the stall that follows.
void TransferEdgesTest::stallAfterAFastStartEndsAtTheTimeOut()
{
    constexpr qint64 kFast = qint64{4} * 1024 * 1024;
    Peer peer([](const QByteArray &) { return Answer{-1, false, 0, 0, kFast}; });
    QNetworkAccessManager network;
    TransferManager transfers(&network, shortTimeOuts());
    auto out = record(transfers.fetchBytes(Purpose::Torrent, peer.url(), kMaxTorrentBytes));
    QTRY_VERIFY_WITH_TIMEOUT(out->ends > 0, kGiveUpMs);
    QCOMPARE(out->result.error, TransferError::Timeout);
    QCOMPARE(out->result.received, kFast);
    QVERIFY(out->result.body.isEmpty());
}

// The peer outruns the client: the reply holds at most kHeldBytes, so Qt's network thread stops
// reading until this thread catches up, and what arrived goes to the file at once.
void TransferEdgesTest::endlessAnswerStreamsToItsFileInBoundedMemory()
{
    constexpr qint64 kCap = qint64{48} * 1024 * 1024;
    Peer peer([](const QByteArray &) { return Answer{-1, false, 0}; });
    QNetworkAccessManager network;
    TransferManager transfers(&network);
    QTemporaryFile file(folder_.filePath(u"sink-XXXXXX"_s));
    QVERIFY(file.open());

    auto out = record(transfers.fetchToFile(Purpose::Patch, peer.url(), &file, kCap));
    const auto replies = network.findChildren<QNetworkReply *>();
    QCOMPARE(replies.size(), 1);
    QNetworkReply *reply = replies[0];
    QVERIFY2(reply->readBufferSize() > 0 && reply->readBufferSize() <= kHeldBytes,
             qPrintable(QString::number(reply->readBufferSize())));
    // Connected after the transfer's own handler: each chunk has gone to the file by now.
    int chunks = 0;
    connect(reply, &QNetworkReply::readyRead, reply, [&chunks, reply] {
        QCOMPARE(reply->bytesAvailable(), 0);
        ++chunks;
    });
    QTRY_VERIFY_WITH_TIMEOUT(out->ends > 0, kGiveUpMs * 3);
    QCOMPARE(out->result.error, TransferError::TooLarge);
    QVERIFY(chunks > 0);
    QVERIFY(out->result.received > kCap);
    QVERIFY(file.pos() <= kCap);
}

// The patch download's own failures for slow and endless answers leave the tools folder
// as it was.
void TransferEdgesTest::patchDownloadLeavesNothingBehind_data()
{
    QTest::addColumn<Answer>("patch");
    QTest::addColumn<Answer>("signature");
    QTest::addColumn<PatchDownload::Failure>("failure");
    QTest::addColumn<int>("requests");
    const Answer small{1000, true, 0};
    QTest::newRow("trickled patch") << kTrickle << small << PatchDownload::Failure::Transfer << 1;
    QTest::newRow("trickled signature") << small << kTrickle << PatchDownload::Failure::SignatureMissing << 2;
    QTest::newRow("endless patch") << Answer{-1, false, 0} << small << PatchDownload::Failure::TooLarge << 1;
}

void TransferEdgesTest::patchDownloadLeavesNothingBehind()
{
    QFETCH(Answer, patch);
    QFETCH(Answer, signature);
    QFETCH(PatchDownload::Failure, failure);
    QFETCH(int, requests);
    Peer peer([&](const QByteArray &path) { return path.endsWith(".sig") ? signature : patch; });
    QNetworkAccessManager network;
    TransferSettings settings = shortTimeOuts();
    settings.patchCapBytes = qint64{16} * 1024 * 1024;
    TransferManager transfers(&network, settings);
    QTemporaryDir tools;
    PatchDownload::Options options;
    options.toolsFolder = tools.path();
    options.patchFile = tools.filePath(u"Tarnwell.upd"_s);
    options.signatureFile = tools.filePath(u"Tarnwell.upd.sig"_s);
    options.endpoints.catalogHost = "127.0.0.1:" + std::to_string(peer.port());
    options.publicKeyHex = std::string(64, '0');
    PatchDownload download(transfers, options);
    QSignalSpy failed(&download, &PatchDownload::failed);
    QSignalSpy succeeded(&download, &PatchDownload::succeeded);

    download.start(u"Tarnwell.upd"_s);
    QVERIFY(failed.wait(kGiveUpMs));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), failure);
    QCOMPARE(succeeded.size(), 0);
    QVERIFY(!download.isRunning());
    QCOMPARE(entries(tools.path()), QStringList());
    QCOMPARE(peer.paths.size(), requests);
}

QTEST_GUILESS_MAIN(TransferEdgesTest)
