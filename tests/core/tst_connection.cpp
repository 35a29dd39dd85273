// Connect, the catalogue pages and Stop through the client core alone, against the demo
// catalogue server: what the controls show, the rows, the descriptions and the requests the
// server saw; every failure of the log-in and of the first page; Stop in the middle of a slow
// Connect; a page superseded by the next. No window: the core's state is what is checked.

#include "core_fixture.h"

#include "protocol/catalog_page.h"

#include <set>

using namespace core_test;
using tarnwell::testing::DemoServerProcess;
namespace protocol = tarnwell::protocol;

namespace {

const QString kNotActive = u"The connection to Internet is not active, retry..."_s;
const QString kRefused = u"Communication error tries again later..."_s;
const QString kPageFailed = u"Connection error try again later..."_s;
const QString kStopped = u"Tracker BitTorrent: Stopped..."_s;
const QString kRunning = u"Tracker BitTorrent: Running..."_s;
const QString kLoginPath = u"/tarnfold/log.php"_s;
const QString kListPath = u"/tarnfold/list.php"_s;

constexpr int kTimeoutMs = 1000; // the 3 s of the program, shortened
constexpr int kSlowMs = 2500;    // longer than kTimeoutMs

const std::string kGood1 =
    recordLine({"1", "Good One[127.0.0.1].torrent", "first", "1", "1000", "0", "0", "5", "6"});
const std::string kGood2 =
    recordLine({"2", "Good Two[127.0.0.1].torrent", "second", "2", "2000", "1", "3", "7", "8"});
const std::string kHeader = "12\r345\r20\rend\r";

QStringList namesOf(const protocol::CatalogPage &page)
{
    QStringList out;
    for (const auto &row : page.rows)
        out << text(row.displayName());
    return out;
}

QString message(const Client &c, qsizetype i)
{
    return c.messages->at(i).at(0).toString();
}

MessageKind kind(const Client &c, qsizetype i)
{
    return c.messages->at(i).at(1).value<MessageKind>();
}

} // namespace

class ConnectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;

    std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    std::unique_ptr<Client> client(qint64 textCap = kMaxTextBytes, std::string hostPort = {})
    {
        TransferSettings settings;
        settings.textTimeoutMs = kTimeoutMs;
        settings.textCapBytes = textCap;
        return std::make_unique<Client>(hostPort.empty() ? host() : hostPort, settings);
    }

    // The page the server gives for a start value, read with the protocol layer.
    protocol::CatalogPage serverPage(const std::string &start = {}) const
    {
        std::string target = "/tarnfold/list.php?id=abc123&client=Tarnwell";
        if (!start.empty())
            target += "&next=" + start;
        return protocol::parseCatalogPage(server_->get(target).body, "[127.0.0.1]");
    }

    // The catalogue's requests; the update check that follows a Connect is the update suite's.
    QStringList requests() const
    {
        QStringList out;
        for (const auto &r : server_->requests())
            if (r.find("/tarnfold/update.php") == std::string::npos)
                out << QString::fromStdString(r);
        return out;
    }

    void misbehave(const QString &path, const QString &mode, qint64 arg = 0)
    {
        server_->misbehave(path.toStdString(), mode.toStdString(), arg);
    }

    // Disconnected: Connect alone enabled, the panels at their design texts, nothing listed.
    static void checkIdle(const Client &c)
    {
        const CatalogControlsState &s = c.state();
        QVERIFY(!c.isConnected());
        QVERIFY(s.connectEnabled);
        QVERIFY(!s.stopEnabled);
        QVERIFY(!s.refreshEnabled && !s.searchEnabled && !s.commentEnabled && !s.rateEnabled);
        QVERIFY(!s.prevEnabled && !s.nextEnabled);
        QCOMPARE(s.panel1, kStopped);
        QCOMPARE(s.panel2, u"Total Users: 0"_s);
        QCOMPARE(s.panel3, u"Total Torrents: 0"_s);
        QCOMPARE(s.panel4, u"Web Browser: Not Active"_s);
        QCOMPARE(c.client->pages().model()->rowCount(), 0);
        QCOMPARE(s.description, QString());
    }

  private slots:
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void init()
    {
        server_->reset();
        server_->clearRequests();
    }

    void connectPageThroughBothWaysAndStop()
    {
        const protocol::CatalogPage first = serverPage();
        const protocol::CatalogPage second = serverPage("25");
        QVERIFY(first.ok() && second.ok());
        QCOMPARE(first.rows.size(), std::size_t(25));
        server_->clearRequests();

        auto c = client();
        CatalogPageController &pages = c->client->pages();
        QSignalSpy stopped(&c->connection(), &ConnectionController::stopped);

        c->connection().connectToCatalog();
        // Buttons move before the answer.
        QVERIFY(!c->state().connectEnabled);
        QVERIFY(c->state().stopEnabled);
        QCOMPARE(c->banner->size(), 1);
        QCOMPARE(c->banner->at(0).at(0).toBool(), true);
        QVERIFY(c->finished->wait(10000));
        QCOMPARE(c->finished->at(0).at(0).toBool(), true);
        QCOMPARE(c->connected->size(), 1);

        QCOMPARE(requests(), (QStringList{u"GET /tarnfold/log.php?id=abc123&client=Tarnwell"_s,
                                          u"GET /tarnfold/list.php?id=abc123&client=Tarnwell"_s}));
        const CatalogControlsState &s = c->state();
        QVERIFY(c->isConnected());
        QVERIFY(!s.connectEnabled);
        QVERIFY(s.stopEnabled);
        QVERIFY(s.refreshEnabled && s.searchEnabled && s.commentEnabled && s.rateEnabled);
        QCOMPARE(s.panel1, kRunning);
        QCOMPARE(s.panel2, u"Total Users: "_s + text(*serverPage().users));
        QCOMPARE(s.panel3, u"Total Torrents: 344"_s);
        QCOMPARE(s.panel4, u"Web Browser: Active"_s);
        QVERIFY(s.nextEnabled);
        QCOMPARE(s.nextToolTip, u"Next Page (25-344)"_s);
        QVERIFY(!s.prevEnabled);
        QCOMPARE(s.prevToolTip, u"Prev Page"_s);
        QCOMPARE(c->names(), namesOf(first));

        // A chosen row shows its description.
        pages.showDescription(2);
        QCOMPARE(s.description, text(first.rows[2].record.description));

        // Next: the second page, the description emptied after it loaded.
        server_->clearRequests();
        pages.nextPage();
        QVERIFY(!c->state().nextEnabled);
        QVERIFY(c->waitPage());
        QCOMPARE(c->pages->last().at(0).toBool(), true);
        QCOMPARE(requests(), QStringList{u"GET /tarnfold/list.php?id=abc123&client=Tarnwell&next=25"_s});
        QCOMPARE(c->names(), namesOf(second));
        QCOMPARE(s.description, QString());
        QVERIFY(s.prevEnabled);
        QCOMPARE(s.prevToolTip, u"Prev Page (0-344)"_s);
        QCOMPARE(s.nextToolTip, u"Next Page (50-344)"_s);

        // On to the end: every torrent once, 14 pages.
        std::set<int> ids;
        for (const auto *page : {&first, &second})
            for (const auto &row : page->rows)
                ids.insert(row.record.id);
        int pagesSeen = 2;
        while (c->state().nextEnabled) {
            pages.nextPage();
            QVERIFY(c->waitPage());
            ++pagesSeen;
            for (const auto &row : pages.catalogRows())
                ids.insert(row.record.id);
        }
        QCOMPARE(pagesSeen, 14);
        QCOMPARE(ids.size(), std::size_t(344));
        QCOMPARE(pages.model()->rowCount(), 344 - 13 * 25);
        // "end" leaves the tool tip and the start value as they were.
        QCOMPARE(s.nextToolTip, u"Next Page (325-344)"_s);
        QCOMPARE(pages.nextPageStart(), std::string("325"));

        // And back to the first page.
        int back = 0;
        while (c->state().prevEnabled) {
            pages.prevPage();
            QVERIFY(c->waitPage());
            ++back;
        }
        QCOMPARE(back, 13);
        QCOMPARE(c->names(), namesOf(first));
        QVERIFY(s.nextEnabled);

        // Refresh empties the description before it loads and gets its button back.
        pages.showDescription(0);
        QVERIFY(!s.description.isEmpty());
        server_->clearRequests();
        pages.refresh();
        QCOMPARE(c->state().description, QString());
        QVERIFY(!c->state().refreshEnabled);
        QVERIFY(c->waitPage());
        QVERIFY(c->state().refreshEnabled);
        QCOMPARE(c->names(), namesOf(first));
        QCOMPARE(requests(), QStringList{u"GET /tarnfold/list.php?id=abc123&client=Tarnwell"_s});

        // Stop: everything idle, then the log-out.
        pages.showDescription(1);
        server_->clearRequests();
        c->connection().stop();
        checkIdle(*c);
        QCOMPARE(c->banner->last().at(0).toBool(), false);
        QCOMPARE(stopped.size(), 1);
        QTRY_COMPARE(requests(), QStringList{u"GET /tarnfold/out.php?id=abc123&client=Tarnwell"_s});
        QCOMPARE(c->messages->size(), 0);
        QCOMPARE(c->connected->size(), 1);
    }

    void loginAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("time-out") << u"delay"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("refused connection") << u"closed"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("empty answer") << u"body"_s << QByteArray("") << kNotActive << u"disconnected"_s;
        QTest::newRow("no CR") << u"body"_s << QByteArray("ok") << kNotActive << u"disconnected"_s;
        QTest::newRow("HTTP 500") << u"status500"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("over the cap") << u"cap"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("OK instead of ok") << u"body"_s << QByteArray("OK\r") << kRefused << u"refused"_s;
        QTest::newRow("ok with more lines")
            << u"body"_s << QByteArray("ok\rwelcome\r") << QString() << u"connected"_s;
        QTest::newRow("CR LF line ends") << u"crlf"_s << QByteArray() << QString() << u"connected"_s;
    }

    // Every log-in answer reaches the state and message of its row.
    void loginAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, outcome);

        std::unique_ptr<Client> c;
        if (mode == u"closed") {
            c = client(kMaxTextBytes, "127.0.0.1:" + std::to_string(closedPort()));
        } else if (mode == u"cap") {
            c = client(2); // "ok\r" is three bytes
        } else {
            c = client();
            if (mode == u"body")
                server_->misbehaveBody(kLoginPath.toStdString(), body.toStdString());
            else
                misbehave(kLoginPath, mode, mode == u"delay" ? kSlowMs : 0);
        }
        QVERIFY(c->connectAndWait());
        QCOMPARE(c->finished->size(), 1);

        if (message.isEmpty()) {
            QCOMPARE(c->messages->size(), 0);
        } else {
            QCOMPARE(c->messages->size(), 1);
            QCOMPARE(::message(*c, 0), message);
            QCOMPARE(kind(*c, 0), MessageKind::Error);
        }

        const CatalogControlsState &s = c->state();
        if (outcome == u"disconnected") {
            QCOMPARE(c->finished->at(0).at(0).toBool(), false);
            checkIdle(*c);
            QCOMPARE(c->banner->size(), 2);
            QCOMPARE(c->banner->last().at(0).toBool(), false);
        } else if (outcome == u"refused") {
            // Half-open: only Stop leads on; the banner stays.
            QCOMPARE(c->finished->at(0).at(0).toBool(), false);
            QVERIFY(!c->isConnected());
            QVERIFY(!s.connectEnabled);
            QVERIFY(s.stopEnabled);
            QVERIFY(!s.refreshEnabled && !s.searchEnabled && !s.commentEnabled && !s.rateEnabled);
            QCOMPARE(c->banner->size(), 1);
            QCOMPARE(s.panel1, kStopped);
            QCOMPARE(s.panel4, u"Web Browser: Not Active"_s);
            QCOMPARE(c->client->pages().model()->rowCount(), 0);
        } else {
            QCOMPARE(c->finished->at(0).at(0).toBool(), true);
            QVERIFY(c->isConnected());
            QCOMPARE(c->client->pages().model()->rowCount(), 25);
        }
        QCOMPARE(c->connected->size(), outcome == u"connected" ? 1 : 0);
    }

    void firstPageAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("panels"); // panels 1 to 3
        QTest::addColumn<QString>("next");       // tool tip when enabled, empty when disabled
        QTest::addColumn<QString>("prev");

        const QStringList untouched = {kStopped, u"Total Users: 0"_s, u"Total Torrents: 0"_s};
        const QStringList read = {kRunning, u"Total Users: 12"_s, u"Total Torrents: 345"_s};
        const auto bytes = [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); };

        QTest::newRow("time-out") << u"delay"_s << QByteArray() << false << 0 << untouched << QString()
                                  << QString();
        QTest::newRow("HTTP 500") << u"status500"_s << QByteArray() << false << 0 << untouched << QString()
                                  << QString();
        QTest::newRow("over the cap")
            << u"cap"_s << QByteArray() << false << 0 << untouched << QString() << QString();
        QTest::newRow("empty answer")
            << u"body"_s << QByteArray() << false << 0 << untouched << QString() << QString();
        QTest::newRow("no CR") << u"body"_s << QByteArray("12") << false << 0 << untouched << QString()
                               << QString();
        QTest::newRow("one header line")
            << u"body"_s << QByteArray("12\r") << false << 0
            << QStringList{kStopped, u"Total Users: 12"_s, u"Total Torrents: 0"_s} << QString() << QString();
        QTest::newRow("three header lines") << u"body"_s << QByteArray("12\r345\r20\r") << false << 0 << read
                                            << u"Next Page (20-345)"_s << QString();
        // One bad line stands for them all (their kinds are the protocol suite's): the rows
        // before it stay, later lines are not read.
        QTest::newRow("record with eight fields")
            << u"body"_s
            << bytes(kHeader + kGood1 + kGood2 +
                     "3\x01"
                     "Eight[127.0.0.1].torrent\x01"
                     "d\x01"
                     "1\x01"
                     "1\x01"
                     "0\x01"
                     "0\x01"
                     "1\x01"
                     "1\r" +
                     kGood1)
            << false << 2 << read << u"Next Page (20-345)"_s << QString();
        // Line feeds stay at the start of the next line: the markers no longer match.
        QTest::newRow("CR LF line ends")
            << u"body"_s
            << QByteArray("12\r\n345\r\n20\r\nend\r\n1\x01"
                          "A[127.0.0.1].torrent\x01"
                          "d\x01"
                          "1\x01"
                          "1\x01"
                          "0\x01"
                          "0\x01"
                          "1\x01"
                          "1\x01\r\n")
            << false << 0 << QStringList{kRunning, u"Total Users: 12"_s, u"Total Torrents: \n345"_s}
            << u"Next Page (\n20-\n345)"_s << u"Prev Page (\nend-\n345)"_s;
        QTest::newRow("category outside 1 to 11")
            << u"body"_s
            << bytes(kHeader + kGood1 +
                     recordLine({"3", "Odd[127.0.0.1].torrent", "d", "12", "1", "0", "0", "1", "1"}))
            << true << 2 << read << u"Next Page (20-345)"_s << QString();
        QTest::newRow("empty catalogue")
            << u"body"_s << QByteArray("12\rempty\r") << true << 0
            << QStringList{kRunning, u"Total Users: 12"_s, u"Total Torrents: 0"_s} << QString() << QString();
    }

    // The first page after an accepted log-in, for each row of the page failure table.
    void firstPageAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, rows);
        QFETCH(QStringList, panels);
        QFETCH(QString, next);
        QFETCH(QString, prev);

        // Large enough for the log-in, too small for a real page.
        auto c = client(mode == u"cap" ? 1024 : kMaxTextBytes);
        if (mode == u"body")
            server_->misbehaveBody(kListPath.toStdString(), body.toStdString());
        else if (mode != u"cap")
            misbehave(kListPath, mode, mode == u"delay" ? kSlowMs : 0);
        QVERIFY(c->connectAndWait());
        QCOMPARE(c->finished->at(0).at(0).toBool(), ok);
        QCOMPARE(c->isConnected(), ok);

        const bool emptyCatalogue = body == "12\rempty\r";
        if (ok && !emptyCatalogue) {
            QCOMPARE(c->messages->size(), 0);
        } else {
            QCOMPARE(c->messages->size(), 1);
            QCOMPARE(::message(*c, 0), ok ? u"No torrents found..."_s : kPageFailed);
            QCOMPARE(kind(*c, 0), ok ? MessageKind::Notice : MessageKind::Error);
        }

        const CatalogControlsState &s = c->state();
        QCOMPARE(c->client->pages().model()->rowCount(), rows);
        QCOMPARE(c->client->pages().catalogRows().size(), std::size_t(rows));
        QCOMPARE((QStringList{s.panel1, s.panel2, s.panel3}), panels);
        QCOMPARE(s.panel4, ok ? u"Web Browser: Active"_s : u"Web Browser: Not Active"_s);
        QCOMPARE(s.nextEnabled, !next.isEmpty());
        QCOMPARE(s.nextToolTip, next.isEmpty() ? u"Next Page"_s : next);
        QCOMPARE(s.prevEnabled, !prev.isEmpty());
        QCOMPARE(s.prevToolTip, prev.isEmpty() ? u"Prev Page"_s : prev);

        // Connected or half-open after a failed page: Stop enabled, catalogue commands on,
        // Connect off, the banner still shown.
        QVERIFY(!s.connectEnabled);
        QVERIFY(s.stopEnabled);
        QVERIFY(s.refreshEnabled && s.searchEnabled && s.commentEnabled && s.rateEnabled);
        QCOMPARE(c->banner->size(), 1);
        QCOMPARE(c->connected->size(), ok ? 1 : 0);

        // Rows that stayed show their own description; nothing else.
        if (rows > 0) {
            c->client->pages().showDescription(0);
            QCOMPARE(s.description, u"first"_s);
        }
        c->client->pages().showDescription(rows); // no record there
        QCOMPARE(s.description, rows > 0 ? u"first"_s : QString());

        // From here Stop always reaches Disconnected.
        c->connection().stop();
        checkIdle(*c);
    }

    void refreshFailureKeepsRowsBeforeTheBadLine()
    {
        auto c = client();
        CatalogPageController &pages = c->client->pages();
        QVERIFY(c->connectAndWait());
        QVERIFY(c->isConnected());
        c->pages->clear();

        server_->misbehaveBody(kListPath.toStdString(),
                               kHeader + kGood1 + kGood2 + "bad line without fields\r");
        pages.showDescription(3);
        pages.refresh();
        QVERIFY(c->waitPage());
        QCOMPARE(c->pages->at(0).at(0).toBool(), false);
        // The failed page is said, and the program stays connected.
        QCOMPARE(c->messages->size(), 1);
        QCOMPARE(::message(*c, 0), kPageFailed);
        QCOMPARE(kind(*c, 0), MessageKind::Error);
        QVERIFY(c->isConnected());
        QCOMPARE(c->names(), (QStringList{u"Good One"_s, u"Good Two"_s}));
        QVERIFY(c->state().refreshEnabled);
        QVERIFY(c->state().stopEnabled);
        QCOMPARE(c->state().panel3, u"Total Torrents: 345"_s);
        pages.showDescription(1);
        QCOMPARE(c->state().description, u"second"_s);

        // A failed transfer on Next: the list empties and panels stay; it is said, and Next
        // can be pressed again (it was greyed with nothing to show).
        c->messages->clear();
        misbehave(kListPath, u"status500"_s);
        pages.nextPage();
        QVERIFY(!c->state().nextEnabled); // while it loads
        QVERIFY(c->waitPage());
        QCOMPARE(pages.model()->rowCount(), 0);
        QVERIFY(c->state().nextEnabled);
        QCOMPARE(c->state().panel3, u"Total Torrents: 345"_s);
        QCOMPARE(c->state().description, QString());
        QCOMPARE(c->messages->size(), 1);
        QCOMPARE(::message(*c, 0), kPageFailed);

        // Pressed again once the server is back: the page comes.
        server_->reset();
        pages.nextPage();
        QVERIFY(c->waitPage());
        QVERIFY(pages.model()->rowCount() > 0);
        QCOMPARE(c->messages->size(), 1);
    }

    // Stop, then Connect at once while the server is slow to answer the log-out: the new
    // log-in goes out only after the log-out has ended, so the server cannot end the new
    // session with the old log-out.
    void connectWaitsForTheLogout()
    {
        auto c = client();
        QVERIFY(c->connectAndWait());
        c->finished->clear();
        misbehave(u"/tarnfold/out.php"_s, u"delay"_s, kSlowMs);
        c->connection().stop();
        QSignalSpy logoutEnded(c->client->transfers().inFlight(Purpose::Logout), &Transfer::finished);
        c->connection().connectToCatalog();
        QVERIFY(c->connection().isConnecting());
        QVERIFY(!c->client->transfers().inFlight(Purpose::Login));

        QVERIFY(logoutEnded.wait(10000));
        QVERIFY(c->client->transfers().inFlight(Purpose::Login)); // right after, not before
        QVERIFY(c->finished->wait(10000));
        QCOMPARE(c->finished->at(0).at(0).toBool(), true);
        QVERIFY(c->isConnected());
        const QStringList asked = requests();
        QCOMPARE(asked.filter(u"/tarnfold/log.php"_s).size(), 2);
        const auto last = [&asked](const QString &path) {
            for (qsizetype k = asked.size() - 1; k >= 0; --k)
                if (asked[k].contains(path))
                    return k;
            return qsizetype(-1);
        };
        QVERIFY(last(u"/tarnfold/out.php"_s) >= 0);
        QVERIFY(last(u"/tarnfold/out.php"_s) < last(u"/tarnfold/log.php"_s));
    }

    // The update check of the first Connect, cut short by Stop, runs at the next Connect; a
    // check that ran and failed does not.
    void updateCheckCutShortByStopRunsAgain_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("checksAfterSecondConnect");
        QTest::newRow("stopped while it ran") << u"delay"_s << 2;
        QTest::newRow("ran and failed") << u"status500"_s << 1;
    }
    void updateCheckCutShortByStopRunsAgain()
    {
        QFETCH(QString, mode);
        QFETCH(int, checksAfterSecondConnect);
        const auto checks = [this] { return server_->countRequests("GET /tarnfold/update.php"); };
        auto c = client();
        misbehave(u"/tarnfold/update.php"_s, mode, mode == u"delay" ? kSlowMs : 0);
        QVERIFY(c->connectAndWait());
        QTRY_COMPARE(checks(), 1);
        UpdateChecker &checker = c->client->update().checker();
        if (mode == u"status500")
            QTRY_VERIFY(!checker.isRunning());
        else
            QVERIFY(checker.isRunning());
        c->connection().stop();
        QVERIFY(!checker.isRunning());
        QCOMPARE(checker.hasChecked(), mode != u"delay");

        server_->reset();
        c->finished->clear();
        QVERIFY(c->connectAndWait());
        QCOMPARE(c->finished->at(0).at(0).toBool(), true);
        if (checksAfterSecondConnect == 2)
            QTRY_COMPARE(checks(), 2);
        else
            QVERIFY(!checker.isRunning() && !c->client->transfers().inFlight(Purpose::UpdateCheck));
        QCOMPARE(checks(), checksAfterSecondConnect);
        QVERIFY(checker.hasChecked());
    }

    void aNewPageSupersedesTheOneLoading()
    {
        auto c = client();
        CatalogPageController &pages = c->client->pages();
        QVERIFY(c->connectAndWait());
        const QStringList first = c->names();
        c->pages->clear();

        misbehave(kListPath, u"delay"_s, 600);
        pages.nextPage(); // page 2, slow
        QSignalSpy superseded(c->client->transfers().inFlight(Purpose::Page), &Transfer::cancelled);
        pages.refresh(); // page 1, also slow: only this one counts
        // The first request is cancelled, so its answer can never arrive.
        QCOMPARE(superseded.size(), 1);
        QVERIFY(c->waitPage());
        QCOMPARE(c->pages->size(), 1);
        QCOMPARE(c->names(), first);
        QVERIFY(c->state().refreshEnabled);
        QVERIFY(c->state().nextEnabled);
        QVERIFY(!c->state().prevEnabled);

        // A Refresh superseded by Next still gets its button back.
        c->pages->clear();
        pages.refresh();
        QVERIFY(!c->state().refreshEnabled);
        QSignalSpy refreshCancelled(c->client->transfers().inFlight(Purpose::Page), &Transfer::cancelled);
        pages.nextPage();
        QCOMPARE(refreshCancelled.size(), 1);
        QVERIFY(c->state().refreshEnabled);
        QVERIFY(c->waitPage());
        QCOMPARE(c->pages->size(), 1);
        QVERIFY(c->state().refreshEnabled);
        QVERIFY(c->state().prevEnabled);
    }

    void stopDuringSlowConnect_data()
    {
        QTest::addColumn<QString>("slowPath");
        QTest::newRow("during the log-in") << kLoginPath;
        QTest::newRow("during the first page") << kListPath;
    }

    // Stop cancels the Connect: it ends Disconnected and no later step of that Connect runs.
    void stopDuringSlowConnect()
    {
        QFETCH(QString, slowPath);
        TransferSettings settings;
        settings.textTimeoutMs = 3 * kSlowMs; // the answer would come, late
        Client c(host(), settings);
        misbehave(slowPath, u"delay"_s, kSlowMs);

        c.connection().connectToCatalog();
        if (slowPath == kListPath)
            QTRY_VERIFY(c.client->pages().isLoading());
        QVERIFY(c.connection().isConnecting());
        const QString seen = u"GET "_s + slowPath;
        QTRY_VERIFY(requests().filter(seen).size() == 1);
        const Purpose slow = slowPath == kListPath ? Purpose::Page : Purpose::Login;
        QSignalSpy cancelled(c.client->transfers().inFlight(slow), &Transfer::cancelled);
        c.connection().stop();
        QVERIFY(!c.connection().isConnecting());
        checkIdle(c);

        // The slow request is cancelled: its late answer has no way in.
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!c.client->transfers().inFlight(slow));
        QTRY_VERIFY(requests().contains(u"GET /tarnfold/out.php?id=abc123&client=Tarnwell"_s));
        checkIdle(c);
        QCOMPARE(c.finished->size(), 0);
        QCOMPARE(c.connected->size(), 0);
        QCOMPARE(c.messages->size(), 0);
        QCOMPARE(c.banner->last().at(0).toBool(), false);

        // And the next Connect works.
        server_->reset();
        QVERIFY(c.connectAndWait());
        QCOMPARE(c.finished->at(0).at(0).toBool(), true);
        QVERIFY(c.isConnected());
    }
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "tst_connection.moc"
