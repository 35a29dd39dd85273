// Connect, catalogue pages and Stop through the real main window against the demo catalogue
// server: panels, buttons, rows, descriptions and the requests the server saw; every failure
// row of the log-in and of the first page; Stop in the middle of a slow Connect; sorting.

#include "common/icons/icons.h"
#include "core/catalog_client.h"
#include "demo_server_process.h"
#include "main_window_controls.h"
#include "protocol/catalog_page.h"
#include "ui/catalog_wiring.h"
#include "ui/main_window.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <set>

using namespace tarnwell;
using namespace tarnwell::ui;
using namespace tarnwell::core;
using namespace Qt::StringLiterals;
using tarnwell::testing::DemoServerProcess;
using tarnwell::testing::MainWindowControls;

namespace {

// Install id the client sends as the id= query value of every request, which is why each expected
// request line below carries id=abc123.
const QString kInstallId = u"abc123"_s;
// Error text expected when the log-in fails before any usable answer: time-out, refused
// connection, empty or CR-less body, HTTP 500 or an answer over the size cap.
const QString kNotActive = u"The connection to Internet is not active, retry..."_s;
// Error text for a log-in answer that arrives whole but is not the lower-case "ok" line; those
// rows end in the half-open "refused" state.
const QString kRefused = u"Communication error tries again later..."_s;
// Error text for any failed catalogue page, whether the first page of a Connect, a Refresh or a
// Next.
const QString kPageFailed = u"Connection error try again later..."_s;
// Tracker panel text when idle, and also when a page failed before its header gave the torrent
// total.
const QString kStopped = u"Tracker BitTorrent: Stopped..."_s;
// Tracker panel text once a page header has been read past its first line.
const QString kRunning = u"Tracker BitTorrent: Running..."_s;
// Paths handed to the demo server's misbehave calls; they must equal the paths the client
// requests, or the server would never apply the fault.
const QString kLoginPath = u"/tarnfold/log.php"_s;
const QString kListPath = u"/tarnfold/list.php"_s;

// Passed as textTimeoutMs in harness(), so a "delay" fault of kSlowMs (2500 ms) always ends in a
// time-out at 1000 ms.
constexpr int kTimeoutMs = 1000; // the 3 s of the program, shortened
// Used by "delay" faults; stopDuringSlowConnect raises the time-out to 3 × kSlowMs instead, so
// there the answer would still arrive.
constexpr int kSlowMs = 2500;    // longer than kTimeoutMs

// Builds one wire record: every field is followed by the \x01 separator and the record ends with
// CR. For example {"1", "a"} gives "1\x01a\x01\r".
std::string recordLine(std::vector<std::string> fields)
{
    std::string line;
    for (const auto &f : fields)
        line += f + '\x01';
    return line + '\r';
}

// Two well-formed nine-field records; their descriptions "first" and "second" are what the
// description box must show after their rows are clicked.
const std::string kGood1 =
    recordLine({"1", "Good One[127.0.0.1].torrent", "first", "1", "1000", "0", "0", "5", "6"});
const std::string kGood2 =
    recordLine({"2", "Good Two[127.0.0.1].torrent", "second", "2", "2000", "1", "3", "7", "8"});
// A four-line page header. Going by the expected panels, 12 becomes Total Users: 12, 345 Total
// Torrents: 345, and 20 the Next start shown as "Next Page (20-345)"; with "end" as the fourth
// line Prev stays disabled.
const std::string kHeader = "12\r345\r20\rend\r";

// Converts wire bytes exactly as the table model does, so expected names and descriptions compare
// equal to what the view shows.
QString text(const std::string &wire)
{
    return TorrentTableModel::toText(wire);
}

// The whole program's catalogue part over a real main window.
struct Harness {
    // Construction order matters: the client comes first because the form is built over the
    // client's connection state and installation, and the wiring that joins the two comes last.
    // Spies are attached before show(), so nothing emitted from then on is lost.
    explicit Harness(const std::string &host, TransferSettings settings)
    {
        // All four endpoints name the same host:port, so every kind of request goes to the one
        // demo server.
        protocol::Endpoints endpoints{host, host, host, host, "104729130583"};
        client = std::make_unique<CatalogClient>(network, ClientIdentity{kInstallId, u"1.0"_s},
                                                 Installation(QDir::tempPath()),
                                                 CatalogClient::Options{endpoints, settings, {}});
        form = std::make_unique<Form1>(client->connection().state(), client->installation());
        controls = std::make_unique<MainWindowControls>(form.get());
        wiring = std::make_unique<CatalogWiring>(*form, *client);
        // Opening a torrent is another suite's business; here it must never reach the desktop.
        client->torrents().setHandOff([](const QString &) {});
        // Each test reads these spies' counts and first arguments: window messages, banner shown
        // or hidden, connected, connectFinished(ok) and pageFinished(ok).
        messages = std::make_unique<QSignalSpy>(form.get(), &Form1::message);
        banner = std::make_unique<QSignalSpy>(&client->connection(), &ConnectionController::bannerShown);
        connected = std::make_unique<QSignalSpy>(&client->connection(), &ConnectionController::connected);
        finished =
            std::make_unique<QSignalSpy>(&client->connection(), &ConnectionController::connectFinished);
        pages = std::make_unique<QSignalSpy>(&client->pages(), &CatalogPageController::pageFinished);
        // Shown so clicks and key presses reach real widgets with real geometry.
        form->show();
    }

    const MainWindowControls &ui() const { return *controls; }
    QTreeView *view() const { return controls->torrentList; }

    // Column-0 text of every row in view order, i.e. after any header sort has been applied.
    QStringList names() const
    {
        QStringList out;
        const QAbstractItemModel *m = view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }

    // viewRow is a row of the view, not of the record list. Scrolling first gives the row a
    // visible rectangle, so the click at its centre always lands on it.
    void clickRow(int viewRow) const
    {
        const QModelIndex index = view()->model()->index(viewRow, 0);
        view()->scrollTo(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(index).center());
    }

    // Waits up to 10 s for connectFinished. The isEmpty check covers a finish emitted
    // synchronously inside trigger(), which wait() would miss because it only waits for new
    // emissions.
    bool connectAndWait()
    {
        ui().connectAction->trigger();
        return finished->wait(10000) || !finished->isEmpty();
    }

    // Waits for a new pageFinished only, so callers clear the spy or check last() to read the one
    // that just came.
    bool waitPage() { return pages->wait(10000); }

    bool isConnected() const { return client->connection().isConnected(); }

    // Members are destroyed in reverse order, so the spies, wiring and form go before the client
    // they observe, and the network manager outlives the client built over it.
    QNetworkAccessManager network;
    std::unique_ptr<CatalogClient> client;
    std::unique_ptr<Form1> form;
    std::unique_ptr<MainWindowControls> controls;
    std::unique_ptr<CatalogWiring> wiring;
    std::unique_ptr<QSignalSpy> messages, banner, connected, finished, pages;
};

// Expected row names for a page parsed straight from the server, run through the same text()
// conversion as the view.
QStringList namesOf(const protocol::CatalogPage &page)
{
    QStringList out;
    for (const auto &row : page.rows)
        out << text(std::string(row.displayName()));
    return out;
}

// Listens on a free local port and returns it; the probe stops listening when it goes out of
// scope, so a connection to that port is then refused, which is what the "refused connection" row
// relies on.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// One demo server serves every test; init() clears its faults and request log before each one, so
// no test sees another's misbehaviour or requests.
class CatalogClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;

    std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    // Every harness gets the short time-out; textCap lets the "cap" rows make answers too big, and
    // hostPort lets the refused-connection row aim at a closed port instead.
    std::unique_ptr<Harness> harness(qint64 textCap = kMaxTextBytes, std::string hostPort = {})
    {
        TransferSettings settings;
        settings.textTimeoutMs = kTimeoutMs;
        settings.textCapBytes = textCap;
        return std::make_unique<Harness>(hostPort.empty() ? host() : hostPort, settings);
    }

    // The page the server gives for a start value, read with the protocol layer.
    protocol::CatalogPage serverPage(const std::string &start = {}) const
    {
        // The same query the client sends for a page; next= asks for the page beginning at that
        // start value.
        std::string target = "/tarnfold/list.php?id=abc123&client=Tarnwell";
        if (!start.empty())
            target += "&next=" + start;
        const auto answer = server_->get(target);
        return protocol::parseCatalogPage(answer.body, "[127.0.0.1]");
    }

    // The catalogue's requests; the update check that follows a Connect is the update suite's.
    QStringList requests() const
    {
        QStringList out;
        // Update checks are dropped so the request lists below hold only log-in, page and log-out
        // requests in the order the server saw them.
        for (const auto &r : server_->requests())
            if (r.find("/tarnfold/update.php") == std::string::npos)
                out << QString::fromStdString(r);
        return out;
    }

    void misbehave(const QString &path, const QString &mode, qint64 arg = 0)
    {
        server_->misbehave(path.toStdString(), mode.toStdString(), arg);
    }

    // The full idle state after Stop or a failed Connect: disconnected, only Connect enabled,
    // every catalogue button off, panels reset, the list and description empty.
    static void checkIdle(const Harness &h)
    {
        const auto &ui = h.ui();
        QVERIFY(!h.isConnected());
        QVERIFY(ui.connectAction->isEnabled());
        QVERIFY(!ui.stopAction->isEnabled());
        for (QPushButton *b : {ui.refreshButton, ui.searchButton, ui.commentButton, ui.rateButton,
                               ui.prevPageButton, ui.nextPageButton})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(ui.trackerPanel->text(), kStopped);
        QCOMPARE(ui.usersPanel->text(), u"Total Users: 0"_s);
        QCOMPARE(ui.torrentsPanel->text(), u"Total Torrents: 0"_s);
        QCOMPARE(ui.browserPanel->text(), u"Web Browser: Not Active"_s);
        QCOMPARE(h.view()->model()->rowCount(), 0);
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
    }

  private slots:
    void initTestCase()
    {
        // Fixes number formatting so panel texts and tool tips such as "Total Torrents: 344" do
        // not depend on the machine's locale.
        QLocale::setDefault(QLocale::c());
        icons::init();
        // Started once; its port is read by host() for every harness.
        server_ = std::make_unique<DemoServerProcess>();
    }

    void init()
    {
        // Drops faults set by the previous test, and clears its requests so requests() shows only
        // this test's own.
        server_->reset();
        server_->clearRequests();
    }

    void connectPageThroughBothWaysAndStop()
    {
        // Read before the harness exists; the request log is then cleared, so requests() below
        // lists only what the client asked for.
        const protocol::CatalogPage first = serverPage();
        const protocol::CatalogPage second = serverPage("25");
        QVERIFY(first.ok() && second.ok());
        // 25 rows per page. With 344 torrents that makes 14 pages: 13 full ones and a last one of
        // 344 − 325 = 19 rows.
        QCOMPARE(first.rows.size(), std::size_t(25));
        server_->clearRequests();

        auto h = harness();
        const auto &ui = h->ui();
        QSignalSpy stopped(&h->client->connection(), &ConnectionController::stopped);

        // The checks that follow run with no event loop turned, so they prove the buttons and
        // bannerShown(true) change synchronously at the click.
        ui.connectAction->trigger();
        // Buttons move before the answer.
        QVERIFY(!ui.connectAction->isEnabled());
        QVERIFY(ui.stopAction->isEnabled());
        QCOMPARE(h->banner->size(), 1);
        QCOMPARE(h->banner->at(0).at(0).toBool(), true);
        QVERIFY(h->finished->wait(10000));
        QCOMPARE(h->finished->at(0).at(0).toBool(), true);
        QCOMPARE(h->connected->size(), 1);

        // Exactly one log-in, then exactly one first page without next=, in that order.
        QCOMPARE(requests(), (QStringList{u"GET /tarnfold/log.php?id=abc123&client=Tarnwell"_s,
                                          u"GET /tarnfold/list.php?id=abc123&client=Tarnwell"_s}));
        QVERIFY(h->isConnected());
        QVERIFY(!ui.connectAction->isEnabled());
        QVERIFY(ui.stopAction->isEnabled());
        for (QPushButton *b : {ui.refreshButton, ui.searchButton, ui.commentButton, ui.rateButton})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(ui.trackerPanel->text(), kRunning);
        QCOMPARE(ui.usersPanel->text(), u"Total Users: "_s + text(*serverPage().users));
        QCOMPARE(ui.torrentsPanel->text(), u"Total Torrents: 344"_s);
        QCOMPARE(ui.browserPanel->text(), u"Web Browser: Active"_s);
        QVERIFY(ui.nextPageButton->isEnabled());
        // Tool tips read "(start-total)": the next page starts at 25 of 344. On the first page
        // Prev is off and keeps its bare text.
        QCOMPARE(ui.nextPageButton->toolTip(), u"Next Page (25-344)"_s);
        QVERIFY(!ui.prevPageButton->isEnabled());
        QCOMPARE(ui.prevPageButton->toolTip(), u"Prev Page"_s);
        QCOMPARE(h->names(), namesOf(first));

        // A click shows the row's description.
        h->clickRow(2);
        // The description comes from the record under the clicked row, here the third row of the
        // first page.
        QCOMPARE(ui.descriptionBox->toPlainText(), text(first.rows[2].record.description));

        // Next: the second page, the description emptied after it loaded.
        server_->clearRequests();
        ui.nextPageButton->click();
        // Next greys itself at the click, while its page loads.
        QVERIFY(!ui.nextPageButton->isEnabled());
        QVERIFY(h->waitPage());
        QCOMPARE(h->pages->last().at(0).toBool(), true);
        QCOMPARE(requests(), QStringList{u"GET /tarnfold/list.php?id=abc123&client=Tarnwell&next=25"_s});
        QCOMPARE(h->names(), namesOf(second));
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
        QVERIFY(ui.prevPageButton->isEnabled());
        // On page two Prev points back to start 0 and Next on to 50.
        QCOMPARE(ui.prevPageButton->toolTip(), u"Prev Page (0-344)"_s);
        QCOMPARE(ui.nextPageButton->toolTip(), u"Next Page (50-344)"_s);

        // On to the end: every torrent once, 14 pages.
        std::set<int> ids;
        // Ids from every page go into a set; reaching 344 distinct ids proves no record was
        // skipped or shown twice across the pages.
        for (const auto &row : first.rows)
            ids.insert(row.record.id);
        for (const auto &row : second.rows)
            ids.insert(row.record.id);
        int pagesSeen = 2;
        // Clicks Next until it greys, counting pages; each waitPage catches that page's own
        // pageFinished.
        while (ui.nextPageButton->isEnabled()) {
            ui.nextPageButton->click();
            QVERIFY(h->waitPage());
            ++pagesSeen;
            for (const auto &row : h->client->pages().catalogRows())
                ids.insert(row.record.id);
        }
        QCOMPARE(pagesSeen, 14);
        QCOMPARE(ids.size(), std::size_t(344));
        // The last page holds 344 − 13 × 25 = 19 rows.
        QCOMPARE(h->view()->model()->rowCount(), 344 - 13 * 25);
        // "end" leaves the tool tip and the start value as they were.
        QCOMPARE(ui.nextPageButton->toolTip(), u"Next Page (325-344)"_s);
        QCOMPARE(h->client->pages().nextPageStart(), std::string("325"));

        // And back to the first page.
        int back = 0;
        // Walks back with Prev until it greys: 13 clicks from page 14 return to page 1.
        while (ui.prevPageButton->isEnabled()) {
            ui.prevPageButton->click();
            QVERIFY(h->waitPage());
            ++back;
        }
        QCOMPARE(back, 13);
        QCOMPARE(h->names(), namesOf(first));
        QVERIFY(ui.nextPageButton->isEnabled());

        // Refresh empties the description before it loads and gets its button back.
        h->clickRow(0);
        // A row is selected first, so the check below can see the description being emptied.
        QVERIFY(!ui.descriptionBox->toPlainText().isEmpty());
        server_->clearRequests();
        ui.refreshButton->click();
        // Emptied synchronously at the click, before the page answer arrives.
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
        // Refresh greys while its page loads and is enabled again once pageFinished has come.
        QVERIFY(!ui.refreshButton->isEnabled());
        QVERIFY(h->waitPage());
        QVERIFY(ui.refreshButton->isEnabled());
        QCOMPARE(h->names(), namesOf(first));
        QCOMPARE(requests(), QStringList{u"GET /tarnfold/list.php?id=abc123&client=Tarnwell"_s});

        // Stop: everything idle, then the log-out.
        h->clickRow(1);
        server_->clearRequests();
        // checkIdle runs straight after the trigger: Stop resets the whole UI at once, while the
        // log-out request goes out afterwards, hence the QTRY wait for out.php.
        ui.stopAction->trigger();
        checkIdle(*h);
        QCOMPARE(h->banner->last().at(0).toBool(), false);
        QCOMPARE(stopped.size(), 1);
        QTRY_COMPARE(requests(), QStringList{u"GET /tarnfold/out.php?id=abc123&client=Tarnwell"_s});
        // A plain Stop shows no message, and connected still counts only the one from the Connect.
        QCOMPARE(h->messages->size(), 0);
        QCOMPARE(h->connected->size(), 1);
    }

    void loginAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("outcome");

        // Each row: how the server misbehaves on the log-in, the exact body for "body" rows, the
        // expected message (empty means none) and the state reached.
        QTest::newRow("time-out") << u"delay"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("refused connection") << u"closed"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("empty answer") << u"body"_s << QByteArray("") << kNotActive << u"disconnected"_s;
        QTest::newRow("no CR") << u"body"_s << QByteArray("ok") << kNotActive << u"disconnected"_s;
        QTest::newRow("HTTP 500") << u"status500"_s << QByteArray() << kNotActive << u"disconnected"_s;
        QTest::newRow("over the cap") << u"cap"_s << QByteArray() << kNotActive << u"disconnected"_s;
        // The match is case-sensitive: "OK" is a refusal, not a transport error.
        QTest::newRow("OK instead of ok") << u"body"_s << QByteArray("OK\r") << kRefused << u"refused"_s;
        // Only the first line must be "ok"; lines after it are ignored.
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

        std::unique_ptr<Harness> h;
        if (mode == u"closed") {
            // Nothing listens on that port, so the connection itself is refused.
            h = harness(kMaxTextBytes, "127.0.0.1:" + std::to_string(closedPort()));
        } else if (mode == u"cap") {
            h = harness(2); // "ok\r" is three bytes
        } else {
            h = harness();
            // "body" rows make the server answer with exactly the given bytes; other modes set a
            // fault, with the delay only for "delay".
            if (mode == u"body")
                server_->misbehaveBody(kLoginPath.toStdString(), body.toStdString());
            else
                misbehave(kLoginPath, mode, mode == u"delay" ? kSlowMs : 0);
        }
        const auto &ui = h->ui();
        QVERIFY(h->connectAndWait());
        // Whatever the outcome, a Connect ends with exactly one connectFinished.
        QCOMPARE(h->finished->size(), 1);

        // An empty message column means no message at all, not an empty one.
        if (message.isEmpty()) {
            QCOMPARE(h->messages->size(), 0);
        } else {
            QCOMPARE(h->messages->size(), 1);
            QCOMPARE(h->messages->at(0).at(0).toString(), message);
            QCOMPARE(h->messages->at(0).at(1).value<core::MessageKind>(), core::MessageKind::Error);
        }

        if (outcome == u"disconnected") {
            QCOMPARE(h->finished->at(0).at(0).toBool(), false);
            checkIdle(*h);
            // The banner was shown at Connect and hidden again on failure: two emissions, the last
            // one false.
            QCOMPARE(h->banner->size(), 2);
            QCOMPARE(h->banner->last().at(0).toBool(), false);
        } else if (outcome == u"refused") {
            // Half-open: only Stop leads on; the banner stays.
            QCOMPARE(h->finished->at(0).at(0).toBool(), false);
            QVERIFY(!h->isConnected());
            QVERIFY(!ui.connectAction->isEnabled());
            QVERIFY(ui.stopAction->isEnabled());
            for (QPushButton *b : {ui.refreshButton, ui.searchButton, ui.commentButton, ui.rateButton})
                QVERIFY(!b->isEnabled());
            // Shown once and never hidden, since a refused log-in leaves Connect still in progress
            // until Stop.
            QCOMPARE(h->banner->size(), 1);
            QCOMPARE(ui.trackerPanel->text(), kStopped);
            QCOMPARE(ui.browserPanel->text(), u"Web Browser: Not Active"_s);
            QCOMPARE(h->view()->model()->rowCount(), 0);
        } else {
            QCOMPARE(h->finished->at(0).at(0).toBool(), true);
            QVERIFY(h->isConnected());
            QCOMPARE(h->view()->model()->rowCount(), 25);
        }
        // connected fires only when the log-in was accepted.
        QCOMPARE(h->connected->size(), outcome == u"connected" ? 1 : 0);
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

        // untouched is the panel state when no header line was read; read is the state after all
        // of kHeader.
        const QStringList untouched = {kStopped, u"Total Users: 0"_s, u"Total Torrents: 0"_s};
        const QStringList read = {kRunning, u"Total Users: 12"_s, u"Total Torrents: 345"_s};
        // Copies with an explicit length, so every byte of the wire string is kept as given.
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
        // With only the user count read, Total Users shows 12 while the tracker panel and the
        // torrent total stay untouched: panels follow each header line as it is read.
        QTest::newRow("one header line")
            << u"body"_s << QByteArray("12\r") << false << 0
            << QStringList{kStopped, u"Total Users: 12"_s, u"Total Torrents: 0"_s} << QString() << QString();
        // The header lacks its fourth line, so the page fails, yet the panels and Next already
        // show what the three lines gave.
        QTest::newRow("three header lines") << u"body"_s << QByteArray("12\r345\r20\r") << false << 0 << read
                                            << u"Next Page (20-345)"_s << QString();
        // Two good records, then a record with only eight fields, then kGood1 again: the two rows
        // before the bad record stay, and nothing after it is read.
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
        // In each of these rows one good record precedes the bad one, so one row stays.
        QTest::newRow("id not a number")
            << u"body"_s
            << bytes(kHeader + kGood1 +
                     recordLine({"x", "N[127.0.0.1].torrent", "d", "1", "1", "0", "0", "1", "1"}))
            << false << 1 << read << u"Next Page (20-345)"_s << QString();
        QTest::newRow("size not a number")
            << u"body"_s
            << bytes(kHeader + kGood1 +
                     recordLine({"3", "N[127.0.0.1].torrent", "d", "1", "1 GB", "0", "0", "1", "1"}))
            << false << 1 << read << u"Next Page (20-345)"_s << QString();
        // 2147483648 is one more than the largest signed 32-bit value, which fails the page.
        QTest::newRow("rating sum overflows")
            << u"body"_s
            << bytes(kHeader + kGood1 +
                     recordLine({"3", "N[127.0.0.1].torrent", "d", "1", "1", "1", "2147483648", "1", "1"}))
            << false << 1 << read << u"Next Page (20-345)"_s << QString();
        QTest::newRow("category overflows")
            << u"body"_s
            << bytes(kHeader + kGood1 +
                     recordLine({"3", "N[127.0.0.1].torrent", "d", "40000", "1", "0", "0", "1", "1"}))
            << false << 1 << read << u"Next Page (20-345)"_s << QString();
        // A name too short for the cut fails the record.
        QTest::newRow("name shorter than the cut")
            << u"body"_s
            << bytes(kHeader + kGood1 + recordLine({"3", "abc.tor", "d", "1", "1", "0", "0", "1", "1"}))
            << false << 1 << read << u"Next Page (20-345)"_s << QString();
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
        // Category 12 is kept: the page succeeds with both rows, so the range 1 to 11 is not
        // enforced while parsing.
        QTest::newRow("category outside 1 to 11")
            << u"body"_s
            << bytes(kHeader + kGood1 +
                     recordLine({"3", "Odd[127.0.0.1].torrent", "d", "12", "1", "0", "0", "1", "1"}))
            << true << 2 << read << u"Next Page (20-345)"_s << QString();
        // "empty" in place of the torrent total is a success with zero rows and a total of 0,
        // signalled by a Notice rather than an Error.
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
        auto h = harness(mode == u"cap" ? 1024 : kMaxTextBytes);
        // The "cap" mode needs no server fault: the 1024-byte cap does the work.
        if (mode == u"body")
            server_->misbehaveBody(kListPath.toStdString(), body.toStdString());
        else if (mode != u"cap")
            misbehave(kListPath, mode, mode == u"delay" ? kSlowMs : 0);
        const auto &ui = h->ui();
        QVERIFY(h->connectAndWait());
        QCOMPARE(h->finished->at(0).at(0).toBool(), ok);
        QCOMPARE(h->isConnected(), ok);

        // The only ok row that still shows a message is the empty catalogue's "No torrents
        // found..." notice.
        const bool emptyCatalogue = body == "12\rempty\r";
        if (ok && !emptyCatalogue) {
            QCOMPARE(h->messages->size(), 0);
        } else {
            QCOMPARE(h->messages->size(), 1);
            QCOMPARE(h->messages->at(0).at(0).toString(), ok ? u"No torrents found..."_s : kPageFailed);
            QCOMPARE(h->messages->at(0).at(1).value<core::MessageKind>(),
                     ok ? core::MessageKind::Notice : core::MessageKind::Error);
        }

        QCOMPARE(h->view()->model()->rowCount(), rows);
        QCOMPARE(h->client->pages().catalogRows().size(), std::size_t(rows));
        QCOMPARE((QStringList{ui.trackerPanel->text(), ui.usersPanel->text(), ui.torrentsPanel->text()}),
                 panels);
        QCOMPARE(ui.browserPanel->text(), ok ? u"Web Browser: Active"_s : u"Web Browser: Not Active"_s);
        // An empty next or prev column means that button is disabled and keeps its bare tool tip.
        QCOMPARE(ui.nextPageButton->isEnabled(), !next.isEmpty());
        QCOMPARE(ui.nextPageButton->toolTip(), next.isEmpty() ? u"Next Page"_s : next);
        QCOMPARE(ui.prevPageButton->isEnabled(), !prev.isEmpty());
        QCOMPARE(ui.prevPageButton->toolTip(), prev.isEmpty() ? u"Prev Page"_s : prev);

        // Connected or half-open after a failed page: Stop enabled, catalogue commands on,
        // Connect off, the banner still shown.
        QVERIFY(!ui.connectAction->isEnabled());
        QVERIFY(ui.stopAction->isEnabled());
        for (QPushButton *b : {ui.refreshButton, ui.searchButton, ui.commentButton, ui.rateButton})
            QVERIFY(b->isEnabled());
        // The banner was shown once and never hidden, even after a failed page.
        QCOMPARE(h->banner->size(), 1);
        QCOMPARE(h->connected->size(), ok ? 1 : 0);

        // Rows that stayed show their own description; nothing else.
        if (rows > 0) {
            // kGood1 is the first record in every row that keeps any, so row 0 shows "first".
            h->clickRow(0);
            QCOMPARE(ui.descriptionBox->toPlainText(), u"first"_s);
        }

        // From here Stop always reaches Disconnected.
        ui.stopAction->trigger();
        // Whether connected or half-open, Stop returns to the same idle state.
        checkIdle(*h);
    }

    void refreshFailureKeepsRowsBeforeTheBadLine()
    {
        auto h = harness();
        const auto &ui = h->ui();
        QVERIFY(h->connectAndWait());
        QVERIFY(h->isConnected());
        h->pages->clear();

        // Two good records followed by a line with no separators: the page fails at that line.
        server_->misbehaveBody(kListPath.toStdString(),
                               kHeader + kGood1 + kGood2 + "bad line without fields\r");
        // A row is selected before Refresh so the check below can see that the old selection's
        // description does not survive.
        h->clickRow(3);
        ui.refreshButton->click();
        QVERIFY(h->waitPage());
        QCOMPARE(h->pages->at(0).at(0).toBool(), false);
        // The failed page is said, and the program stays connected.
        QCOMPARE(h->messages->size(), 1);
        QCOMPARE(h->messages->at(0).at(0).toString(), kPageFailed);
        QCOMPARE(h->messages->at(0).at(1).value<core::MessageKind>(), core::MessageKind::Error);
        QVERIFY(h->isConnected());
        // The rows parsed before the bad line replace the old page in the list.
        QCOMPARE(h->names(), (QStringList{u"Good One"_s, u"Good Two"_s}));
        QVERIFY(ui.refreshButton->isEnabled());
        QVERIFY(ui.stopAction->isEnabled());
        // The total comes from the failed page's header, which was read before the bad line.
        QCOMPARE(ui.torrentsPanel->text(), u"Total Torrents: 345"_s);
        h->clickRow(1);
        QCOMPARE(ui.descriptionBox->toPlainText(), u"second"_s);

        // A failed transfer on Next: the list empties and panels stay; it is said, and Next
        // can be pressed again (it was greyed with nothing to show).
        h->messages->clear();
        // Next now fails at transport level with HTTP 500.
        misbehave(kListPath, u"status500"_s);
        ui.nextPageButton->click();
        QVERIFY(!ui.nextPageButton->isEnabled()); // while it loads
        QVERIFY(h->waitPage());
        QCOMPARE(h->view()->model()->rowCount(), 0);
        // Next is enabled again after the failure, so the same page can be asked for again.
        QVERIFY(ui.nextPageButton->isEnabled());
        QCOMPARE(ui.torrentsPanel->text(), u"Total Torrents: 345"_s);
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
        QCOMPARE(h->messages->size(), 1);
        QCOMPARE(h->messages->at(0).at(0).toString(), kPageFailed);

        // Pressed again once the server is back: the page comes.
        server_->reset();
        // With the fault gone after reset(), the same Next succeeds.
        ui.nextPageButton->click();
        QVERIFY(h->waitPage());
        QVERIFY(h->view()->model()->rowCount() > 0);
        // Still one message: the page that succeeds adds none.
        QCOMPARE(h->messages->size(), 1);
    }

    // Stop, then Connect at once while the server is slow to answer the log-out: the new
    // log-in goes out only after the log-out has ended, so the server cannot end the new
    // session with the old log-out.
    void connectWaitsForTheLogout()
    {
        auto h = harness();
        const auto &ui = h->ui();
        QVERIFY(h->connectAndWait());
        h->finished->clear();
        // Makes the log-out slow, so the Connect below arrives while it is still outstanding.
        misbehave(u"/tarnfold/out.php"_s, u"delay"_s, kSlowMs);
        ui.stopAction->trigger();
        // inFlight gives the Logout transfer created by Stop; the spy must attach now, while it
        // still exists.
        QSignalSpy logoutEnded(h->client->transfers().inFlight(Purpose::Logout), &Transfer::finished);
        ui.connectAction->trigger();
        // Connect enters its connecting state at once, but holds back the log-in request while the
        // log-out runs.
        QVERIFY(h->client->connection().isConnecting());
        QVERIFY(!h->client->transfers().inFlight(Purpose::Login));

        QVERIFY(logoutEnded.wait(10000));
        // The log-in transfer exists as soon as the log-out has finished.
        QVERIFY(h->client->transfers().inFlight(Purpose::Login)); // right after, not before
        QVERIFY(h->finished->wait(10000));
        QCOMPARE(h->finished->at(0).at(0).toBool(), true);
        QVERIFY(h->isConnected());
        const QStringList asked = requests();
        // Two log-ins in all: the first Connect's and the one that waited.
        QCOMPARE(asked.filter(u"/tarnfold/log.php"_s).size(), 2);
        // Index of the last request containing path, or −1 when none; comparing those indices
        // proves out.php reached the server before the second log.php.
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
        // Counts update checks on the raw server log, which requests() filters out.
        const auto checks = [this] {
            int n = 0;
            for (const auto &r : server_->requests())
                n += r.find("/tarnfold/update.php") != std::string::npos;
            return n;
        };
        auto h = harness();
        misbehave(u"/tarnfold/update.php"_s, mode, mode == u"delay" ? kSlowMs : 0);
        QVERIFY(h->connectAndWait());
        // The first Connect starts one update check.
        QTRY_COMPARE(checks(), 1);
        UpdateChecker &checker = h->client->update().checker();
        // A 500 ends the check quickly, so it is waited out; a delayed check is still running when
        // Stop comes.
        if (mode == u"status500")
            QTRY_VERIFY(!checker.isRunning());
        else
            QVERIFY(checker.isRunning());
        h->ui().stopAction->trigger();
        QVERIFY(!checker.isRunning());
        // hasChecked is false only for the check that Stop cut short.
        QCOMPARE(checker.hasChecked(), mode != u"delay");

        server_->reset();
        h->finished->clear();
        QVERIFY(h->connectAndWait());
        QCOMPARE(h->finished->at(0).at(0).toBool(), true);
        // The check cut short is made again after the second Connect; the failed one is not, and
        // nothing is left running or in flight.
        if (checksAfterSecondConnect == 2)
            QTRY_COMPARE(checks(), 2);
        else
            QVERIFY(!checker.isRunning() && !h->client->transfers().inFlight(Purpose::UpdateCheck));
        QCOMPARE(checks(), checksAfterSecondConnect);
        QVERIFY(checker.hasChecked());
    }

    void aNewPageSupersedesTheOneLoading()
    {
        auto h = harness();
        const auto &ui = h->ui();
        QVERIFY(h->connectAndWait());
        const QStringList first = h->names();
        h->pages->clear();

        // A 600 ms delay stays under the 1000 ms time-out, so neither page times out, yet Refresh
        // is clicked while Next's page is still loading.
        misbehave(kListPath, u"delay"_s, 600);
        ui.nextPageButton->click(); // page 2, slow
        // Attached to Next's page transfer before Refresh replaces it.
        QSignalSpy superseded(h->client->transfers().inFlight(Purpose::Page), &Transfer::cancelled);
        ui.refreshButton->click(); // page 1, also slow: only this one counts
        // The first request is cancelled, so its answer can never arrive.
        QCOMPARE(superseded.size(), 1);
        QVERIFY(h->waitPage());
        // One pageFinished only, for Refresh; the cancelled Next never reports.
        QCOMPARE(h->pages->size(), 1);
        QCOMPARE(h->names(), first);
        QVERIFY(ui.refreshButton->isEnabled());
        QVERIFY(ui.nextPageButton->isEnabled());
        // Back on page one: Next on, Prev off.
        QVERIFY(!ui.prevPageButton->isEnabled());

        // A Refresh superseded by Next still gets its button back.
        h->pages->clear();
        ui.refreshButton->click();
        QVERIFY(!ui.refreshButton->isEnabled());
        // Attached to the Refresh transfer before Next replaces it.
        QSignalSpy refreshCancelled(h->client->transfers().inFlight(Purpose::Page), &Transfer::cancelled);
        ui.nextPageButton->click();
        QCOMPARE(refreshCancelled.size(), 1);
        // Refresh is enabled again the moment it is superseded, before Next's answer arrives.
        QVERIFY(ui.refreshButton->isEnabled());
        QVERIFY(h->waitPage());
        QCOMPARE(h->pages->size(), 1);
        QVERIFY(ui.refreshButton->isEnabled());
        // Next's page arrived, so Prev is now enabled.
        QVERIFY(ui.prevPageButton->isEnabled());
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
        // Built directly rather than through harness(), to use the longer time-out.
        Harness h(host(), settings);
        misbehave(slowPath, u"delay"_s, kSlowMs);

        h.ui().connectAction->trigger();
        // For the page case this waits until the log-in is done and the first page has started
        // loading.
        if (slowPath == kListPath)
            QTRY_VERIFY(h.client->pages().isLoading());
        QVERIFY(h.client->connection().isConnecting());
        const QString seen = u"GET "_s + slowPath;
        // Waits until the server has received the slow request, so Stop cancels a request that is
        // really outstanding.
        QTRY_VERIFY(requests().filter(seen).size() == 1);
        const Purpose slow = slowPath == kListPath ? Purpose::Page : Purpose::Login;
        // Attached to the transfer of the slow step while it is still in flight.
        QSignalSpy cancelled(h.client->transfers().inFlight(slow), &Transfer::cancelled);
        h.ui().stopAction->trigger();
        // Stop leaves the connecting state synchronously.
        QVERIFY(!h.client->connection().isConnecting());
        checkIdle(h);

        // The slow request is cancelled: its late answer has no way in.
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!h.client->transfers().inFlight(slow));
        // The log-out is still sent, even though this Connect never finished.
        QTRY_VERIFY(requests().contains(u"GET /tarnfold/out.php?id=abc123&client=Tarnwell"_s));
        // Checked again after the log-out has gone, so nothing arriving later changed the idle
        // state.
        checkIdle(h);
        // A cancelled Connect emits no connectFinished at all, neither true nor false.
        QCOMPARE(h.finished->size(), 0);
        QCOMPARE(h.connected->size(), 0);
        QCOMPARE(h.messages->size(), 0);
        QCOMPARE(h.banner->last().at(0).toBool(), false);

        // And the next Connect works.
        server_->reset();
        // reset() removed the delay, so this Connect completes normally.
        QVERIFY(h.connectAndWait());
        QCOMPARE(h.finished->at(0).at(0).toBool(), true);
        QVERIFY(h.isConnected());
    }

    // A header click sorts within the page; clicks, keys and the open request follow the
    // record under the row, not the row number.
    void sortingKeepsTheRowToRecordMapping()
    {
        auto h = harness();
        const auto &ui = h->ui();
        QVERIFY(h->connectAndWait());
        QTreeView *view = h->view();
        QHeaderView *header = view->header();
        // Copy of the records in server order; recordNamed finds a record by its displayed name,
        // taking the first match.
        const std::vector<CatalogRow> rows = h->client->pages().catalogRows();
        const auto recordNamed = [&](const QString &name) -> const TorrentRecord * {
            for (const auto &r : rows)
                if (text(std::string(r.displayName())) == name)
                    return &r.record;
            return nullptr;
        };

        // Clicks 5 px into the Size column's header section to sort by it.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(TorrentTableModel::Size) + 5, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), int(TorrentTableModel::Size));
        const QStringList sorted = h->names();
        // Starts below or above every size depending on the direction the header chose, so the
        // first comparison always passes.
        double previous = header->sortIndicatorOrder() == Qt::AscendingOrder ? -1 : 1e300;
        for (const QString &name : sorted) {
            const double size = recordNamed(name)->sizeBytes;
            QVERIFY(header->sortIndicatorOrder() == Qt::AscendingOrder ? size >= previous : size <= previous);
            previous = size;
        }
        // Sorting must actually have changed the order, or the checks below could not tell view
        // rows from record positions.
        QVERIFY(sorted != namesOf(serverPage()));

        QSignalSpy open(&h->wiring->torrentList(), &TorrentList::openRequested);
        // First, middle and last row of the 25-row page.
        for (int viewRow : {0, 5, 24}) {
            h->clickRow(viewRow);
            const TorrentRecord *record = recordNamed(sorted[viewRow]);
            QVERIFY(record);
            QCOMPARE(ui.descriptionBox->toPlainText(), text(record->description));
            QCOMPARE(h->wiring->selectedRecord()->id, record->id);
        }

        // Keyboard: Up moves the description along, Enter opens that row.
        QTest::keyClick(view, Qt::Key_Up);
        // The last click selected row 24, so Up moves the selection to row 23.
        const TorrentRecord *above = recordNamed(sorted[23]);
        QCOMPARE(ui.descriptionBox->toPlainText(), text(above->description));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(open.size(), 1);
        // Enter opens the selected record once, named by its record id rather than its row.
        QCOMPARE(open.at(0).at(0).value<TorrentRecord>().id, above->id);

        // Double-click opens the row under the mouse.
        const QModelIndex third = view->model()->index(3, 0);
        view->scrollTo(third);
        // A single click selects row 3 first; the double-click then opens it, bringing the count
        // to two.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(third).center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(third).center());
        QCOMPARE(open.size(), 2);
        QCOMPARE(open.at(1).at(0).value<TorrentRecord>().id, recordNamed(sorted[3])->id);

        // An empty list opens nothing.
        ui.stopAction->trigger();
        // Stop emptied the list, so Enter emits nothing and no record stays selected.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(open.size(), 2);
        QVERIFY(!h->wiring->selectedRecord());
    }
};

// Creates the application and runs every private slot in order, each _data function feeding its
// test one row at a time.
QTEST_MAIN(CatalogClientTest)
#include "tst_catalog_client.moc"
