// The "Search" tab through its real widgets: typing into `query`, choosing `cat`, pressing
// "Search...", reading the list, `Label4`, `descr` and the message window, against the demo
// server on a loopback port (its real search, or exact answer bytes).

#include "catalog_window_fixture.h"

#include "protocol/text.h"

#include <QTcpServer>

using namespace catalog_test;
using tarnwell::core::SearchController;
using tarnwell::core::TransferSettings;
using tarnwell::testing::DemoServerProcess;

namespace {

// The message window shows this head followed by one line for each failed check. kNoQuery ends in
// CR LF so that kNoCategory can follow it, as in the "neither" row.
const QString kErrorsHead = u"The program has found the following errors:\r\n"_s;
const QString kNoQuery = u"Insert Query String to search...\r\n"_s;
const QString kNoCategory = u"Insert Category of yours file..."_s;
const QString kSearchFailed = u"Search error try again later..."_s;

// The exact target the search is expected to request: the install id, the client name, the
// category number and the query's already percent-encoded bytes. For example, searchTarget(2,
// "Caf%E9") is the target for "Café" in Music.
QString searchTarget(int category, const QByteArray &encodedQuery)
{
    return u"/tarnfold/search.php?id="_s + kInstallId + u"&client=Tarnwell&cat="_s +
           QString::number(category) + u"&query="_s + QString::fromLatin1(encodedQuery);
}

} // namespace

// Every test builds its own CatalogWindow against one demo server that lives for the whole suite.
class SearchTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<DemoServerProcess> server_;

    // Presses "Search..." with what is typed and chosen now.
    static void press(CatalogWindow &w) { QTest::mouseClick(w.ui().searchButton, Qt::LeftButton); }

  private slots:
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void init()
    {
        // Reset and cleared before each test so that canned answers and the logged requests do not
        // carry over.
        server_->reset();
        server_->clearRequests();
    }

    // The cleaning, the two checks and what goes into the address.
    void queryAndChecks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("category"); // empty: none chosen
        QTest::addColumn<QString>("shown");    // the box right after the press
        QTest::addColumn<QString>("message");  // empty: the search is sent
        QTest::addColumn<int>("sentCategory");
        QTest::addColumn<QByteArray>("sentQuery");

        // "&" becomes a space instead of being removed. "rock & roll" therefore has three spaces,
        // each sent as %20.
        QTest::newRow("ampersand") << u"rock & roll"_s << u"All"_s << u"rock   roll"_s << QString() << 0
                                   << QByteArray("rock%20%20%20roll");
        QTest::newRow("vertical bar")
            << u"a|b"_s << u"Movies"_s << u"a b"_s << QString() << 1 << QByteArray("a%20b");
        // The capital C cedilla is dropped entirely, unlike the other forbidden keys, which become
        // spaces.
        QTest::newRow("capital C cedilla")
            << u"Çava"_s << u"Adult"_s << u"ava"_s << QString() << 11 << QByteArray("ava");
        // Each of the 22 forbidden keys between x and y becomes one space, so 22 %20 are sent.
        QTest::newRow("every forbidden key")
            << u"x|\\!£$%&/=?^ç°§,;:-'\"()y"_s << u"Music"_s << u"x"_s + QString(22, u' ') + u"y"_s
            << QString() << 2 << "x" + QByteArray("%20").repeated(22) + "y";
        QTest::newRow("spaces trimmed, inner kept")
            << u"  a  b  "_s << u"Book"_s << u"a  b"_s << QString() << 10 << QByteArray("a%20%20b");
        // è is sent as its single Windows-1252 byte, %E8.
        QTest::newRow("Windows-1252 letter")
            << u"crème"_s << u"TV"_s << u"crème"_s << QString() << 3 << QByteArray("cr%E8me");

        // After cleaning, nothing remains, so the box is emptied and the no-query line is shown.
        QTest::newRow("spaces only") << u"   "_s << u"Music"_s << QString() << kErrorsHead + kNoQuery << 0
                                     << QByteArray();
        QTest::newRow("forbidden only")
            << u"?!&"_s << u"Music"_s << QString() << kErrorsHead + kNoQuery << 0 << QByteArray();
        // Characters that Windows-1252 cannot encode leave nothing, just like an empty query.
        QTest::newRow("outside the code page")
            << u"日本"_s << u"All"_s << QString() << kErrorsHead + kNoQuery << 0 << QByteArray();
        // Without a category, the box keeps "rock" and only the category line is shown.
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

        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        // Requests made while connecting are cleared, so only the search's own request is counted.
        server_->clearRequests();
        typeText(w.ui().queryBox, typed);
        QCOMPARE(w.ui().queryBox->text(), typed);
        // For an empty category, findText is expected to give -1 and leave no entry chosen; the
        // next line checks this.
        w.ui().categoryBox->setCurrentIndex(w.ui().categoryBox->findText(category));
        QCOMPARE(w.ui().categoryBox->currentText(), category);

        QSignalSpy finished(&w.client->search(), &SearchController::searchFinished);
        press(w);
        // The box shows the cleaned text right after the press, before any answer arrives.
        QCOMPARE(w.ui().queryBox->text(), shown);
        QCOMPARE(w.messageText(), message);
        if (!message.isEmpty()) {
            // A failed check shows the stop picture and sends nothing.
            QCOMPARE(w.messages().window()->stopPicture->isVisible(), true);
            QVERIFY(!w.client->search().isSearching());
            // No transfer exists, so no request can go out later.
            QVERIFY(!w.client->transfers().inFlight(tarnwell::core::Purpose::Search));
            QCOMPARE(requestsTo(*server_, kSearchPath), QStringList());
            return;
        }
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(requestsTo(*server_, kSearchPath), QStringList{searchTarget(sentCategory, sentQuery)});
        QCOMPARE(w.ui().queryBox->text(), QString()); // emptied once the search ran
        QVERIFY(w.ui().searchButton->isEnabled());
    }

    // A failed check leaves the last results listed, with the count at "0".
    void failedCheckKeepsTheResults()
    {
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QVERIFY(w.search(u"Lighthouses"_s, u"All"_s));
        const int rows = w.ui().searchList->model()->rowCount();
        QVERIFY(rows > 0);
        CatalogWindow::clickRow(w.ui().searchList, 0);
        QVERIFY(!w.ui().searchDescriptionBox->toPlainText().isEmpty());

        // "  &  " cleans down to nothing, so the no-query check fails.
        typeText(w.ui().queryBox, u"  &  "_s);
        press(w);
        QCOMPARE(w.messageText(), kErrorsHead + kNoQuery);
        // The old rows stay listed, but the count reads 0 and the description is cleared.
        QCOMPARE(w.ui().searchList->model()->rowCount(), rows);
        QCOMPARE(w.ui().resultCount->text(), u"0"_s);
        QCOMPARE(w.ui().searchDescriptionBox->toPlainText(), QString());
    }

    // The real catalogue: results, their count, a description on a click and on the keyboard.
    void searchTheCatalogue()
    {
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QVERIFY(w.search(u"Café"_s, u"Music"_s));
        // "Café" in Music goes out as category 2 with the query "Caf%E9".
        QCOMPARE(requestsTo(*server_, kSearchPath).last(), searchTarget(2, "Caf%E9"));

        const auto &rows = w.client->search().searchRows();
        QVERIFY(!rows.empty());
        QCOMPARE(w.ui().searchList->model()->rowCount(), int(rows.size()));
        QCOMPARE(w.ui().resultCount->text(), QString::number(rows.size()));
        // Every row is in category 2, and its name or description contains "café" when
        // lower-cased.
        for (const auto &row : rows) {
            QCOMPARE(row.category, int16_t(2));
            const QString text =
                QString::fromStdString(
                    tarnwell::protocol::windows1252ToUtf8(row.record.serverFileName + row.record.description))
                    .toLower();
            QVERIFY2(text.contains(u"café"_s), qPrintable(text));
        }
        const auto description = [&](std::size_t k) {
            return QString::fromStdString(tarnwell::protocol::windows1252ToUtf8(rows[k].record.description));
        };
        CatalogWindow::clickRow(w.ui().searchList, 0);
        QCOMPARE(w.ui().searchDescriptionBox->toPlainText(), description(0));
        if (rows.size() > 1) {
            // Moving down with the keyboard updates the description just as a click does.
            QTest::keyClick(w.ui().searchList, Qt::Key_Down);
            QCOMPARE(w.ui().searchDescriptionBox->toPlainText(), description(1));
        }

        // Stop empties the tab.
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QCOMPARE(w.ui().searchList->model()->rowCount(), 0);
        QCOMPARE(w.ui().resultCount->text(), u"0"_s);
        QCOMPARE(w.ui().searchDescriptionBox->toPlainText(), QString());
        // After Stop the Search button stays disabled.
        QVERIFY(!w.ui().searchButton->isEnabled());
    }

    // Exact answer bytes: "no", good records, and the malformed answers, which keep the rows
    // before the bad line and say so once.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("ok");
        const auto line = [](int id) {
            return QByteArray::fromStdString(recordLine(id, "T" + std::to_string(id) + kTag + ".torrent"));
        };
        QByteArray eight = line(9);
        eight.chop(2); // the last field loses its code-1 terminator
        eight.append('\r');
        QByteArray badSize = line(8);
        // One numeric field is made non-numeric, so this line is malformed.
        badSize.replace("2048", "12x");

        // "no" means no matches, and any lines after it are ignored, as the next row shows.
        QTest::newRow("no matches") << QByteArray("no\r") << QList<int>{} << u"0"_s << true;
        QTest::newRow("no, then more") << QByteArray("no\r") + line(1) << QList<int>{} << u"0"_s << true;
        QTest::newRow("three records")
            << line(1) + line(2) + line(3) << QList<int>{1, 2, 3} << u"3"_s << true;
        QTest::newRow("empty answer") << QByteArray() << QList<int>{} << u"0"_s << false;
        // Without the final CR the only record is rejected, and the search fails with no rows.
        QTest::newRow("no carriage return") << line(1).chopped(1) << QList<int>{} << u"0"_s << false;
        // The rows before the malformed line are kept, and the search still reports a failure.
        QTest::newRow("short line") << line(1) + eight + line(3) << QList<int>{1} << u"1"_s << false;
        QTest::newRow("bad number") << line(1) + line(2) + badSize << QList<int>{1, 2} << u"2"_s << false;
        // 2147483648 is one past the largest int32, so the id does not fit.
        QTest::newRow("id out of range")
            << line(1).replace(0, 1, "2147483648") << QList<int>{} << u"0"_s << false;
        // With CR LF endings the first record is kept and the search then fails.
        QTest::newRow("CR LF line ends") << line(1).replace("\r", "\r\n") + line(2).replace("\r", "\r\n")
                                         << QList<int>{1} << u"1"_s << false;
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, ids);
        QFETCH(QString, count);
        QFETCH(bool, ok);
        server_->misbehaveBody(kSearchPath, body.toStdString());

        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        // search returns whether the answer was read without error.
        QCOMPARE(w.search(u"rock"_s, u"All"_s), ok);
        QList<int> listed;
        for (const auto &row : w.client->search().searchRows())
            listed << row.record.id;
        QCOMPARE(listed, ids);
        QCOMPARE(w.ui().searchList->model()->rowCount(), int(ids.size()));
        QCOMPARE(w.ui().resultCount->text(), count);
        QCOMPARE(w.messageText(), ok ? QString() : kSearchFailed);
        QCOMPARE(w.ui().queryBox->text(), ok ? QString() : u"rock"_s); // kept for another try
        QVERIFY(w.ui().searchButton->isEnabled());
    }

    // The request fails: same outcome as a malformed answer; "Search..." is held while it runs.
    void failedRequests_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("arg");
        QTest::newRow("HTTP 500") << u"status500"_s << qint64(0);
        // The delay of 2500 ms is longer than the 1000 ms first setting used below.
        QTest::newRow("time-out") << u"delay"_s << qint64(2500);
        // The answer is cut after 5 bytes.
        QTest::newRow("cut short") << u"truncate"_s << qint64(5);
    }
    void failedRequests()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, arg);
        server_->misbehave(kSearchPath, mode.toStdString(), arg);

        // Settings chosen so that the delayed answer outlasts the time-out.
        CatalogWindow w(server_->port(), TransferSettings{1000, 10000});
        QVERIFY(w.connectToServer());
        QSignalSpy finished(&w.client->search(), &SearchController::searchFinished);
        typeText(w.ui().queryBox, u"Lighthouses"_s); // an answer longer than the cut
        w.ui().categoryBox->setCurrentIndex(w.ui().categoryBox->findText(u"All"_s));
        press(w);
        // While the request runs, "Search..." is disabled.
        QVERIFY(!w.ui().searchButton->isEnabled());
        QVERIFY(finished.wait(kWaitMs));
        // searchFinished reports false for a failed request.
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(w.messageText(), kSearchFailed);
        QCOMPARE(w.ui().searchList->model()->rowCount(), 0);
        QCOMPARE(w.ui().resultCount->text(), u"0"_s);
        // The query stays in the box so the user can try again.
        QCOMPARE(w.ui().queryBox->text(), u"Lighthouses"_s);
        QVERIFY(w.ui().searchButton->isEnabled());
    }

    // Stop while the answer is on its way: the late answer changes nothing.
    void stopDropsTheSearch()
    {
        server_->misbehave(kSearchPath, "delay", 600);
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QSignalSpy finished(&w.client->search(), &SearchController::searchFinished);
        typeText(w.ui().queryBox, u"Lighthouses"_s);
        w.ui().categoryBox->setCurrentIndex(w.ui().categoryBox->findText(u"All"_s));
        press(w);
        QVERIFY(w.client->search().isSearching());
        // The spy is attached while the search transfer is still in flight, before Stop removes
        // it.
        QSignalSpy cancelled(w.client->transfers().inFlight(tarnwell::core::Purpose::Search),
                             &tarnwell::core::Transfer::cancelled);
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QCOMPARE(cancelled.size(), 1); // the late answer has no way in
        QCOMPARE(finished.size(), 0);
        QCOMPARE(w.ui().searchList->model()->rowCount(), 0);
        QCOMPARE(w.ui().resultCount->text(), u"0"_s);
        QCOMPARE(w.messageText(), QString());
        // Stop leaves the Search button disabled.
        QVERIFY(!w.ui().searchButton->isEnabled());
    }
};

// Unlike the fetch suite, this one starts no display of its own.
QTEST_MAIN(SearchTest)
#include "tst_search.moc"
