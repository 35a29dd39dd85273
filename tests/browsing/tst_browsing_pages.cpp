// The web pages around the catalogue: no web view before one is needed, the rating and
// comment windows with their form round trips, the upload and news tabs, Stop, the banner and
// the torrent maker. Real web views on the offscreen platform against the demo server.

#include "browsing_fixture.h"

#include "core/catalog_client.h"
#include "protocol/text.h"
#include "ui/banner_strip.h"
#include "ui/catalog_view.h"
#include "ui/message_window.h"
#include "ui/shell_app.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

using namespace browsing_test;
using namespace tarnwell;
using namespace tarnwell::core;
using namespace tarnwell::ui;
using tarnwell::testing::DemoServerProcess;

namespace {

// Path and query of an address, as the server logs them.
QString target(const std::string &address)
{
    return QString::fromStdString(address.substr(address.find('/', std::string("http://").size())));
}

QString shown(std::string_view wire)
{
    return QString::fromStdString(protocol::windows1252ToUtf8(wire));
}

} // namespace

// Runs each browsing check against one demo server process shared by all test functions. Most
// functions build their own app or fixture window under the shared program folder. `init` empties
// the server's request log before every function, so each `requestsTo` check sees only the
// requests made in that function.
class TestBrowsingPages : public QObject {
    Q_OBJECT

  private:
    // Started once in `initTestCase` and destroyed in `cleanupTestCase`; every test function asks
    // this same process for pages and reads its request log.
    std::unique_ptr<DemoServerProcess> server_;
    // Temporary root that holds the program folder and the settings of the apps made in the tests;
    // it stays for the whole run.
    QTemporaryDir dir_;
    // Program folder made under `dir_`; its help pages `web.htm` and `null.htm` are the local
    // pages the views are expected to show.
    QString folder_;
    // Addresses aimed at the demo server's port, built once and given to every client that must
    // reach it.
    Endpoints ep_;

    // "Rate Torrent" or "View/Add Comment" for a record of the catalogue list.
    static QWidget *openWindow(Window &w, bool rating, const protocol::TorrentRecord &record)
    {
        // The record goes straight to the community pages, so the list selection and the
        // catalogue-command checks that the buttons pass through are skipped here.
        if (rating)
            w.pages->community().showRating(record);
        else
            w.pages->community().showComments(record);
        // Returns whatever window the form has registered for that kind, which may be null if none
        // was built.
        return w.form->secondaryWindow(rating ? SecondaryWindow::Rating : SecondaryWindow::Comments);
    }

  private slots:
    void initTestCase()
    {
        // One server for the whole run; its port fixes every address the tests build.
        server_ = std::make_unique<DemoServerProcess>();
        ep_ = endpointsFor(server_->port());
        QVERIFY(dir_.isValid());
        // `makeProgramFolder` must succeed before any app starts, since the tests compare view
        // addresses against files inside it.
        folder_ = dir_.path() + u"/Tarnwell"_s;
        QVERIFY(makeProgramFolder(folder_));
    }

    // Without this, requests left over from an earlier function would make the exact-list
    // comparisons fail.
    void init() { server_->clearRequests(); }

    void noWebViewUntilOneIsNeeded()
    {
        ShellOptions options = appOptions(folder_, dir_.path());
        TarnwellApp app(options);
        QVERIFY(app.start());
        MainWindow *form = app.form();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QApplication::processEvents(); // a view queued for creation would exist now
        QVERIFY(form->findChildren<QWebEngineView *>().isEmpty());
        QVERIFY(!app.webPages()->module().isLoaded()); // nor the web engine

        // The Web Browser tab, once shown, gets its view with the local help page.
        MainWindowControls(form).tabs->setCurrentIndex(4);
        // The view is made after the tab change returns, so the count has to be polled.
        QTRY_COMPARE_WITH_TIMEOUT(form->findChildren<QWebEngineView *>().size(), 1, kLoadTimeoutMs);
        QWebEngineView *view = form->findChildren<QWebEngineView *>().constFirst();
        QCOMPARE(view->accessibleName(), u"Web page"_s);
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s),
                                  kLoadTimeoutMs);
        QLineEdit *box = control<QLineEdit>(form, "urlbox");
        QTRY_COMPARE_WITH_TIMEOUT(box->text(), u"http://"_s, kLoadTimeoutMs);
        QCOMPARE(box->cursorPosition(), 7);
    }

    // The app object hands Connect, Stop and the selected row of `torrent` to the pages.
    void appObjectWiresConnectionAndSelection()
    {
        ShellOptions options = appOptions(folder_, dir_.path());
        TarnwellApp app(options);
        QVERIFY(app.start());
        MainWindow *form = app.form();
        core::ConnectionController &connection = app.catalog()->connection();

        // The banner timer belongs to the web pages, yet it starts and stops on the connection's
        // `bannerShown` signal, checked right after each emit.
        Ticker &timer = app.webPages()->bannerTimer();
        emit connection.bannerShown(true);
        QVERIFY(MainWindowControls(form).banner->isVisible());
        QVERIFY(timer.isActive());
        emit connection.bannerShown(false);
        QVERIFY(MainWindowControls(form).banner->isHidden());
        QVERIFY(!timer.isActive());

        MainWindowControls(form).tabs->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(webView(form, u"webupload"_s), kLoadTimeoutMs);
        QWebEngineView *webupload = webView(form, u"webupload"_s);
        // Loading a blank page first lets the change to `null.htm` on `stopped` be seen, whatever
        // the tab had loaded before.
        webupload->load(QUrl(u"about:blank"_s));
        QTRY_COMPARE_WITH_TIMEOUT(webupload->url(), QUrl(u"about:blank"_s), kLoadTimeoutMs);
        emit connection.stopped();
        QTRY_COMPARE_WITH_TIMEOUT(webupload->url(), QUrl::fromLocalFile(folder_ + u"/help/null.htm"_s),
                                  kLoadTimeoutMs);

        // Record lines are built by hand with the compiled catalogue tag, so the parser accepts
        // them as it would a server line.
        const std::string tag = protocol::Endpoints::compiled().catalogTag();
        std::vector<protocol::CatalogRow> rows;
        // Ids come from `rows.size() + 7`, giving 7 and 8. The name carries the tag and
        // ".torrent", yet the caption checked below is "Second Sample" alone.
        for (const std::string name : {"First Sample", "Second Sample"}) {
            std::string line;
            for (const std::string &field :
                 {std::to_string(rows.size() + 7), name + tag + ".torrent", std::string("about"),
                  std::string("1"), std::string("1000"), std::string("0"), std::string("0"), std::string("0"),
                  std::string("0")})
                line += field + '\x01';
            auto row = protocol::parseRecordLine(line, tag);
            QVERIFY(row.ok());
            rows.push_back(row.value());
        }
        app.catalog()->pages().model()->setRows(rows);
        // Commands are enabled by hand, since no real connect took place; otherwise the Rate click
        // below could not reach the pages.
        app.catalog()->controls().enableCatalogCommands(true);
        QTest::mouseClick(MainWindowControls(form).rateButton, Qt::LeftButton);
        // The model has rows but no current row, so the click must build no rating window.
        QVERIFY(!form->secondaryWindow(tarnwell::ui::SecondaryWindow::Rating)); // rows, but none selected

        QTreeView *list = MainWindowControls(form).torrentList;
        // Row 1 is the second record, "Second Sample"; ClearAndSelect with Rows makes it the only
        // selected row.
        list->selectionModel()->setCurrentIndex(
            list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseClick(MainWindowControls(form).rateButton, Qt::LeftButton);
        QWidget *ratinga = form->secondaryWindow(tarnwell::ui::SecondaryWindow::Rating);
        QVERIFY(ratinga);
        // The caption has two spaces after the colon, as in the other rating and comment checks.
        QCOMPARE(ratinga->windowTitle(), u"Rating:  Second Sample"_s);
    }

    // Without rows, the two commands open no window, make no web view and ask for nothing.
    void communityCommandsNeedASelectedRow()
    {
        ShellOptions options = appOptions(folder_, dir_.path(), u"settings-norow"_s);
        // Endpoints aim at the demo server, so any request the commands did send would show up in
        // its log.
        options.client.endpoints = ep_;
        TarnwellApp app(options);
        QVERIFY(app.start());
        MainWindow *form = app.form();
        app.catalog()->controls().enableCatalogCommands(true);
        // Cleared after `start`, so only requests caused by the two clicks could be counted.
        server_->clearRequests();
        QTest::mouseClick(MainWindowControls(form).rateButton, Qt::LeftButton);
        QTest::mouseClick(MainWindowControls(form).commentButton, Qt::LeftButton);
        QVERIFY(!form->secondaryWindow(tarnwell::ui::SecondaryWindow::Rating));
        QVERIFY(!form->secondaryWindow(tarnwell::ui::SecondaryWindow::Comments));
        QApplication::processEvents();
        QVERIFY(form->findChildren<QWebEngineView *>().isEmpty());
        QVERIFY(!app.webPages()->module().isLoaded());
        // No request under `/tarnfold/` means neither the rating nor the comment page was fetched.
        QVERIFY(requestsTo(*server_, u"/tarnfold/"_s).isEmpty());
        // What to do instead is said.
        QVERIFY(app.messages().window());
        // The single message window holds the hint for the comment command, the later of the two
        // clicks.
        QCOMPARE(control<QLabel>(app.messages().window(), "Label1")->text(),
                 u"Click a torrent in the list first, then View/Add Comment."_s);
    }

    // Connect shows the strip at once, but its page (and the web engine with it) only comes
    // once the first rows are on screen, and is asked for after the catalogue's requests.
    void connectPaintsRowsBeforeTheBannerPage()
    {
        ShellOptions options = appOptions(folder_, dir_.path(), u"settings-connect"_s);
        options.client.endpoints = ep_;
        TarnwellApp app(options);
        QVERIFY(app.start());
        MainWindow *form = app.form();
        QVERIFY(QTest::qWaitForWindowExposed(form));

        // Event filter on the list viewport. It notes whether the web module was loaded at the
        // first paint that happens while the model has rows; the optional keeps only that first
        // answer.
        struct RowsPainted : QObject {
            WebModuleHost *module;
            QAbstractItemModel *rows;
            std::optional<bool> webLoadedAtFirstRows; // set at the first paint showing rows
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && rows->rowCount() > 0 && !webLoadedAtFirstRows)
                    webLoadedAtFirstRows = module->isLoaded();
                // Returning false lets every paint go on as normal; the filter only watches.
                return false;
            }
        } painted;
        painted.module = &app.webPages()->module();
        painted.rows = MainWindowControls(form).torrentList->model();
        MainWindowControls(form).torrentList->viewport()->installEventFilter(&painted);

        core::ConnectionController &connection = app.catalog()->connection();
        QSignalSpy finished(&connection, &core::ConnectionController::connectFinished);
        Ticker &timer = app.webPages()->bannerTimer();
        // Right after the trigger, with no event processing yet, the strip and the timer are
        // already on, but the module is not loaded.
        MainWindowControls(form).connectAction->trigger();
        QVERIFY(MainWindowControls(form).banner->isVisible());
        QVERIFY(timer.isActive());
        QVERIFY(!app.webPages()->module().isLoaded());
        QVERIFY(finished.wait(kLoadTimeoutMs));
        // The first argument of `connectFinished` is checked to be true, meaning the connect
        // succeeded.
        QCOMPARE(finished.at(0).at(0).toBool(), true);

        QTRY_VERIFY_WITH_TIMEOUT(painted.webLoadedAtFirstRows.has_value(), kLoadTimeoutMs);
        // False here proves the rows were painted before the web engine was loaded.
        QCOMPARE(*painted.webLoadedAtFirstRows, false);
        QTRY_VERIFY_WITH_TIMEOUT(webView(form, u"adv"_s), kLoadTimeoutMs);
        QWebEngineView *adv = webView(form, u"adv"_s);
        QTRY_COMPARE_WITH_TIMEOUT(adv->url(), url(ep_.bannerUrl()), kLoadTimeoutMs);
        QVERIFY(timer.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(*server_, u"/index_new.php"_s).isEmpty(), kLoadTimeoutMs);
        QStringList order;
        for (const std::string &r : server_->requests())
            order << QString::fromStdString(r).section(u' ', 1).section(u'?', 0, 0);
        // `indexOf` finds first occurrences, so the first list request must come before the first
        // banner request; on failure the whole order is printed.
        QVERIFY2(order.indexOf(u"/tarnfold/list.php"_s) >= 0 &&
                     order.indexOf(u"/tarnfold/list.php"_s) < order.indexOf(u"/index_new.php"_s),
                 qPrintable(order.join(u", "_s)));

        // Stop hides it again; the window may then close.
        MainWindowControls(form).stopAction->trigger();
        QVERIFY(MainWindowControls(form).banner->isHidden());
        QVERIFY(!timer.isActive());
        // Stop also blanks the banner view, which is polled because the load is asynchronous.
        QTRY_COMPARE_WITH_TIMEOUT(adv->url(), QUrl(u"about:blank"_s), kLoadTimeoutMs);
    }

    void ratingWindowRoundTrip()
    {
        // `Window` is a fixture with the form, the web pages, a fake connection and a load log,
        // all aimed at `ep_`.
        Window w(folder_, ep_);
        // The catalogue is read straight from the server, so the counts before and after the vote
        // come from the server, not from the window.
        const protocol::CatalogPage before = catalogPage(*server_, ep_);
        QVERIFY(before.ok());
        QVERIFY(before.rows.size() >= 2);
        // A name with spaces and punctuation shows the address is encoded, not pasted.
        const protocol::CatalogRow &row = before.rows[0];
        // Cleared after reading the catalogue, so the log then holds only the window's own
        // request.
        server_->clearRequests();

        QWidget *ratinga = openWindow(w, true, row.record);
        QVERIFY(ratinga);
        QVERIFY(ratinga->isVisible());
        QCOMPARE(ratinga->objectName(), u"ratinga"_s);
        QCOMPARE(ratinga->windowTitle(), u"Rating:  "_s + shown(row.displayName()));
        QWebEngineView *page = webView(ratinga, u"ratingbrow"_s);
        QVERIFY(page);
        QCOMPARE(page->accessibleName(), u"Rating page"_s);
        // The rating address takes the install id, the display name and the record id; the comment
        // address below takes no name.
        const std::string address = ep_.ratingUrl(kInstallId.toStdString(), row.displayName(), row.record.id);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(page, url(address)), kLoadTimeoutMs);
        // Exactly one request is expected, and its path and query must match the built address,
        // which shows the name was encoded the same way.
        QCOMPARE(requestsTo(*server_, u"/tarnfold/rating.php"_s), QStringList{u"GET "_s + target(address)});

        // The server's own form, submitted in the window as a user would.
        runJs(page, u"document.getElementById('rating').value = '5'; document.forms[0].submit();"_s);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(page).contains(u"your rating of 5 was recorded"_s), kLoadTimeoutMs);
        const protocol::CatalogPage after = catalogPage(*server_, ep_);
        QVERIFY(after.ok());
        // The record is matched by id rather than by position, so a change in the order of the
        // rows cannot affect the check.
        const auto same =
            std::find_if(after.rows.begin(), after.rows.end(),
                         [&](const protocol::CatalogRow &r) { return r.record.id == row.record.id; });
        QVERIFY(same != after.rows.end());
        // A vote of 5 adds one to the vote count and 5 to the rating sum.
        QCOMPARE(same->record.voteCount, row.record.voteCount + 1);
        QCOMPARE(same->record.ratingSum, row.record.ratingSum + 5);

        // A second command reuses the window with the new record's caption and page.
        const protocol::CatalogRow &other = before.rows[1];
        // The same widget pointer comes back: the window is reused, not rebuilt.
        QCOMPARE(openWindow(w, true, other.record), ratinga);
        QCOMPARE(ratinga->windowTitle(), u"Rating:  "_s + shown(other.displayName()));
        const std::string otherAddress =
            ep_.ratingUrl(kInstallId.toStdString(), other.displayName(), other.record.id);
        // The page view kept from the first opening must now load the other record's address.
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(page, url(otherAddress)), kLoadTimeoutMs);
    }

    void commentWindowRoundTrip()
    {
        Window w(folder_, ep_);
        const protocol::CatalogPage page = catalogPage(*server_, ep_);
        QVERIFY(page.ok());
        QVERIFY(!page.rows.empty());
        // Takes the last row, so this test does not depend on the first row that the rating test
        // changed.
        const protocol::CatalogRow &row = page.rows.back();
        server_->clearRequests();

        // QPointer turns null once the window is destroyed, which the close check below needs.
        QPointer<QWidget> comm = openWindow(w, false, row.record);
        QVERIFY(comm);
        QCOMPARE(comm->objectName(), u"comm"_s);
        QCOMPARE(comm->windowTitle(), u"Comment:  "_s + shown(row.displayName()));
        QWebEngineView *browser = webView(comm, u"pagecomment"_s);
        QVERIFY(browser);
        QCOMPARE(browser->accessibleName(), u"Comments page"_s);
        const std::string address = ep_.commentUrl(kInstallId.toStdString(), row.record.id);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(browser, url(address)), kLoadTimeoutMs);
        QCOMPARE(requestsTo(*server_, u"/tarnfold/comment.php"_s), QStringList{u"GET "_s + target(address)});
        // The torrent's name must not be carried in the comment address.
        QVERIFY(!target(address).contains(u"nome_torrent"_s));

        // The record id makes the text unique to this record, and "très" checks non-ASCII text on
        // the way through the form and back.
        const QString words = u"Checked from the comment window, très bien %1"_s.arg(row.record.id);
        // The words go inside a single-quoted script string, so they must contain no single quote.
        runJs(browser, u"document.getElementById('author').value = 'Tester';"
                       "document.getElementById('comment').value = '%1';"
                       "document.forms[0].submit();"_s.arg(words));
        QTRY_VERIFY_WITH_TIMEOUT(pageText(browser).contains(u"your comment was added"_s), kLoadTimeoutMs);

        // The next comment page for the torrent, as anyone would fetch it, holds the comment.
        const std::string next = server_->get(target(address).toStdString()).body;
        QVERIFY2(QString::fromUtf8(next).contains(words), next.c_str());
        // Closing destroys the window; the next command builds a fresh one.
        comm->close();
        // The pointer is polled until it is null, then the form must no longer list a comments
        // window.
        QTRY_VERIFY(comm.isNull());
        QVERIFY(!w.form->secondaryWindow(tarnwell::ui::SecondaryWindow::Comments));
        QWidget *fresh = openWindow(w, false, row.record);
        QVERIFY(fresh);
        QVERIFY(webView(fresh, u"pagecomment"_s));
    }

    void browserWindowSizes_data()
    {
        QTest::addColumn<bool>("rating");
        QTest::addColumn<QSize>("least");
        // Sizes follow from 15 twips per pixel at 96 dpi: 5628/15 = 375.2 and 4500/15 = 300,
        // giving 375 x 300.
        QTest::newRow("ratinga, 5628 x 4500 twips") << true << QSize(375, 300);
        // 7980/15 = 532 and 5952/15 = 396.8, rounded to 397.
        QTest::newRow("comm, 7980 x 5952 twips") << false << QSize(532, 397);
    }

    void browserWindowSizes()
    {
        QFETCH(bool, rating);
        QFETCH(QSize, least);
        Window w(folder_, ep_);
        const protocol::CatalogPage page = catalogPage(*server_, ep_);
        QVERIFY(!page.rows.empty());
        QWidget *window = openWindow(w, rating, page.rows[0].record);
        QVERIFY(window);
        QWebEngineView *browser = webView(window, rating ? u"ratingbrow"_s : u"pagecomment"_s);
        QVERIFY(browser);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The windows have a maximize button but no minimize button.
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(window->minimumSize(), least);
        // It opens over the main window at least that large, larger where the main window allows.
        const QSize opened = window->size();
        QVERIFY(opened.width() >= least.width() && opened.height() >= least.height());
        // The view fills the window less one pixel on each axis: a 375 x 300 window gives the view
        // QRect(0, 0, 374, 299).
        QCOMPARE(browser->geometry(), QRect(0, 0, opened.width() - 1, opened.height() - 1));
        // Opening over the main window means the window's center must fall inside the form's
        // geometry.
        QVERIFY(w.form->geometry().contains(window->geometry().center()));

        // Asking for less than the minimum leaves the window at the minimum size, and the view
        // follows it.
        window->resize(100, 80);
        QTRY_COMPARE(window->size(), least);
        QCOMPARE(browser->geometry(), QRect(0, 0, least.width() - 1, least.height() - 1));
        window->resize(800, 600);
        QTRY_COMPARE(window->size(), QSize(800, 600));
        // After a resize to 800 x 600 the view becomes 799 x 599, again one pixel short on each
        // axis.
        QTRY_COMPARE(browser->geometry(), QRect(0, 0, 799, 599));
    }

    void uploadAndNewsTabsLoadOnlyWhileConnected()
    {
        Window w(folder_, ep_);
        QTabWidget *tabs = MainWindowControls(w.form.get()).tabs;
        // The local page that the upload and news views show while not connected.
        const QUrl nullPage = QUrl::fromLocalFile(folder_ + u"/help/null.htm"_s);
        const std::string upload = ep_.uploadUrl(kInstallId.toStdString());
        const std::string news = ep_.newsUrl();

        // Not connected: the tab's view appears with the local page, and nothing is asked.
        tabs->setCurrentIndex(1);
        // Index 1 is the upload tab; its view, like the others, is made only once the tab is
        // shown.
        QTRY_VERIFY_WITH_TIMEOUT(w.view(u"webupload"_s), kLoadTimeoutMs);
        QWebEngineView *webupload = w.view(u"webupload"_s);
        QCOMPARE(webupload->accessibleName(), u"Upload page"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(webupload, nullPage), kLoadTimeoutMs);
        tabs->setCurrentIndex(3);
        QTRY_VERIFY_WITH_TIMEOUT(w.view(u"corva"_s), kLoadTimeoutMs);
        QWebEngineView *corva = w.view(u"corva"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(corva, nullPage), kLoadTimeoutMs);
        QCOMPARE(corva->accessibleName(), u"News"_s);
        // The "/" prefix matches every path, so an empty list means the server got no request at
        // all.
        QVERIFY(requestsTo(*server_, u"/"_s).isEmpty());

        // Connected: every selection of the tab loads its page again.
        w.connection.setConnected(true);
        // Leaving and selecting the tab again is what makes it load; being connected alone does
        // not.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(webupload, url(upload)), kLoadTimeoutMs);
        tabs->setCurrentIndex(2);
        tabs->setCurrentIndex(1);
        // A second selection means a second successful load of the same upload address, hence the
        // count of 2.
        QTRY_COMPARE_WITH_TIMEOUT(
            w.log.count(webupload, QWebEngineLoadingInfo::LoadSucceededStatus, url(upload)), 2,
            kLoadTimeoutMs);
        tabs->setCurrentIndex(3);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(corva, url(news)), kLoadTimeoutMs);
        QVERIFY(pageText(corva).contains(u"Newest torrents"_s));
        // Search and Web Browser tabs ask the server for nothing.
        QSignalSpy uploadAsked(&w.pages->uploadPage(), &WebSlot::navigationRequested);
        QSignalSpy newsAsked(&w.pages->newsPage(), &WebSlot::navigationRequested);
        tabs->setCurrentIndex(2);
        tabs->setCurrentIndex(4);
        QTRY_VERIFY_WITH_TIMEOUT(w.view(u"webroser"_s), kLoadTimeoutMs);
        QCOMPARE(uploadAsked.size() + newsAsked.size(), 0);
        QStringList asked = requestsTo(*server_, u"/"_s);
        // Favicon fetches made by the web engine itself are dropped before the exact comparison.
        asked.removeIf([](const QString &r) { return r.endsWith(u"/favicon.ico"_s); });
        // Two upload loads and one news load, in that order, are the only requests made by the
        // three tabs.
        QCOMPARE(asked, (QStringList{u"GET "_s + target(upload), u"GET "_s + target(upload),
                                     u"GET "_s + target(news)}));

        // The upload form works inside the tab: a new torrent reaches the catalogue.
        tabs->setCurrentIndex(1);
        // Selecting the tab again gives the third load, so the form about to be filled is freshly
        // served.
        QTRY_COMPARE_WITH_TIMEOUT(
            w.log.count(webupload, QWebEngineLoadingInfo::LoadSucceededStatus, url(upload)), 3,
            kLoadTimeoutMs);
        const QString title = u"Uploaded From The Upload Tab"_s;
        // The script puts a small torrent file, built inside the page, into the file field, sets
        // the title and category, and submits the server's upload form.
        runJs(webupload, uR"(
            const bytes = 'd4:infod6:lengthi4096e4:name8:tab.file12:piece lengthi16384e6:pieces20:ZZZZZZZZZZZZZZZZZZZZee';
            const files = new DataTransfer();
            files.items.add(new File([bytes], 'tab.torrent', {type: 'application/x-bittorrent'}));
            document.getElementById('torrent').files = files.files;
            document.getElementById('title').value = '%1';
            document.getElementById('category').value = '6';
            document.forms[0].submit();)"_s.arg(title));
        QTRY_VERIFY_WITH_TIMEOUT(pageText(webupload).contains(u"the torrent is now in the catalogue"_s),
                                 kLoadTimeoutMs);
        const protocol::CatalogPage page = catalogPage(*server_, ep_);
        QVERIFY(page.ok());
        QVERIFY(!page.rows.empty());
        // The new upload is expected at the front of the catalogue, under the exact title typed
        // into the form.
        QCOMPARE(shown(page.rows.front().displayName()), title);

        // Stop returns the three views to their local pages.
        w.connection.setConnected(false);
        w.pages->stopped();
        QTRY_COMPARE_WITH_TIMEOUT(webupload->url(), nullPage, kLoadTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(corva->url(), nullPage, kLoadTimeoutMs);
        // Unlike the other two views, the Web Browser view goes back to `web.htm` rather than
        // `null.htm`.
        QTRY_COMPARE_WITH_TIMEOUT(w.view(u"webroser"_s)->url(),
                                  QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s), kLoadTimeoutMs);
    }

    void stopAndHiddenBannerCreateNoView()
    {
        Window w(folder_, ep_);
        w.connection.setConnected(true);
        // Hiding the banner and stopping while no view exists must make no view and must not load
        // the module.
        w.pages->banner().showBanner(false);
        w.pages->stopped();
        QApplication::processEvents();
        QVERIFY(w.views().isEmpty());
        QVERIFY(!w.pages->module().isLoaded());
        // Shown later, the tab starts from its local page as usual.
        MainWindowControls(w.form.get()).tabs->setCurrentIndex(4);
        // After that Stop, the tab still makes its view on demand and starts at its usual local
        // page.
        QTRY_VERIFY_WITH_TIMEOUT(w.view(u"webroser"_s), kLoadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            w.log.loaded(w.view(u"webroser"_s), QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s)),
            kLoadTimeoutMs);
    }

    void bannerFollowsShowBanner()
    {
        Window w(folder_, ep_);
        const QUrl banner = url(ep_.bannerUrl());
        QWidget *strip = MainWindowControls(w.form.get()).banner;
        Ticker *timer = &w.pages->bannerTimer();
        // The fixture's banner timer carries the object name "timeradv".
        QCOMPARE(timer->objectName(), u"timeradv"_s);
        QVERIFY(strip->isHidden());
        QVERIFY(!timer->isActive());

        w.pages->banner().showBanner(true);
        QVERIFY(strip->isVisible());
        QVERIFY(timer->isActive());
        // Showing starts the timer with an interval of 65535.
        QCOMPARE(timer->interval(), 65535);
        QWebEngineView *adv = w.view(u"adv"_s);
        QVERIFY(adv);
        QCOMPARE(adv->accessibleName(), u"Banner"_s);
        QCOMPARE(adv->toolTip(), u"Find Out More..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(adv, banner), kLoadTimeoutMs);
        // Exactly one banner request, carrying the site id in its query.
        QCOMPARE(requestsTo(*server_, u"/index_new.php"_s),
                 QStringList{u"GET /index_new.php?id=%1"_s.arg(QLatin1String(kBannerSiteId))});

        // Shown again: loaded again, still the one timer.
        w.pages->banner().showBanner(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.log.count(adv, QWebEngineLoadingInfo::LoadSucceededStatus, banner), 2,
                                  kLoadTimeoutMs);
        QVERIFY(timer->isActive());

        w.pages->banner().showBanner(false);
        QVERIFY(strip->isHidden());
        QVERIFY(!timer->isActive());
        // Hiding stops the timer and loads the blank page into the banner view.
        QTRY_VERIFY_WITH_TIMEOUT(w.log.loaded(adv, QUrl(u"about:blank"_s)), kLoadTimeoutMs);
    }

    void bannerReloadsOnOneTimer()
    {
        // Showing twice must not double the reloads.
        constexpr int kInterval = 65535;
        // Banner parts are put together by hand, with a manual clock, so time moves only when
        // `advance` is called.
        BannerStrip strip;
        WebModuleHost module(WebModuleHost::moduleLoader(kWebModule));
        WebSlot adv(module, {u"adv"_s, u"Banner"_s, {}}, QUrl(u"about:blank"_s));
        ManualClock clock;
        // The ticker comes from the manual clock with the strip as its parent.
        Ticker *timer = clock.createTicker(kInterval, &strip);
        const QUrl address = url(ep_.bannerUrl());
        BannerPresenter banner(strip, adv, module, *timer, address);
        LoadLog log;
        // Each view the module makes is handed to the load log, so the banner view's loads are
        // recorded from the start.
        connect(&module, &WebModuleHost::viewMade, &log,
                [&log](QWidget *v) { log.watch(qobject_cast<QWebEngineView *>(v)); });
        // The view is looked up on each call, since it exists only after the first show.
        const auto view = [&strip] { return webView(&strip, u"adv"_s); };

        banner.showBanner(true);
        QVERIFY(strip.isVisible());
        QVERIFY(view());
        QTRY_VERIFY_WITH_TIMEOUT(log.loaded(view(), address), kLoadTimeoutMs);
        // Half an interval later, so reloads of a second cycle would fall between the first's.
        clock.advance(kInterval / 2);
        // Made after the first half interval, the spy counts only the timeouts that follow the
        // second show.
        QSignalSpy reloads(timer, &Ticker::timeout);
        banner.showBanner(true);
        const auto loads = [&] {
            return log.count(view(), QWebEngineLoadingInfo::LoadSucceededStatus, address);
        };
        // Two loads come from the two shows; each timeout must add exactly one more.
        const int loadsAtShow = 2;
        QTRY_COMPARE_WITH_TIMEOUT(loads(), loadsAtShow, kLoadTimeoutMs);
        // Three intervals: three reloads, one each, never two cycles.
        for (int i = 1; i <= 3; ++i) {
            clock.advance(kInterval);
            // Each full advance must give exactly one timeout; a leftover first cycle would give
            // two in the first step.
            QCOMPARE(reloads.size(), i);
            QTRY_COMPARE_WITH_TIMEOUT(loads(), loadsAtShow + i, kLoadTimeoutMs);
        }
        // Only at least two requests are required here, as this function does not wait on later
        // request counts.
        QCOMPARE(requestsTo(*server_, u"/index_new.php"_s).size() >= 2, true);

        banner.showBanner(false);
        QTRY_COMPARE_WITH_TIMEOUT(view()->url(), QUrl(u"about:blank"_s), kLoadTimeoutMs);
        // After hiding, three more intervals must give no timeout at all.
        reloads.clear();
        clock.advance(3 * kInterval);
        QCOMPARE(reloads.size(), 0); // stopped: nothing reloads it any more
    }

    void createTorrent_data()
    {
        // An empty program means the maker file is not written at all.
        QTest::addColumn<QByteArray>("program"); // empty: no file at all
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << false << u"Torrent maker not found..."_s;
        // A script without the owner's execute bit, which therefore cannot be started.
        QTest::newRow("not startable")
            << QByteArray("#!/bin/sh\n") << false << u"Torrent maker cannot be started..."_s;
        // An executable script that waits a second, then writes `started.txt` next to itself.
        QTest::newRow("started")
            << QByteArray("#!/bin/sh\nsleep 1\necho started > \"$(dirname \"$0\")/started.txt\"\n") << true
            << QString();
    }

    void createTorrent()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, executable);
        QFETCH(QString, message);
        // Each data row gets its own install folder, so a maker from one row never affects
        // another.
        QTemporaryDir install;
        const QString folder = install.path() + u"/Tarnwell"_s;
        QVERIFY(makeProgramFolder(folder));
        QVERIFY(QDir().mkpath(folder + u"/tools"_s));
        const QString maker = folder + u"/tools/Vururevirever"_s;
        if (!program.isEmpty()) {
            QFile file(maker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(program);
            file.close();
            // The owner can always read and write; the execute bit is added only for rows that ask
            // for it.
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
            if (executable)
                mode |= QFile::ExeOwner;
            QVERIFY(file.setPermissions(mode));
        }

        // The app is started without server endpoints; making a torrent needs only the local
        // maker.
        TarnwellApp app(appOptions(folder, install.path()));
        QVERIFY(app.start());
        MainWindowControls(app.form()).createTorrentAction->trigger();
        // The program does not wait for the maker, which writes its mark only after a second.
        QVERIFY(!QFile::exists(folder + u"/tools/started.txt"_s));
        // For a maker that starts, no message window is expected; for the two failures, the window
        // holds the matching text.
        MessageWindow *said = app.messages().window();
        if (message.isEmpty()) {
            // Allows up to 10 seconds for the script's one-second sleep and its write.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + u"/tools/started.txt"_s), 10000);
            QVERIFY(!said);
        } else {
            QVERIFY(said);
            QCOMPARE(control<QLabel>(said, "Label1")->text(), message);
            // In the failure cases, the label named "stop" must also be visible in the message
            // window.
            QVERIFY(control<QLabel>(said, "stop")->isVisible());
        }
        QVERIFY(app.form()->isVisible());
        // The main window stays open, and this command never makes a web view.
        QVERIFY(app.form()->findChildren<QWebEngineView *>().isEmpty());
    }

    // Destroying the handle after the last function ends the shared demo server.
    void cleanupTestCase() { server_.reset(); }
};

// QTEST_MAIN makes the program's `main`, which runs every private slot above in order.
QTEST_MAIN(TestBrowsingPages)
#include "tst_browsing_pages.moc"
