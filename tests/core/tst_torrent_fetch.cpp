// The fetch of a torrent through the client core alone: the ".torrent" answer tested, stored
// byte for byte in the repository folder under its display name and handed off; every failure
// with its message; server file names that would leave the folder; several fetches queued in
// order; a torrent asked for again while it is under way or just handed off; Stop, which lets
// them go on. Against the demo server, with files in a temporary installation; each stored
// file is checked with transmission-show. The hand-off to the desktop is the window suite's.

#include "core_fixture.h"

#include "protocol/formatting.h"
#include "protocol/text.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace core_test;
using namespace std::string_literals;
using tarnwell::testing::DemoServerProcess;
using Outcome = TorrentFetchController::Outcome;
namespace protocol = tarnwell::protocol;

namespace {

constexpr int kWaitMs = 15000;
constexpr char kDownloadPath[] = "/modules/Bittorrent/download.php";
constexpr char kSearchPath[] = "/tarnfold/search.php";
constexpr char kTag[] = "[127.0.0.1]";
const QString kCorrupt = u"File torrent corrupt..."_s;
const QString kNotStored = u"Error in torrent try again..."_s;
const QString kConnection = u"Connection error try again later..."_s;
// Short time-outs where a test waits for one; the delays below are longer.
const TransferSettings kQuick{3000, 800};
// A name no other program leaves in the temporary folder.
const QByteArray kEvil = "tarnwell-evil-7c31";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A small valid torrent whose "pieces" hold every byte from 128 to 255.
QByteArray highByteTorrent()
{
    QByteArray pieces;
    for (int b = 128; b < 256; ++b)
        pieces.append(char(b));
    for (int b = 0; b < 12; ++b)
        pieces.append(char(b));
    const QByteArray info = "d6:lengthi" + QByteArray::number(6 * 16384 + 1) +
                            "e4:name10:high-bytes12:piece lengthi16384e6:pieces" +
                            QByteArray::number(pieces.size()) + ':' + pieces + 'e';
    return "d8:announce25:http://127.0.0.1/announce4:info" + info + 'e';
}

bool transmissionAccepts(const QString &path)
{
    QProcess show;
    show.start(u"transmission-show"_s, {path});
    return show.waitForFinished(kWaitMs) && show.exitStatus() == QProcess::NormalExit && show.exitCode() == 0;
}

QString storedName(const protocol::CatalogRow &row)
{
    return text(row.displayName()) + u".torrent"_s;
}

// A client whose hand-off keeps the paths it is given.
struct Fetcher : Client {
    using Client::Client;
    QStringList handedOff;

    TorrentFetchController &torrents() { return client->torrents(); }

    void recordHandOffs()
    {
        torrents().setHandOff([this](const QString &path) { handedOff << path; });
    }

    // Fetches record and waits for the end; the outcome, or -1 when it did not end.
    int fetch(const protocol::TorrentRecord &record)
    {
        QSignalSpy finished(&torrents(), &TorrentFetchController::finished);
        torrents().openTorrent(record);
        if (finished.isEmpty() && !finished.wait(kWaitMs))
            return -1;
        return static_cast<int>(finished.first().first().value<Outcome>());
    }
};

} // namespace

class TorrentFetchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;

    std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    QByteArray serverBytes(int id) const
    {
        return QByteArray::fromStdString(server_->get(kDownloadPath + "?id="s + std::to_string(id)).body);
    }

    std::unique_ptr<Fetcher> connected(TransferSettings settings = {}, bool withRepository = true)
    {
        auto f = std::make_unique<Fetcher>(host(), settings, withRepository);
        f->recordHandOffs();
        if (!f->connectAndWait() || !f->isConnected())
            return nullptr;
        return f;
    }

    // The only search result for a made-up answer line with this server file name.
    std::optional<protocol::TorrentRecord> searchResult(Fetcher &f, const std::string &serverFileName)
    {
        server_->misbehaveBody(
            kSearchPath, recordLine({"41", serverFileName, "about it", "6", "2048", "2", "9", "5", "12"}));
        QSignalSpy finished(&f.client->search(), &SearchController::searchFinished);
        f.client->search().search(u"anything"_s, u"All"_s);
        if (!finished.wait(kWaitMs) || !finished.first().first().toBool() ||
            f.client->search().searchRows().size() != 1)
            return std::nullopt;
        return f.client->search().searchRows().front().record;
    }

    // Stored where the row's name says, equal to what the server sends, handed off once and
    // accepted by a BitTorrent client's parser.
    void checkStored(Fetcher &f, const QString &path, const QByteArray &expected)
    {
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(readAll(path), expected);
        QCOMPARE(f.handedOff.last(), path);
        QVERIFY(transmissionAccepts(path));
    }

  private slots:
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void init()
    {
        server_->reset();
        server_->clearRequests();
    }

    // A catalogue row, and a search result whose name holds Windows-1252 letters: stored under
    // the display name, fetched from the address with the id and the whole server file name.
    void rowsAreStoredAndHandedOff_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("catalogue row") << u"catalogue"_s;
        QTest::newRow("search result") << u"search"_s;
    }
    void rowsAreStoredAndHandedOff()
    {
        QFETCH(QString, from);
        auto f = connected();
        QVERIFY(f);
        protocol::CatalogRow row;
        if (from == u"catalogue") {
            row = f->client->pages().catalogRows().at(0);
        } else {
            QSignalSpy finished(&f->client->search(), &SearchController::searchFinished);
            f->client->search().search(u"Café"_s, u"All"_s);
            QVERIFY(finished.wait(kWaitMs));
            QVERIFY(!f->client->search().searchRows().empty());
            row = f->client->search().searchRows().front();
        }
        server_->clearRequests();
        QSignalSpy handedOff(&f->torrents(), &TorrentFetchController::handedOff);
        QCOMPARE(f->fetch(row.record), int(Outcome::HandedOff));
        const QString path = f->repository() + u'/' + storedName(row);
        QCOMPARE(handedOff.size(), 1);
        QCOMPARE(handedOff.first().first().toString(), path);
        QCOMPARE(f->handedOff, QStringList{path});
        // The address carries the id and the whole server file name, percent-encoded.
        const std::string name = protocol::percentEncode(row.record.serverFileName);
        QCOMPARE(requestsTo(*server_, kDownloadPath),
                 QStringList{QString::fromStdString(kDownloadPath + "?id="s + std::to_string(row.record.id) +
                                                    "&filename=" + name)});
        const QByteArray expected = serverBytes(row.record.id);
        QVERIFY(std::any_of(expected.begin(), expected.end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 128; }));
        checkStored(*f, path, expected);
        QCOMPARE(f->messages->size(), 0);
        QVERIFY(!f->torrents().isFetching());
    }

    // Every byte value from 128 to 255 comes through unchanged.
    void highBytesStoredExactly()
    {
        const QByteArray torrent = highByteTorrent();
        server_->misbehaveBody(kDownloadPath, torrent.toStdString());
        auto f = connected();
        QVERIFY(f);
        const auto &row = f->client->pages().catalogRows().at(0);
        QCOMPARE(f->fetch(row.record), int(Outcome::HandedOff));
        checkStored(*f, f->repository() + u'/' + storedName(row), torrent);
    }

    // A larger file reports its bytes as they come and is stored whole.
    void largeTorrentProgress()
    {
        const auto id = server_->bigTorrent(3 * 1024 * 1024);
        auto f = connected();
        QVERIFY(f); // newest first: the big one is row 0
        const auto &row = f->client->pages().catalogRows().at(0);
        QCOMPARE(row.record.id, int32_t(id));
        QList<QPair<qint64, qint64>> progress;
        connect(&f->torrents(), &TorrentFetchController::fetchStarted, this, [&progress](Transfer *t) {
            connect(t, &Transfer::progress, t, [&progress](qint64 got, qint64 total) {
                progress.append({got, total});
            });
        });
        QCOMPARE(f->fetch(row.record), int(Outcome::HandedOff));
        const QByteArray expected = serverBytes(row.record.id);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), (QPair<qint64, qint64>(expected.size(), expected.size())));
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first >= progress[i - 1].first);
        checkStored(*f, f->repository() + u'/' + storedName(row), expected);
    }

    // Answers that are not a torrent are corrupt; requests that got no whole answer say so with
    // the catalogue's own failure text. One message, nothing written.
    void fetchFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("arg");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        const QByteArray none;
        QTest::newRow("upper-case D")
            << u"body"_s << QByteArray("D8:announce3:abce") << qint64(0) << Outcome::Corrupt << kCorrupt;
        QTest::newRow("errore") << u"body"_s << QByteArray("errore") << qint64(0) << Outcome::Corrupt
                                << kCorrupt;
        QTest::newRow("empty") << u"body"_s << none << qint64(0) << Outcome::Corrupt << kCorrupt;
        QTest::newRow("HTML page") << u"body"_s << QByteArray("<html>no such torrent</html>") << qint64(0)
                                   << Outcome::Corrupt << kCorrupt;
        QTest::newRow("over 100 MiB")
            << u"oversize"_s << none << qint64(100 * 1024 * 1024 + 1) << Outcome::Corrupt << kCorrupt;
        QTest::newRow("HTTP 500") << u"status500"_s << none << qint64(0) << Outcome::RequestFailed
                                  << kConnection;
        QTest::newRow("server gone mid-answer")
            << u"truncate"_s << none << qint64(40) << Outcome::RequestFailed << kConnection;
        QTest::newRow("time-out") << u"delay"_s << none << qint64(3000) << Outcome::RequestFailed
                                  << kConnection;
    }
    void fetchFailures()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, body);
        QFETCH(qint64, arg);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        if (mode == u"body"_s)
            server_->misbehaveBody(kDownloadPath, body.toStdString());
        else
            server_->misbehave(kDownloadPath, mode.toStdString(), arg);

        auto f = connected(kQuick);
        QVERIFY(f);
        QSignalSpy handedOff(&f->torrents(), &TorrentFetchController::handedOff);
        QCOMPARE(f->fetch(f->client->pages().catalogRows().at(0).record), int(outcome));
        QCOMPARE(f->messages->size(), 1);
        QCOMPARE(f->messages->at(0).at(0).toString(), message);
        QCOMPARE(f->messages->at(0).at(1).value<MessageKind>(), MessageKind::Error);
        QCOMPARE(handedOff.size(), 0);
        QCOMPARE(filesBelow(f->programDir.path()), QStringList());
    }

    void refusedConnection()
    {
        Fetcher f("127.0.0.1:" + std::to_string(closedPort()));
        f.recordHandOffs();
        QCOMPARE(f.fetch({7, "Seven" + std::string(kTag) + ".torrent", "", 0, 0, 0}),
                 int(Outcome::RequestFailed));
        QCOMPARE(f.messages->size(), 1);
        QCOMPARE(f.messages->at(0).at(0).toString(), kConnection);
        QCOMPARE(filesBelow(f.programDir.path()), QStringList());
    }

    // A fetch aborted while the answer is on its way (the user closed `downtor`): the user
    // knows, nothing is said.
    void abortedFetchSaysNothing()
    {
        server_->misbehave(kDownloadPath, "delay", 3000);
        auto f = connected();
        QVERIFY(f);
        QSignalSpy finished(&f->torrents(), &TorrentFetchController::finished);
        QSignalSpy started(&f->torrents(), &TorrentFetchController::fetchStarted);
        f->torrents().openTorrent(f->client->pages().catalogRows().at(0).record);
        QCOMPARE(started.size(), 1);
        QTRY_VERIFY(!requestsTo(*server_, kDownloadPath).isEmpty()); // on its way
        started.first().first().value<Transfer *>()->abort();
        QCOMPARE(finished.size(), 1); // at once, well before the server answers
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Aborted);
        QCOMPARE(f->messages->size(), 0);
        QVERIFY(!f->torrents().isFetching());
        QCOMPARE(filesBelow(f->programDir.path()), QStringList());
    }

    // Server file names that would leave the repository folder are refused; the others are cut
    // as the display name says, and stored under that name and ".torrent", an empty display
    // name too.
    void serverFileNames_data()
    {
        QTest::addColumn<QByteArray>("serverFileName");
        QTest::addColumn<QString>("stored"); // empty: refused
        const QByteArray tag = kTag;
        QTest::newRow("traversal") << "../" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("deep traversal") << "../../../../tmp/" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("backslash traversal") << "..\\" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("absolute path") << "/tmp/" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("inner separator") << "a/" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("dot-dot") << ".." + tag + ".torrent" << u"...torrent"_s;
        QTest::newRow("dot") << "." + tag + ".torrent" << u"..torrent"_s;
        QTest::newRow("tag alone") << tag + ".torrent" << u".torrent"_s;
        QTest::newRow("eight characters") << QByteArray("evil.tor") << u".torrent"_s;
        QTest::newRow("no tag") << QByteArray("xyz.torrent") << u"xyz.torrent"_s;
        QTest::newRow("other ending") << QByteArray("abcdefghijkl") << u"abcd.torrent"_s;
        QTest::newRow("Windows-1252 letters")
            << "Caf\xE9 cr\xE8me" + tag + ".torrent" << u"Café crème.torrent"_s;
        QTest::newRow("leading dots") << "..evil" + tag + ".torrent" << u"..evil.torrent"_s;
    }
    void serverFileNames()
    {
        QFETCH(QByteArray, serverFileName);
        QFETCH(QString, stored);
        const QByteArray torrent = highByteTorrent();
        server_->misbehaveBody(kDownloadPath, torrent.toStdString());

        auto f = connected();
        QVERIFY(f);
        const auto record = searchResult(*f, serverFileName.toStdString());
        QVERIFY(record);
        const int outcome = f->fetch(*record);
        const QString parent = QFileInfo(f->programDir.path()).absolutePath();
        const QString evil = QString::fromLatin1(kEvil) + u".torrent"_s;
        QVERIFY(!QFile::exists(parent + u'/' + evil));
        QVERIFY(!QFile::exists(u"/tmp/"_s + evil));
        if (stored.isEmpty()) {
            QCOMPARE(outcome, int(Outcome::NotStored));
            QCOMPARE(f->messages->last().at(0).toString(), kNotStored);
            QCOMPARE(filesBelow(f->programDir.path()), QStringList());
            QVERIFY(f->handedOff.isEmpty());
        } else {
            QCOMPARE(outcome, int(Outcome::HandedOff));
            QCOMPARE(filesBelow(f->programDir.path()), QStringList{u"repository/"_s + stored});
            checkStored(*f, f->repository() + u'/' + stored, torrent);
        }
    }

    // DisplayName cannot cut a name shorter than tag + ".torrent": the fetch ends silently.
    void nameTooShortToCut()
    {
        server_->misbehaveBody(kDownloadPath, highByteTorrent().toStdString());
        Fetcher f(host());
        f.recordHandOffs();
        QCOMPARE(f.fetch({3, "abc", "", 0, 0, 0}), int(Outcome::Failed));
        QCOMPARE(f.messages->size(), 0);
        QCOMPARE(filesBelow(f.programDir.path()), QStringList());
    }

    void missingRepositoryFolder()
    {
        auto f = connected({}, /*withRepository=*/false);
        QVERIFY(f);
        QCOMPARE(f->fetch(f->client->pages().catalogRows().at(0).record), int(Outcome::NotStored));
        QCOMPARE(f->messages->last().at(0).toString(), kNotStored);
        QVERIFY(!QFileInfo::exists(f->repository()));
        QVERIFY(f->handedOff.isEmpty());
        QCOMPARE(filesBelow(f->programDir.path()), QStringList());
    }

    // A stored file the user made read-only stays as it is, for root too.
    void readOnlyStoredFile()
    {
        auto f = connected();
        QVERIFY(f);
        const auto &row = f->client->pages().catalogRows().at(0);
        const QString path = f->repository() + u'/' + storedName(row);
        QVERIFY(writeFile(path, "kept"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(f->fetch(row.record), int(Outcome::NotStored));
        QCOMPARE(f->messages->last().at(0).toString(), kNotStored);
        QCOMPARE(readAll(path), QByteArray("kept"));
        QCOMPARE(filesBelow(f->repository()).size(), 1);
    }

    // A longer file of the same name leaves no tail; each fetch, some seconds apart, hands the
    // file over again.
    void overwriteLongerFile()
    {
        tarnwell::ManualClock clock;
        auto f = std::make_unique<Fetcher>(host(), TransferSettings{}, true, &clock);
        f->recordHandOffs();
        QVERIFY(f->connectAndWait() && f->isConnected());
        const auto &row = f->client->pages().catalogRows().at(0);
        const QString path = f->repository() + u'/' + storedName(row);
        const QByteArray expected = serverBytes(row.record.id);
        QVERIFY(writeFile(path, QByteArray(expected.size() * 3, 'z')));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(f->fetch(row.record), int(Outcome::HandedOff));
            checkStored(*f, path, expected);
            clock.advance(TorrentFetchController::kRepeatGuardMs);
        }
        QCOMPARE(f->handedOff.size(), 2);
        QCOMPARE(filesBelow(f->repository()), QStringList{storedName(row)});
    }

    // Asked while a fetch runs, the others wait their turn: every torrent is fetched, stored
    // and handed off, in the order asked, and one already waiting is not asked twice.
    void fetchesQueueInOrder()
    {
        server_->misbehave(kDownloadPath, "delay", 300);
        auto f = connected();
        QVERIFY(f);
        const auto rows = f->client->pages().catalogRows();
        QVERIFY(rows.size() >= 3);
        QSignalSpy finished(&f->torrents(), &TorrentFetchController::finished);
        for (int r : {0, 1, 2, 1})
            f->torrents().openTorrent(rows[std::size_t(r)].record);
        QCOMPARE(f->torrents().waiting(), 2);
        QCOMPARE(f->torrents().currentName(), text(rows[0].displayName()));

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kWaitMs);
        QCOMPARE(requestsTo(*server_, kDownloadPath).size(), 3);
        for (const auto &end : finished)
            QCOMPARE(end.first().value<Outcome>(), Outcome::HandedOff);
        QStringList expected;
        for (int r = 0; r < 3; ++r)
            expected << f->repository() + u'/' + storedName(rows[std::size_t(r)]);
        QCOMPARE(f->handedOff, expected);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(readAll(expected[r]), serverBytes(rows[std::size_t(r)].record.id));
        QCOMPARE(f->messages->size(), 0);
    }

    // The queue dropped and the running fetch aborted (closing `downtor`): the waiting ones
    // never start.
    void droppedQueueNeverStarts()
    {
        server_->misbehave(kDownloadPath, "delay", 3000);
        auto f = connected();
        QVERIFY(f);
        QSignalSpy finished(&f->torrents(), &TorrentFetchController::finished);
        QSignalSpy started(&f->torrents(), &TorrentFetchController::fetchStarted);
        for (int r = 0; r < 3; ++r)
            f->torrents().openTorrent(f->client->pages().catalogRows().at(std::size_t(r)).record);
        QCOMPARE(f->torrents().waiting(), 2);
        QTRY_COMPARE(requestsTo(*server_, kDownloadPath).size(), 1);
        f->torrents().dropQueue();
        started.first().first().value<Transfer *>()->abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Aborted);
        QVERIFY(!f->torrents().isFetching());
        QCOMPARE(f->torrents().waiting(), 0);
        QCOMPARE(started.size(), 1);
        QCOMPARE(requestsTo(*server_, kDownloadPath).size(), 1);
        QCOMPARE(filesBelow(f->repository()), QStringList());
    }

    // Stop ends the catalogue's requests, not the torrents the user asked for: the one under way
    // and the one waiting are fetched, stored and handed off all the same.
    void stopLeavesTheFetchesAlone()
    {
        server_->misbehave(kDownloadPath, "delay", 800);
        auto f = connected();
        QVERIFY(f);
        const auto rows = f->client->pages().catalogRows();
        QSignalSpy finished(&f->torrents(), &TorrentFetchController::finished);
        QSignalSpy ended(&f->torrents(), &TorrentFetchController::fetchEnded);
        f->torrents().openTorrent(rows.at(0).record);
        f->torrents().openTorrent(rows.at(1).record);
        QCOMPARE(f->torrents().waiting(), 1);
        QSignalSpy cancelled(f->client->transfers().inFlight(Purpose::Torrent), &Transfer::cancelled);
        f->connection().stop();
        QVERIFY(!f->isConnected());
        QVERIFY(f->torrents().isFetching());
        QCOMPARE(f->torrents().waiting(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
        QCOMPARE(cancelled.size(), 0);
        for (const auto &end : finished)
            QCOMPARE(end.first().value<Outcome>(), Outcome::HandedOff);
        const QStringList stored{f->repository() + u'/' + storedName(rows[0]),
                                 f->repository() + u'/' + storedName(rows[1])};
        QCOMPARE(f->handedOff, stored);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(readAll(stored[r]), serverBytes(rows[std::size_t(r)].record.id));
        QCOMPARE(ended.size(), 1); // `downtor` closes once, when both are in
        QCOMPARE(f->messages->size(), 0);
    }

    // A torrent asked for again while it waits or runs, or within a few seconds of its hand-off
    // on the core's clock, is not fetched again, and the reason is said; later it is.
    void repeatedRequestsFetchOnce()
    {
        server_->misbehave(kDownloadPath, "delay", 300);
        tarnwell::ManualClock clock;
        auto f = std::make_unique<Fetcher>(host(), TransferSettings{}, true, &clock);
        f->recordHandOffs();
        QVERIFY(f->connectAndWait() && f->isConnected());
        const auto rows = f->client->pages().catalogRows();
        QSignalSpy refused(&f->torrents(), &TorrentFetchController::repeatRefused);
        QSignalSpy finished(&f->torrents(), &TorrentFetchController::finished);
        server_->clearRequests();
        for (int r : {0, 1, 0, 1})
            f->torrents().openTorrent(rows[std::size_t(r)].record);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
        QCOMPARE(requestsTo(*server_, kDownloadPath).size(), 2);
        using Repeat = TorrentFetchController::Repeat;
        QCOMPARE(refused.size(), 2);
        QCOMPARE(refused[0][0].toString(), text(rows[0].displayName()));
        QCOMPARE(refused[0][1].value<Repeat>(), Repeat::Running);
        QCOMPARE(refused[1][0].toString(), text(rows[1].displayName()));
        QCOMPARE(refused[1][1].value<Repeat>(), Repeat::Waiting);

        // Just handed off: a double-click repeated in haste.
        clock.advance(TorrentFetchController::kRepeatGuardMs - 1);
        f->torrents().openTorrent(rows[0].record);
        QVERIFY(!f->torrents().isFetching());
        QCOMPARE(refused.size(), 3);
        QCOMPARE(refused[2][1].value<Repeat>(), Repeat::JustHandedOff);

        // Some seconds on, the user means it: fetched and handed off again.
        clock.advance(1);
        QCOMPARE(f->fetch(rows[0].record), int(Outcome::HandedOff));
        QCOMPARE(refused.size(), 3);
        QCOMPARE(requestsTo(*server_, kDownloadPath).size(), 3);
        QCOMPARE(f->handedOff.size(), 3);

        // A fetch that failed is not held back.
        server_->misbehave(kDownloadPath, "status500");
        QCOMPARE(f->fetch(rows[2].record), int(Outcome::RequestFailed));
        QCOMPARE(f->fetch(rows[2].record), int(Outcome::RequestFailed));
        QCOMPARE(refused.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TorrentFetchTest)
#include "tst_torrent_fetch.moc"
