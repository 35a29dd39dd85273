// The search through the client core alone: the query cleaned and checked, the request it
// sends, the results, their count and descriptions, the failures, and Stop. Against the demo
// server (its real search, or exact answer bytes). The kinds of bad record line and the
// cleaning of single characters are the protocol suite's.

#include "core_fixture.h"

#include "protocol/text.h"

using namespace core_test;
using tarnwell::testing::DemoServerProcess;

namespace {

const QString kErrorsHead = u"The program has found the following errors:\r\n"_s;
const QString kNoQuery = u"Insert Query String to search...\r\n"_s;
const QString kNoCategory = u"Insert Category of yours file..."_s;
const QString kSearchFailed = u"Search error try again later..."_s;
constexpr char kSearchPath[] = "/tarnfold/search.php";
constexpr int kWaitMs = 15000;

QString searchTarget(int category, const QByteArray &encodedQuery)
{
    return u"/tarnfold/search.php?id="_s + kInstallId + u"&client=Tarnwell&cat="_s +
           QString::number(category) + u"&query="_s + QString::fromLatin1(encodedQuery);
}

std::string line(int id)
{
    return recordLine({std::to_string(id), "T" + std::to_string(id) + "[127.0.0.1].torrent", "about it", "6",
                       "2048", "2", "9", "5", "12"});
}

} // namespace

class SearchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;

    std::unique_ptr<Client> connected(TransferSettings settings = {})
    {
        auto c = std::make_unique<Client>("127.0.0.1:" + std::to_string(server_->port()), settings);
        if (!c->connectAndWait() || !c->isConnected())
            return nullptr;
        c->messages->clear();
        server_->clearRequests();
        return c;
    }

    // Searches and waits for the end of the request; false when none went out or it failed.
    static bool search(Client &c, const QString &query, const QString &category)
    {
        QSignalSpy finished(&c.client->search(), &SearchController::searchFinished);
        c.client->search().search(query, category);
        if (!c.client->search().isSearching())
            return false;
        return finished.wait(kWaitMs) && finished.first().first().toBool();
    }

    static QList<int> ids(const Client &c)
    {
        QList<int> out;
        for (const auto &row : c.client->search().searchRows())
            out << row.record.id;
        return out;
    }

  private slots:
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void init()
    {
        server_->reset();
        server_->clearRequests();
    }

    // The cleaning, the two checks and what goes into the address.
    void queryAndChecks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("category"); // empty: none chosen
        QTest::addColumn<QString>("shown");    // what the query box is given at once
        QTest::addColumn<QString>("message");  // empty: the search is sent
        QTest::addColumn<int>("sentCategory");
        QTest::addColumn<QByteArray>("sentQuery");

        QTest::newRow("ampersand") << u"rock & roll"_s << u"All"_s << u"rock   roll"_s << QString() << 0
                                   << QByteArray("rock%20%20%20roll");
        QTest::newRow("capital C cedilla")
            << u"Çava"_s << u"Adult"_s << u"ava"_s << QString() << 11 << QByteArray("ava");
        // Typed as the keyboard gives them: each becomes its Windows-1252 byte, then a space.
        QTest::newRow("every forbidden key")
            << u"x|\\!£$%&/=?^ç°§,;:-'\"()y"_s << u"Music"_s << u"x"_s + QString(22, u' ') + u"y"_s
            << QString() << 2 << "x" + QByteArray("%20").repeated(22) + "y";
        QTest::newRow("Windows-1252 letter")
            << u"crème"_s << u"TV"_s << u"crème"_s << QString() << 3 << QByteArray("cr%E8me");

        QTest::newRow("spaces only") << u"   "_s << u"Music"_s << QString() << kErrorsHead + kNoQuery << 0
                                     << QByteArray();
        QTest::newRow("outside the code page")
            << u"日本"_s << u"All"_s << QString() << kErrorsHead + kNoQuery << 0 << QByteArray();
        QTest::newRow("no category") << u"rock"_s << QString() << u"rock"_s << kErrorsHead + kNoCategory << 0
                                     << QByteArray();
        QTest::newRow("neither") << QString() << QString() << QString()
                                 << kErrorsHead + kNoQuery + kNoCategory << 0 << QByteArray();
    }
    void queryAndChecks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, category);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        QFETCH(int, sentCategory);
        QFETCH(QByteArray, sentQuery);

        auto c = connected();
        QVERIFY(c);
        SearchController &search = c->client->search();
        QSignalSpy box(&search, &SearchController::queryTextChanged);
        QSignalSpy finished(&search, &SearchController::searchFinished);
        search.search(typed, category);
        QVERIFY(!box.isEmpty());
        QCOMPARE(box.first().first().toString(), shown);
        if (!message.isEmpty()) {
            QCOMPARE(c->messages->size(), 1);
            QCOMPARE(c->messages->at(0).at(0).toString(), message);
            QCOMPARE(c->messages->at(0).at(1).value<MessageKind>(), MessageKind::Error);
            QCOMPARE(box.size(), 1); // the box keeps the cleaned text
            QVERIFY(!search.isSearching());
            // No transfer exists, so no request can go out later.
            QVERIFY(!c->client->transfers().inFlight(Purpose::Search));
            QCOMPARE(requestsTo(*server_, kSearchPath), QStringList());
            QVERIFY(c->state().searchEnabled);
            return;
        }
        QVERIFY(!c->state().searchEnabled); // held while it runs
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(requestsTo(*server_, kSearchPath), QStringList{searchTarget(sentCategory, sentQuery)});
        QCOMPARE(box.last().first().toString(), QString()); // emptied once the search ran
        QVERIFY(c->state().searchEnabled);
        QCOMPARE(c->messages->size(), 0);
    }

    // The real catalogue: results, their count, a description for each, and Stop empties them.
    void searchTheCatalogue()
    {
        auto c = connected();
        QVERIFY(c);
        SearchController &search = c->client->search();
        QVERIFY(this->search(*c, u"Café"_s, u"Music"_s));
        QCOMPARE(requestsTo(*server_, kSearchPath).last(), searchTarget(2, "Caf%E9"));

        const auto &rows = search.searchRows();
        QVERIFY(!rows.empty());
        QCOMPARE(search.model()->rowCount(), int(rows.size()));
        QCOMPARE(search.state().count, QString::number(rows.size()));
        for (const auto &row : rows) {
            QCOMPARE(row.category, int16_t(2));
            const QString words = text(row.record.serverFileName + row.record.description).toLower();
            QVERIFY2(words.contains(u"café"_s), qPrintable(words));
        }
        for (std::size_t k : {std::size_t(0), rows.size() - 1}) {
            search.showDescription(int(k));
            QCOMPARE(search.state().description, text(rows[k].record.description));
        }
        search.showDescription(int(rows.size())); // no record there: nothing changes
        QCOMPARE(search.state().description, text(rows.back().record.description));

        // Stop empties the tab and switches "Search..." off.
        c->connection().stop();
        QCOMPARE(search.model()->rowCount(), 0);
        QCOMPARE(search.state().count, u"0"_s);
        QCOMPARE(search.state().description, QString());
        QVERIFY(!c->state().searchEnabled);
    }

    // A failed check leaves the last results listed, and the count says how many are listed:
    // the search box emptied by the search, searched again as it is, and a query of
    // punctuation only.
    void failedCheckKeepsTheResults()
    {
        auto c = connected();
        QVERIFY(c);
        SearchController &search = c->client->search();
        QVERIFY(this->search(*c, u"Lighthouses"_s, u"All"_s));
        const int rows = search.model()->rowCount();
        QVERIFY(rows > 0);
        QCOMPARE(search.state().count, QString::number(rows));

        for (const QString &query : {QString(), u"  &  "_s}) {
            search.showDescription(0);
            QVERIFY(!search.state().description.isEmpty());
            c->messages->clear();
            search.search(query, u"All"_s);
            QCOMPARE(c->messages->size(), 1);
            QCOMPARE(c->messages->at(0).at(0).toString(), kErrorsHead + kNoQuery);
            QCOMPARE(search.model()->rowCount(), rows);
            QCOMPARE(search.state().count, QString::number(rows));
            QCOMPARE(search.state().description, QString());
        }
    }

    // Exact answer bytes: "no", good records, and malformed answers, which keep the rows before
    // the bad line and say so once.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("ok");
        const auto bytes = [](const std::string &s) { return QByteArray::fromStdString(s); };
        QByteArray eight = bytes(line(9));
        eight.chop(2); // the last field loses its code-1 terminator
        eight.append('\r');

        QTest::newRow("no matches") << QByteArray("no\r") << QList<int>{} << u"0"_s << true;
        QTest::newRow("no, then more")
            << QByteArray("no\r") + bytes(line(1)) << QList<int>{} << u"0"_s << true;
        QTest::newRow("three records")
            << bytes(line(1) + line(2) + line(3)) << QList<int>{1, 2, 3} << u"3"_s << true;
        QTest::newRow("empty answer") << QByteArray() << QList<int>{} << u"0"_s << false;
        // After a bad line the count says what is listed, not what was sent.
        QTest::newRow("short line") << bytes(line(1)) + eight + bytes(line(3)) << QList<int>{1} << u"1"_s
                                    << false;
        QTest::newRow("CR LF line ends")
            << bytes(line(1)).replace("\r", "\r\n") + bytes(line(2)).replace("\r", "\r\n") << QList<int>{1}
            << u"1"_s << false;
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, ids);
        QFETCH(QString, count);
        QFETCH(bool, ok);
        server_->misbehaveBody(kSearchPath, body.toStdString());

        auto c = connected();
        QVERIFY(c);
        QSignalSpy box(&c->client->search(), &SearchController::queryTextChanged);
        QCOMPARE(search(*c, u"rock"_s, u"All"_s), ok);
        QCOMPARE(SearchTest::ids(*c), ids);
        QCOMPARE(c->client->search().model()->rowCount(), int(ids.size()));
        QCOMPARE(c->client->search().state().count, count);
        QCOMPARE(c->messages->size(), ok ? 0 : 1);
        if (!ok) {
            QCOMPARE(c->messages->at(0).at(0).toString(), kSearchFailed);
            QCOMPARE(c->messages->at(0).at(1).value<MessageKind>(), MessageKind::Error);
        }
        // Emptied after a search that ran; kept for another try after a failed one.
        QCOMPARE(box.last().first().toString(), ok ? QString() : u"rock"_s);
        QVERIFY(c->state().searchEnabled);
    }

    // The request fails: the same outcome as a malformed answer.
    void failedRequests_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("arg");
        QTest::newRow("HTTP 500") << u"status500"_s << qint64(0);
        QTest::newRow("time-out") << u"delay"_s << qint64(2500);
        QTest::newRow("cut short") << u"truncate"_s << qint64(5);
    }
    void failedRequests()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, arg);
        server_->misbehave(kSearchPath, mode.toStdString(), arg);

        auto c = connected(TransferSettings{1000, 10000});
        QVERIFY(c);
        QSignalSpy finished(&c->client->search(), &SearchController::searchFinished);
        c->client->search().search(u"Lighthouses"_s, u"All"_s); // an answer longer than the cut
        QVERIFY(!c->state().searchEnabled);
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(c->messages->size(), 1);
        QCOMPARE(c->messages->at(0).at(0).toString(), kSearchFailed);
        QCOMPARE(c->client->search().model()->rowCount(), 0);
        QCOMPARE(c->client->search().state().count, u"0"_s);
        QVERIFY(c->state().searchEnabled);
    }

    // Stop while the answer is on its way: the late answer changes nothing.
    void stopDropsTheSearch()
    {
        server_->misbehave(kSearchPath, "delay", 600);
        auto c = connected();
        QVERIFY(c);
        SearchController &search = c->client->search();
        QSignalSpy finished(&search, &SearchController::searchFinished);
        search.search(u"Lighthouses"_s, u"All"_s);
        QVERIFY(search.isSearching());
        QSignalSpy cancelled(c->client->transfers().inFlight(Purpose::Search), &Transfer::cancelled);
        c->connection().stop();
        QCOMPARE(cancelled.size(), 1); // the late answer has no way in
        QVERIFY(!search.isSearching());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(search.model()->rowCount(), 0);
        QCOMPARE(search.state().count, u"0"_s);
        QCOMPARE(c->messages->size(), 0);
        QVERIFY(!c->state().searchEnabled);
    }
};

QTEST_GUILESS_MAIN(SearchTest)
#include "tst_search.moc"
