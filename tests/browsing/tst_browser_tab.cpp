// The "Web Browser" tab: Enter and Go, the address box after each load, the fallback of a
// failed navigation and its bound, the home page and Refresh. Real web views on the offscreen
// platform against the demo server.

#include "browsing_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

using namespace browsing_test;
using namespace tarnwell;
using tarnwell::testing::DemoServerProcess;

namespace {

QString target(const std::string &address)
{
    return QString::fromStdString(address.substr(address.find('/', std::string("http://").size())));
}

} // namespace

// One demo server, a scratch program folder with the help pages and a loopback port with no
// listener are shared by every test. Each test builds its own Window, so no web view survives from
// one test to the next.
class TestBrowserTab : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<DemoServerProcess> server_;
    QTemporaryDir dir_;
    QString folder_;
    Endpoints ep_;
    // closedPort_ serves both as the host of refused addresses and as a search host that is down.
    int closedPort_ = 0;

    QString expand(QString text) const
    {
        return text.replace(u"%server%"_s, QString::fromStdString(server_->baseUrl()))
            .replace(u"%closed%"_s, QString::number(closedPort_));
    }

    // The tab in front, its view made and showing the help page.
    static void openTab(Window &w, const QUrl &help, bool helpLoads = true)
    {
        // Index 4 is the Web Browser tab; the view is only waited for after the tab is in front,
        // since it need not exist before.
        MainWindowControls(w.form.get()).tabs->setCurrentIndex(4);
        QTRY_VERIFY_WITH_TIMEOUT(w.view(u"webroser"_s), kLoadTimeoutMs);
        QWebEngineView *view = w.view(u"webroser"_s);
        if (helpLoads) {
            QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(view, help), kLoadTimeoutMs);
            QTRY_COMPARE(w.addressBox()->text(), u"http://"_s);
        } else {
            // The start page fails, its fallback fails, and that is the end of it.
            QTRY_COMPARE_WITH_TIMEOUT(w.log.count(view, QWebEngineLoadingInfo::LoadFailedStatus), 2,
                                      kLoadTimeoutMs);
        }
    }

    // Enter needs the box focused before Return; any action other than "enter" clicks the Go
    // button.
    static void type(Window &w, const QString &action, const QString &text)
    {
        w.addressBox()->setText(text);
        if (action == u"enter") {
            w.addressBox()->setFocus();
            QTest::keyClick(w.addressBox(), Qt::Key_Return);
        } else {
            QTest::mouseClick(control<QPushButton>(w.form.get(), "pulsgo"), Qt::LeftButton);
        }
    }

  private slots:
    void initTestCase()
    {
        server_ = std::make_unique<DemoServerProcess>();
        ep_ = endpointsFor(server_->port());
        // closedPort returns 0 when it could not bind, which is why the port is checked here.
        closedPort_ = closedPort();
        QVERIFY(closedPort_ > 0);
        QVERIFY(dir_.isValid());
        folder_ = dir_.path() + u"/Tarnwell"_s;
        QVERIFY(makeProgramFolder(folder_));
    }

    // Clears the request log so that counts from an earlier test do not carry over.
    void init() { server_->clearRequests(); }

    void enterAndGo_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("queryBefore");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("queryAfter");
        // "search:<query>", "help", "page:<path on the server>" or "nothing".
        QTest::addColumn<QString>("ends");

        QTest::newRow("Enter on words, connected: web search")
            << true << u""_s << u"enter"_s << u"open movie night"_s << u"open movie night"_s
            << u"search:open movie night"_s;
        QTest::newRow("Enter on words, not connected: help page")
            << false << u""_s << u"enter"_s << u"open movie night"_s << u"open movie night"_s << u"help"_s;
        QTest::newRow("Enter on words with accents: searched as UTF-8")
            << true << u""_s << u"enter"_s << u"café crème"_s << u"café crème"_s << u"search:café crème"_s;
        // Go on words searches the query remembered from the last Enter, not the typed text.
        QTest::newRow("Go on words, connected: searches the last Enter")
            << true << u"sample"_s << u"go"_s << u"other words"_s << u"sample"_s << u"search:sample"_s;
        QTest::newRow("Go on words, connected, no Enter yet: empty search")
            << true << u""_s << u"go"_s << u"other words"_s << u""_s << u"search:"_s;
        QTest::newRow("Go on words, not connected: help page")
            << false << u"sample"_s << u"go"_s << u"other words"_s << u"sample"_s << u"help"_s;
        QTest::newRow("Enter on an address: the page")
            << true << u""_s << u"enter"_s << u"%server%/download.htm"_s << u"%server%/download.htm"_s
            << u"page:/download.htm"_s;
        // Go on an address loads that page and leaves the remembered query "before" untouched.
        QTest::newRow("Go on an address: the page, query kept")
            << false << u"before"_s << u"go"_s << u"%server%/list_news_1.html"_s << u"before"_s
            << u"page:/list_news_1.html"_s;
        // While connected, a refused address falls back to a web search for the typed text itself.
        QTest::newRow("Enter on a refused address, connected: web search for it")
            << true << u""_s << u"enter"_s << u"http://127.0.0.1:%closed%/"_s
            << u"http://127.0.0.1:%closed%/"_s << u"search:http://127.0.0.1:%closed%/"_s;
        QTest::newRow("Enter on an address without host: web search for it")
            << true << u""_s << u"enter"_s << u"http:///"_s << u"http:///"_s << u"search:http:///"_s;
        QTest::newRow("Enter on an unknown scheme, connected: web search for it")
            << true << u""_s << u"enter"_s << u"foo://bar"_s << u"foo://bar"_s << u"search:foo://bar"_s;
        QTest::newRow("Go on an unknown scheme, not connected: help page")
            << false << u""_s << u"go"_s << u"foo://bar"_s << u""_s << u"help"_s;
        QTest::newRow("Enter on an empty box: nothing")
            << true << u"before"_s << u"enter"_s << u""_s << u"before"_s << u"nothing"_s;
        QTest::newRow("Enter on http://: nothing")
            << true << u"before"_s << u"enter"_s << u"http://"_s << u"before"_s << u"nothing"_s;
        QTest::newRow("Go on http://: nothing")
            << false << u"before"_s << u"go"_s << u"http://"_s << u"before"_s << u"nothing"_s;
    }

    void enterAndGo()
    {
        QFETCH(bool, connected);
        QFETCH(QString, queryBefore);
        QFETCH(QString, action);
        QFETCH(QString, typed);
        QFETCH(QString, queryAfter);
        QFETCH(QString, ends);
        // Placeholders must be expanded in every column that is compared with real addresses.
        typed = expand(typed);
        queryAfter = expand(queryAfter);
        ends = expand(ends);

        Window w(folder_, ep_);
        w.connection.setConnected(connected);
        w.pages->browser().setBrowserQuery(queryBefore);
        const QUrl help = QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s);
        openTab(w, help);
        // The QTRY macros inside openTab return only from openTab, so a failure there must be
        // caught here.
        if (QTest::currentTestFailed())
            return;
        QWebEngineView *view = w.view(u"webroser"_s);
        // The count of loads started before typing lets the "nothing" case prove that no new load
        // began.
        const int startsBefore = w.log.started(view);
        // Cleared again so that the help page and earlier requests do not count against the search
        // checks.
        server_->clearRequests();
        QSignalSpy navigations(&w.pages->browserPage(), &tarnwell::ui::WebSlot::navigationRequested);

        type(w, action, typed);
        QCOMPARE(w.pages->browser().browserQuery(), queryAfter);

        QLineEdit *box = w.addressBox();
        if (ends == u"nothing") {
            // The tab decides at once; a load it did not ask for cannot start later.
            QCOMPARE(navigations.size(), 0);
            QCOMPARE(w.log.started(view), startsBefore);
            QCOMPARE(box->text(), typed);
        } else if (ends == u"help") {
            // The help page counts twice, once from openTab and once from the fallback.
            QTRY_COMPARE_WITH_TIMEOUT(w.log.count(view, QWebEngineLoadingInfo::LoadSucceededStatus, help), 2,
                                      kLoadTimeoutMs);
            QCOMPARE(box->text(), u"http://"_s);
            QCOMPARE(box->cursorPosition(), 7);
            QVERIFY(requestsTo(*server_, u"/search"_s).isEmpty());
        } else if (ends.startsWith(u"search:")) {
            // The expected search address is built from the UTF-8 bytes of everything after the
            // 7-character "search:", so accented words are searched as UTF-8.
            const std::string search = ep_.webSearchUrl(ends.mid(7).toUtf8().toStdString());
            QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(view, url(search)), kLoadTimeoutMs);
            // Exactly one search request must reach the server, and its line must be "GET "
            // followed by the target.
            QCOMPARE(requestsTo(*server_, u"/search"_s), QStringList{u"GET "_s + target(search)});
            QCOMPARE(box->text(), url(search).toString());
            // The text check applies only to non-empty queries that are not addresses, whose
            // result page is expected to contain " for " followed by the query.
            if (!ends.mid(7).isEmpty() && !ends.contains(u"http"))
                QVERIFY2(pageText(view).contains(u" for "_s + ends.mid(7)), qPrintable(pageText(view)));
        } else {
            // "page:" is 5 characters, and the rest is the path appended to the server's base
            // address.
            const QUrl page(QString::fromStdString(server_->baseUrl()) + ends.mid(5));
            QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(view, page), kLoadTimeoutMs);
            QCOMPARE(box->text(), page.toString());
            QVERIFY(requestsTo(*server_, u"/search"_s).isEmpty());
        }
    }

    // loads counts the navigations started by one Enter. A refused address gives 2, because the
    // address fails and then its search fails on the closed search host. Words give 1: the search
    // fails while connected, or the missing help page fails while not connected, and nothing
    // follows either.
    void failedFallbackStopsAfterOne_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("withHelp");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("loads"); // navigations started by one Enter

        QTest::newRow("search host down, words") << true << true << u"some words"_s << 1;
        QTest::newRow("search host down, refused address")
            << true << true << u"http://127.0.0.1:%closed%/page"_s << 2;
        QTest::newRow("help page missing, words") << false << false << u"some words"_s << 1;
    }

    void failedFallbackStopsAfterOne()
    {
        QFETCH(bool, connected);
        QFETCH(bool, withHelp);
        QFETCH(QString, typed);
        QFETCH(int, loads);
        typed = expand(typed);

        QTemporaryDir install;
        const QString folder = install.path() + u"/Tarnwell"_s;
        QVERIFY(makeProgramFolder(folder, withHelp));
        // The search endpoint is on the closed port, so every search fails.
        Window w(folder, endpointsFor(server_->port(), closedPort_));
        w.connection.setConnected(connected);
        // Without help pages, openTab waits instead for the start page and its fallback to fail.
        openTab(w, QUrl::fromLocalFile(folder + u"/help/web.htm"_s), withHelp);
        if (QTest::currentTestFailed())
            return;
        QWebEngineView *view = w.view(u"webroser"_s);

        // Twice: the bound ends one chain and does not stop the next Enter's fallback.
        for (int round = 0; round < 2; ++round) {
            // The counts are taken afresh each round, so each round checks only its own loads.
            const int starts = w.log.started(view);
            const int failures = w.log.count(view, QWebEngineLoadingInfo::LoadFailedStatus);
            QSignalSpy navigations(&w.pages->browserPage(), &tarnwell::ui::WebSlot::navigationRequested);
            type(w, u"enter"_s, typed);
            QTRY_COMPARE_WITH_TIMEOUT(w.log.count(view, QWebEngineLoadingInfo::LoadFailedStatus),
                                      failures + loads, kLoadTimeoutMs);
            // A fallback is asked for while the failure is handled, so the count is final here.
            QCOMPARE(navigations.size(), loads);
            QCOMPARE(w.log.started(view), starts + loads);
            QCOMPARE(w.log.count(view, QWebEngineLoadingInfo::LoadFailedStatus), failures + loads);
        }

        // Shows that the bound did not disable the fallback: it works once its target exists.
        if (!withHelp) {
            // Once the help page is there, the same fallback shows it.
            QVERIFY(makeProgramFolder(folder, true));
            type(w, u"enter"_s, typed);
            QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(view, QUrl::fromLocalFile(folder + u"/help/web.htm"_s)),
                                     kLoadTimeoutMs);
        }
    }

    // Typed while a page loads: the finished load does not take the user's text away; the
    // next navigation shows its address again.
    void typingDuringALoadIsKept()
    {
        Window w(folder_, ep_);
        w.connection.setConnected(true);
        openTab(w, QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s));
        if (QTest::currentTestFailed())
            return;
        QWebEngineView *view = w.view(u"webroser"_s);
        // Slows /download.htm, which homePageAndRefresh counts as the home page's request, so the
        // typing lands while that load is still running.
        server_->misbehave("/download.htm", "delay", 800);
        w.pages->browser().showHomePage();
        QLineEdit *box = w.addressBox();
        // Selecting everything first makes the typed words replace the box's contents.
        box->selectAll();
        QTest::keyClicks(box, u"my own words"_s);
        const QUrl home = url(ep_.homePageUrl());
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(view, home), kLoadTimeoutMs);
        QCOMPARE(box->text(), u"my own words"_s);

        // A navigation of its own: its address shows again when it ends.
        server_->reset();
        w.pages->browser().showHomePage();
        // The count of 2 includes the first, delayed load of the home page.
        QTRY_COMPARE_WITH_TIMEOUT(w.log.count(view, QWebEngineLoadingInfo::LoadSucceededStatus, home), 2,
                                  kLoadTimeoutMs);
        QCOMPARE(box->text(), home.toString());
    }

    void homePageAndRefresh()
    {
        Window w(folder_, ep_);
        w.connection.setConnected(true);
        // The home page action brings the Web Browser tab forward on its own.
        MainWindowControls(w.form.get()).homePageAction->trigger();
        QCOMPARE(MainWindowControls(w.form.get()).tabs->currentIndex(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(w.view(u"webroser"_s), kLoadTimeoutMs);
        QWebEngineView *view = w.view(u"webroser"_s);
        const QUrl home = url(ep_.homePageUrl());
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(view, home), kLoadTimeoutMs);
        QCOMPARE(w.addressBox()->text(), home.toString());
        // Straight to the home page: the local start page is never loaded.
        QCOMPARE(w.log.started(view), 1);

        QTest::mouseClick(control<QPushButton>(w.form.get(), "pulrefresh"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.log.count(view, QWebEngineLoadingInfo::LoadSucceededStatus, home), 2,
                                  kLoadTimeoutMs);
        // The first load and Refresh each fetch /download.htm once.
        QCOMPARE(requestsTo(*server_, u"/download.htm"_s).size(), 2);
    }

    // Stops the demo server process once every test has run.
    void cleanupTestCase() { server_.reset(); }
};

QTEST_MAIN(TestBrowserTab)
#include "tst_browser_tab.moc"
