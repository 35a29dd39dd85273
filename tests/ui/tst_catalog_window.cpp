// The catalogue as its user sees it, through the whole program's windows against the demo
// server: the "Torrents" and "Search" tabs following the core, clicks and keys on the lists,
// the download window, the hand-off's outcome in the status bar or the bar under the toolbar,
// marks on stored torrents, the rows' menu, the keyboard commands, the page position and the
// busy state; the filter over each list and what produced the search results. The desktop (the ".torrent"
// handler, opening files and addresses) is the test's own. What the core decides (every answer, failure and
// request) is the core suites'.

#include "app_fixture.h"

#include "core/torrent_table_model.h"
#include "core/transfer.h"
#include "tarnwell_config.h"
#include "ui/browser_view.h"
#include "ui/catalog_presenter.h"
#include "ui/connection_presenter.h"
#include "ui/torrent_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QUrlQuery>

using namespace app_test;
using tarnwell::core::TorrentTableModel;
using tarnwell::core::Transfer;
using tarnwell::protocol::CatalogRow;
using tarnwell::protocol::TorrentRecord;
using tarnwell::testing::DemoServerProcess;
using tarnwell::ui::DesktopHooks;
using Outcome = TorrentFetchController::Outcome;

namespace {

const QString kStopped = u"Tracker BitTorrent: Stopped..."_s;
const QString kRunning = u"Tracker BitTorrent: Running..."_s;

// A desktop whose handler has the given name ("" for none) and whose opening of files and
// addresses answers `opens`; it keeps what it was asked to open.
struct FakeDesktop {
    QString handler;
    bool opens = true;
    QList<QUrl> opened;

    DesktopHooks hooks()
    {
        return DesktopHooks{[this] { return handler; },
                            [this](const QUrl &url) {
                                opened << url;
                                return opens;
                            }};
    }
};

QString shown(const CatalogRow &row)
{
    return TorrentTableModel::toText(row.displayName());
}

QString storedName(const CatalogRow &row)
{
    return shown(row) + u".torrent"_s;
}

QModelIndex viewIndex(QTreeView *view, int row)
{
    return view->model()->index(row, 0);
}

void activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

class CatalogWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;

    // Disconnected, as the widgets show it.
    static void checkIdle(CatalogApp &w)
    {
        const auto &ui = w.ui();
        QVERIFY(ui.connectAction->isEnabled());
        QVERIFY(!ui.stopAction->isEnabled());
        for (QPushButton *b : {ui.refreshButton, ui.searchButton, ui.commentButton, ui.rateButton,
                               ui.prevPageButton, ui.nextPageButton})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(ui.trackerPanel->text(), kStopped);
        QCOMPARE(ui.usersPanel->text(), u"Total Users: 0"_s);
        QCOMPARE(ui.torrentsPanel->text(), u"Total Torrents: 0"_s);
        QCOMPARE(ui.browserPanel->text(), u"Web Browser: Not Active"_s);
        QCOMPARE(ui.torrentList->model()->rowCount(), 0);
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
        QCOMPARE(ui.searchList->model()->rowCount(), 0);
        QCOMPARE(ui.resultCount->text(), u"0"_s);
        QCOMPARE(ui.searchDescriptionBox->toPlainText(), QString());
    }

  private slots:
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void init()
    {
        server_->reset();
        server_->clearRequests();
    }

    // Connect, a click, Next, Refresh and Stop: the widgets show what the core holds.
    void torrentsTabFollowsTheCatalogue()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.ok());
        const auto &ui = w.ui();
        checkIdle(w);

        QSignalSpy done(&w.client->connection(), &tarnwell::core::ConnectionController::connectFinished);
        QTest::mouseClick(ui.toolbar->widgetForAction(ui.connectAction), Qt::LeftButton);
        // The buttons move before the answer.
        QVERIFY(!ui.connectAction->isEnabled());
        QVERIFY(ui.stopAction->isEnabled());
        QVERIFY(ui.banner->isVisible());
        QVERIFY(done.wait(kWaitMs));
        QVERIFY(done.first().first().toBool());

        for (QPushButton *b : {ui.refreshButton, ui.searchButton, ui.commentButton, ui.rateButton})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(ui.trackerPanel->text(), kRunning);
        QCOMPARE(ui.torrentsPanel->text(), u"Total Torrents: 344"_s);
        QVERIFY(ui.usersPanel->text().startsWith(u"Total Users: "_s));
        QCOMPARE(ui.browserPanel->text(), u"Web Browser: Active"_s);
        QVERIFY(ui.nextPageButton->isEnabled());
        QCOMPARE(ui.nextPageButton->toolTip(), u"Next Page (25-344)"_s);
        QVERIFY(!ui.prevPageButton->isEnabled());
        const std::vector<CatalogRow> first = w.client->pages().catalogRows();
        QStringList firstNames;
        for (const auto &row : first)
            firstNames << shown(row);
        QCOMPARE(CatalogApp::names(ui.torrentList), firstNames);

        // A click shows the row's description.
        CatalogApp::clickRow(ui.torrentList, 2);
        QCOMPARE(ui.descriptionBox->toPlainText(), TorrentTableModel::toText(first[2].record.description));

        // Next: off while its page loads, then the second page with both tool tips.
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::mouseClick(ui.nextPageButton, Qt::LeftButton);
        QVERIFY(!ui.nextPageButton->isEnabled());
        QVERIFY(page.wait(kWaitMs));
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
        QVERIFY(ui.prevPageButton->isEnabled());
        QCOMPARE(ui.prevPageButton->toolTip(), u"Prev Page (0-344)"_s);
        QCOMPARE(ui.nextPageButton->toolTip(), u"Next Page (50-344)"_s);
        QVERIFY(CatalogApp::names(ui.torrentList) != firstNames);

        // Refresh: the description empties at once, the button is off until its page is in.
        CatalogApp::clickRow(ui.torrentList, 0);
        QVERIFY(!ui.descriptionBox->toPlainText().isEmpty());
        QTest::mouseClick(ui.refreshButton, Qt::LeftButton);
        QCOMPARE(ui.descriptionBox->toPlainText(), QString());
        QVERIFY(!ui.refreshButton->isEnabled());
        QVERIFY(page.wait(kWaitMs));
        QVERIFY(ui.refreshButton->isEnabled());
        QCOMPARE(CatalogApp::names(ui.torrentList), firstNames);

        // Stop: back to the start state, the banner hidden.
        QVERIFY(w.search(u"Café"_s, u"All"_s));
        CatalogApp::clickRow(ui.searchList, 0);
        QTest::mouseClick(ui.toolbar->widgetForAction(ui.stopAction), Qt::LeftButton);
        checkIdle(w);
        QVERIFY(ui.banner->isHidden());
    }

    // A header click sorts within the page; clicks, keys and the open request follow the
    // record under the row, not the row number.
    void sortingKeepsTheRowToRecordMapping()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        QTreeView *view = w.ui().torrentList;
        QHeaderView *header = view->header();
        const std::vector<CatalogRow> rows = w.client->pages().catalogRows();
        QStringList unsorted;
        for (const auto &row : rows)
            unsorted << shown(row);
        const auto recordNamed = [&](const QString &name) -> const TorrentRecord * {
            for (const auto &r : rows)
                if (shown(r) == name)
                    return &r.record;
            return nullptr;
        };

        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(TorrentTableModel::Size) + 5, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), int(TorrentTableModel::Size));
        const QStringList sorted = CatalogApp::names(view);
        double previous = header->sortIndicatorOrder() == Qt::AscendingOrder ? -1 : 1e300;
        for (const QString &name : sorted) {
            const double size = recordNamed(name)->sizeBytes;
            QVERIFY(header->sortIndicatorOrder() == Qt::AscendingOrder ? size >= previous : size <= previous);
            previous = size;
        }
        QVERIFY(sorted != unsorted);

        auto *list = qobject_cast<tarnwell::ui::TorrentListView *>(view->parentWidget());
        QVERIFY(list);
        QSignalSpy open(list, &tarnwell::ui::TorrentListView::openRequested);
        const auto openedId = [&open](qsizetype i) { return open.at(i).at(0).value<TorrentRecord>().id; };
        for (int viewRow : {0, 5, 24}) {
            CatalogApp::clickRow(view, viewRow);
            QCOMPARE(w.ui().descriptionBox->toPlainText(),
                     TorrentTableModel::toText(recordNamed(sorted[viewRow])->description));
        }

        // Keyboard: Up moves the description along, Enter opens that row.
        QTest::keyClick(view, Qt::Key_Up);
        const TorrentRecord *above = recordNamed(sorted[23]);
        QCOMPARE(w.ui().descriptionBox->toPlainText(), TorrentTableModel::toText(above->description));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(open.size(), 1);
        QCOMPARE(openedId(0), above->id);

        // Double-click opens the row under the mouse.
        CatalogApp::doubleClickRow(view, 3);
        QCOMPARE(open.size(), 2);
        QCOMPARE(openedId(1), recordNamed(sorted[3])->id);

        // An empty list opens nothing.
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(open.size(), 2);
    }

    // The "Search" tab through its widgets: the box shows the cleaned query at once and is
    // emptied once the search ran; the button is held meanwhile; the count and a description
    // on a click or a key; a failed check in the message window with the stop sign.
    void searchTabThroughItsWidgets()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        const auto &ui = w.ui();
        server_->misbehave(kSearchPath, "delay", 300);
        typeText(ui.queryBox, u"Café & co"_s);
        ui.categoryBox->setCurrentIndex(ui.categoryBox->findText(u"Music"_s));
        QSignalSpy finished(&w.client->search(), &tarnwell::core::SearchController::searchFinished);
        QTest::mouseClick(ui.searchButton, Qt::LeftButton);
        QCOMPARE(ui.queryBox->text(), u"Café   co"_s);
        QVERIFY(!ui.searchButton->isEnabled());
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(requestsTo(*server_, kSearchPath).last(),
                 u"/tarnfold/search.php?id=%1&client=Tarnwell&cat=2&query=Caf%E9%20%20%20co"_s.arg(
                     w.client->identity().installId));
        QCOMPARE(ui.queryBox->text(), QString());
        QVERIFY(ui.searchButton->isEnabled());
        server_->reset();

        QVERIFY(w.search(u"Lighthouses"_s, u"All"_s));
        const auto &rows = w.client->search().searchRows();
        QVERIFY(rows.size() > 1);
        QCOMPARE(ui.searchList->model()->rowCount(), int(rows.size()));
        QCOMPARE(ui.resultCount->text(), QString::number(rows.size()));
        CatalogApp::clickRow(ui.searchList, 0);
        QCOMPARE(ui.searchDescriptionBox->toPlainText(),
                 TorrentTableModel::toText(rows[0].record.description));
        QTest::keyClick(ui.searchList, Qt::Key_Down);
        QCOMPARE(ui.searchDescriptionBox->toPlainText(),
                 TorrentTableModel::toText(rows[1].record.description));

        // Neither a query nor a category: the message lists both; the rows stay, and the count
        // with them.
        ui.categoryBox->setCurrentIndex(-1);
        typeText(ui.queryBox, u"  "_s);
        QTest::mouseClick(ui.searchButton, Qt::LeftButton);
        QCOMPARE(w.messageText(), u"The program has found the following errors:\r\n"
                                  u"Insert Query String to search...\r\n"
                                  u"Insert Category of yours file..."_s);
        QVERIFY(w.messagePicture("stop"));
        QCOMPARE(ui.searchList->model()->rowCount(), int(rows.size()));
        QCOMPARE(ui.resultCount->text(), QString::number(rows.size()));
        QCOMPARE(ui.searchDescriptionBox->toPlainText(), QString());
    }

    // Enter in the query box searches with the button's checks; nothing found is said.
    void enterSearchesAndNothingFoundIsSaid()
    {
        CatalogApp w(server_->port());
        activate(w.form);
        QVERIFY(w.connectToServer());
        w.ui().tabs->setCurrentIndex(2);
        QSignalSpy finished(&w.client->search(), &tarnwell::core::SearchController::searchFinished);

        // No category: the button's message, no request.
        server_->clearRequests();
        typeText(w.ui().queryBox, u"Caf"_s);
        QTest::keyClick(w.ui().queryBox, Qt::Key_Return);
        QVERIFY(!w.messageText().isEmpty());
        QVERIFY(requestsTo(*server_, kSearchPath).isEmpty());
        w.closeMessage();

        w.ui().categoryBox->setCurrentIndex(w.ui().categoryBox->findText(u"All"_s));
        w.ui().queryBox->clear();
        typeText(w.ui().queryBox, u"zzqqxxnothingcalledthis"_s);
        QTest::keyClick(w.ui().queryBox, Qt::Key_Return);
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(requestsTo(*server_, kSearchPath).size(), 1);
        QCOMPARE(w.ui().searchList->model()->rowCount(), 0);
        QVERIFY(w.ui().noResultsNote->isVisible());
        w.closeMessage();

        w.ui().queryBox->clear();
        typeText(w.ui().queryBox, u"Caf"_s);
        QTest::keyClick(w.ui().queryBox, Qt::Key_Enter);
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(w.ui().searchList->model()->rowCount() > 0);
        QVERIFY(!w.ui().noResultsNote->isVisible());

        // Not while the button is off: Stop switches it off.
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        server_->clearRequests();
        typeText(w.ui().queryBox, u"Caf"_s);
        QTest::keyClick(w.ui().queryBox, Qt::Key_Return);
        QVERIFY(requestsTo(*server_, kSearchPath).isEmpty());
    }

    // `downtor` while torrents are fetched: it opens with the first, says which one runs and
    // how many wait, and closes when nothing is left; a row asked for again is not queued twice,
    // and the status says why; closed by the user it ends them all without a word; Stop leaves
    // a fetch under way alone, and its torrent arrives.
    void downloadWindowFollowsTheFetches()
    {
        server_->misbehave(kDownloadPath, "delay", 3000);
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        QTreeView *list = w.ui().torrentList;
        const auto rows = w.client->pages().catalogRows();
        for (int r : {0, 1, 2, 1})
            CatalogApp::doubleClickRow(list, r);
        QCOMPARE(w.ui().activityLabel->text(), storedName(rows[1]) + u" is already waiting its turn"_s);
        CatalogApp::doubleClickRow(list, 0);
        QCOMPARE(w.ui().activityLabel->text(), storedName(rows[0]) + u" is being fetched already"_s);
        QVERIFY(w.downloadWindowOpen());
        QWidget *window = w.downloads().window();
        const QLabel *queue = control<QLabel>(window, "queue");
        QVERIFY(queue->isVisible());
        QCOMPARE(queue->text(), u"%1 (2 waiting)"_s.arg(shown(rows[0])));

        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        QTRY_COMPARE(requestsTo(*server_, kDownloadPath).size(), 1);
        window->close();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Aborted);
        QCOMPARE(w.messageText(), QString());
        QCOMPARE(w.ui().activityLabel->text(), storedName(rows[0]) + u" not fetched: cancelled"_s);
        QCOMPARE(w.torrents().waiting(), 0);
        QTRY_VERIFY(!w.downloadWindowOpen());
        QCOMPARE(requestsTo(*server_, kDownloadPath).size(), 1);

        // Stop: the fetch goes on, `downtor` with it, and the torrent is stored.
        finished.clear();
        CatalogApp::doubleClickRow(list, 0);
        QVERIFY(w.downloadWindowOpen());
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QCOMPARE(w.ui().trackerPanel->text(), kStopped);
        QVERIFY(w.downloadWindowOpen());
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::HandedOff);
        QTRY_VERIFY(!w.downloadWindowOpen());
        QCOMPARE(w.messageText(), QString());
        QCOMPARE(w.storedFiles(), QStringList{storedName(rows[0])});

        // Nothing to open: no window, no request.
        server_->clearRequests();
        for (QTreeView *view : {w.ui().torrentList, w.ui().searchList}) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Return);
        }
        QVERIFY(!w.downloads().window());
        QCOMPARE(requestsTo(*server_, kDownloadPath), QStringList());
    }

    void handOffOutcome_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("barShown");
        QTest::addColumn<QString>("status"); // %1: the stored file's name
        QTest::addColumn<QString>("reason");
        QTest::newRow("handler takes it")
            << u"Recorder"_s << true << false << u"%1 sent to Recorder"_s << QString();
        QTest::newRow("no handler") << QString() << true << true
                                    << u"%1 stored; no application opens .torrent files"_s
                                    << u"No application on this desktop opens .torrent files."_s;
        QTest::newRow("handler fails")
            << u"Recorder"_s << false << true << u"%1 could not be handed to Recorder"_s
            << u"Recorder could not be started for %1."_s;
    }

    // After a double-click the status says where the file went, or the bar offers what to do.
    void handOffOutcome()
    {
        QFETCH(QString, handler);
        QFETCH(bool, opens);
        QFETCH(bool, barShown);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        FakeDesktop desktop{handler, opens, {}};
        CatalogApp w(server_->port(), {}, true, desktop.hooks());
        QVERIFY(w.connectToServer());
        const auto &row = w.client->pages().catalogRows().at(0);
        const QString path = w.repository() + u'/' + storedName(row);

        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::HandedOff));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(w.ui().activityLabel->text(), status.arg(storedName(row)));
        QCOMPARE(w.ui().handOffBar->isVisible(), barShown);
        if (handler.isEmpty())
            QVERIFY(desktop.opened.isEmpty()); // nothing to hand it to
        else
            QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QTRY_VERIFY(!w.downloadWindowOpen());
        if (!barShown)
            return;
        QVERIFY(w.ui().handOffText->text().startsWith(reason.arg(storedName(row))));
        QVERIFY(w.ui().handOffText->text().contains(path));

        // Open folder, Get a BitTorrent client: the repository folder and the client page.
        desktop.opened.clear();
        QTest::mouseClick(w.ui().openFolderButton, Qt::LeftButton);
        QTest::mouseClick(w.ui().getClientButton, Qt::LeftButton);
        QCOMPARE(desktop.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(w.repository()),
                              QUrl(QString::fromLatin1(tarnwell::config::ClientDownloadAddress))}));

        // Save as…: a copy where the user says, byte for byte.
        QTemporaryDir elsewhere;
        QTest::mouseClick(w.ui().saveAsButton, Qt::LeftButton);
        auto *dialog = w.form->findChild<QFileDialog *>(u"saveAsDialog"_s);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal() || dialog->windowModality() != Qt::ApplicationModal);
        const QString copy = elsewhere.filePath(u"kept.torrent"_s);
        dialog->selectFile(copy);
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(readAll(copy), readAll(path));

        // The bar closes with its close button and comes back with the next failed hand-off.
        QTest::mouseClick(w.ui().handOffCloseButton, Qt::LeftButton);
        QVERIFY(!w.ui().handOffBar->isVisible());
        QCOMPARE(w.fetchRow(w.ui().torrentList, 1), int(Outcome::HandedOff));
        QVERIFY(w.ui().handOffBar->isVisible());
    }

    // The status bar tells the latest fetch's outcome, a failure after a hand-off too, with the
    // catalogue's failure text for a request that got no answer; a row opened moments ago is
    // not fetched again until some seconds passed on the program's clock.
    void statusFollowsTheLatestFetch()
    {
        FakeDesktop desktop{u"Recorder"_s, true, {}};
        CatalogApp w(server_->port(), {}, true, desktop.hooks());
        QVERIFY(w.connectToServer());
        const auto rows = w.client->pages().catalogRows();
        QTreeView *list = w.ui().torrentList;
        QLabel *status = w.ui().activityLabel;

        QCOMPARE(w.fetchRow(list, 0), int(Outcome::HandedOff));
        QCOMPARE(status->text(), storedName(rows[0]) + u" sent to Recorder"_s);
        QTRY_VERIFY(!w.downloadWindowOpen());

        // A double-click repeated in haste: no request, no second hand-off.
        server_->clearRequests();
        CatalogApp::doubleClickRow(list, 0);
        QVERIFY(!w.torrents().isFetching());
        QVERIFY(!w.downloads().window());
        QCOMPARE(status->text(), storedName(rows[0]) + u" was opened moments ago; not fetched again"_s);
        QCOMPARE(requestsTo(*server_, kDownloadPath), QStringList());
        QCOMPARE(desktop.opened.size(), 1);

        const struct {
            const char *mode;
            QByteArray body;
            Outcome outcome;
            QString message;
            QString status;
        } failures[] = {
            {"status500",
             {},
             Outcome::RequestFailed,
             u"Connection error try again later..."_s,
             u" not fetched: no answer from the server"_s},
            {nullptr, "<html>gone</html>", Outcome::Corrupt, u"File torrent corrupt..."_s,
             u" not fetched: the server's answer is not a torrent"_s},
        };
        for (const auto &f : failures) {
            if (f.mode)
                server_->misbehave(kDownloadPath, f.mode);
            else
                server_->misbehaveBody(kDownloadPath, f.body.toStdString());
            QCOMPARE(w.fetchRow(list, 1), int(f.outcome));
            QCOMPARE(w.messageText(), f.message);
            QCOMPARE(status->text(), storedName(rows[1]) + f.status);
            w.closeMessage();
            server_->reset();
        }

        // Some seconds on, the same row is the user's new wish.
        w.clock.advance(TorrentFetchController::kRepeatGuardMs);
        QCOMPARE(w.fetchRow(list, 0), int(Outcome::HandedOff));
        QCOMPARE(status->text(), storedName(rows[0]) + u" sent to Recorder"_s);
        QCOMPARE(desktop.opened.size(), 2);
    }

    // Rows whose torrent is in the repository folder carry a mark in both lists, from the
    // start and as soon as a fetch stores one.
    void storedTorrentsAreMarked()
    {
        FakeDesktop desktop{u"Recorder"_s, true, {}};
        CatalogApp w(server_->port(), {}, true, desktop.hooks());
        QVERIFY(w.connectToServer());
        const auto rows = w.client->pages().catalogRows();
        QVERIFY(rows.size() >= 3);
        // Stored by an earlier run.
        QVERIFY(writeFile(w.repository() + u'/' + storedName(rows[1]), smallTorrent()));
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::mouseClick(w.ui().refreshButton, Qt::LeftButton);
        QVERIFY(page.wait(kWaitMs));

        QTreeView *list = w.ui().torrentList;
        const auto fetched = [&](QTreeView *view, int row) {
            return view->model()->data(viewIndex(view, row), TorrentTableModel::kFetchedRole).toDateTime();
        };
        const QIcon plainIcon = list->model()->data(viewIndex(list, 0), Qt::DecorationRole).value<QIcon>();
        QVERIFY(fetched(list, 0).isNull());
        QVERIFY(!fetched(list, 1).isNull());
        QVERIFY(list->model()->data(viewIndex(list, 1), Qt::ToolTipRole).toString().contains(u"fetched"_s));
        QVERIFY(!list->model()->data(viewIndex(list, 0), Qt::ToolTipRole).toString().contains(u"fetched"_s));

        // The same torrent in the search results, listed before it is fetched.
        const QString name = shown(rows[0]);
        QVERIFY(w.search(name.left(qMin<qsizetype>(name.size(), 12)), u"All"_s));
        QTreeView *results = w.ui().searchList;
        int inResults = -1;
        for (int i = 0; i < results->model()->rowCount(); ++i)
            if (results->model()->data(viewIndex(results, i)).toString() == name)
                inResults = i;
        QVERIFY(inResults >= 0);
        QVERIFY(fetched(results, inResults).isNull());

        QSignalSpy changed(list->model(), &QAbstractItemModel::dataChanged);
        QCOMPARE(w.fetchRow(list, 0), int(Outcome::HandedOff));
        QVERIFY(!changed.isEmpty());
        QVERIFY(!fetched(list, 0).isNull());
        QVERIFY(!fetched(results, inResults).isNull());
        const QIcon marked = list->model()->data(viewIndex(list, 0), Qt::DecorationRole).value<QIcon>();
        QVERIFY(!marked.isNull());
        QVERIFY(marked.pixmap(18, 18).toImage() != plainIcon.pixmap(18, 18).toImage());
    }

    // The rows' menu from the menu key and Shift+F10, on several rows at once.
    void rowMenuActsOnTheSelection()
    {
        FakeDesktop desktop{u"Recorder"_s, true, {}};
        CatalogApp w(server_->port(), {}, true, desktop.hooks());
        activate(w.form);
        QVERIFY(w.connectToServer());
        const auto rows = w.client->pages().catalogRows();
        QTreeView *list = w.ui().torrentList;
        QSignalSpy rate(w.app->fetch(), &tarnwell::ui::FetchPresenter::rateRequested);

        // One row, from the menu key: Rate and Comments work on it; nothing is stored yet.
        CatalogApp::clickRow(list, 0);
        QTest::keyClick(list, Qt::Key_Menu);
        QMenu *menu = w.app->fetch()->rowMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const auto action = [&](const char *name) {
            return menu->findChild<QAction *>(QString::fromLatin1(name));
        };
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QCOMPARE(texts, (QStringList{u"Fetch and open"_s, u"Copy name"_s, u"Copy download link"_s,
                                     u"Show in folder"_s, u"Rate"_s, u"Comments"_s, u"Filter rows\u2026"_s,
                                     u"Columns"_s}));
        QVERIFY(!action("showInFolder")->isEnabled());
        QVERIFY(action("rateRow")->isEnabled());
        action("copyLink")->trigger();
        const QString link = QGuiApplication::clipboard()->text();
        QVERIFY2(link.contains(QString::fromLatin1(kDownloadPath) + u"?id="_s +
                               QString::number(rows[0].record.id)),
                 qPrintable(link));
        action("rateRow")->trigger();
        QCOMPARE(rate.size(), 1);
        QCOMPARE(rate.first().first().value<TorrentRecord>().id, rows[0].record.id);
        menu->close();

        // Rows 0, 2 and 3 with Ctrl, then Shift+F10.
        for (int r : {2, 3})
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              CatalogApp::rowCentre(list, r));
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        menu = w.app->fetch()->rowMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(action("fetchAndOpen")->text(), u"Fetch and open 3 torrents"_s);
        QVERIFY(!action("rateRow")->isEnabled()); // about one torrent only
        QVERIFY(!action("commentRow")->isEnabled());
        action("copyName")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 (QStringList{shown(rows[0]), shown(rows[2]), shown(rows[3])}).join(u'\n'));

        // Fetch and open asks for each, in list order.
        QStringList asked;
        connect(&w.torrents(), &TorrentFetchController::fetchStarted, this,
                [&asked](Transfer *t) { asked << QUrlQuery(t->url()).queryItemValue(u"id"_s); });
        action("fetchAndOpen")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(
            asked,
            (QStringList{QString::number(rows[0].record.id), QString::number(rows[2].record.id),
                         QString::number(rows[3].record.id)}),
            kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w.torrents().isFetching(), kWaitMs);
        QTRY_VERIFY(!w.downloadWindowOpen());

        // Once one is stored, Show in folder opens the repository folder.
        QVERIFY(writeFile(w.repository() + u'/' + storedName(rows[3]), smallTorrent()));
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::mouseClick(w.ui().refreshButton, Qt::LeftButton); // the list reads the folder anew
        QVERIFY(page.wait(kWaitMs));
        CatalogApp::clickRow(list, 3);
        emit list->customContextMenuRequested(CatalogApp::rowCentre(list, 3));
        menu = w.app->fetch()->rowMenu();
        QVERIFY(menu && action("showInFolder")->isEnabled());
        desktop.opened.clear();
        action("showInFolder")->trigger();
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(w.repository())});
        menu->close();

        // A search result's menu: Rate and Comments act on the catalogue list only.
        QVERIFY(w.search(u"Café"_s, u"All"_s));
        QTreeView *results = w.ui().searchList;
        CatalogApp::clickRow(results, 0);
        QTest::keyClick(results, Qt::Key_Menu);
        menu = w.app->fetch()->rowMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        texts.clear();
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QCOMPARE(texts, (QStringList{u"Fetch and open"_s, u"Copy name"_s, u"Copy download link"_s,
                                     u"Show in folder"_s}));
        QVERIFY(!menu->actions().constLast()->isSeparator());
    }

    // Rate and Comments with no row chosen say what to do; with one, they ask for its page.
    void rateAndCommentsAskForARow()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        const struct {
            QPushButton *button;
            QString text;
        } cases[] = {{w.ui().rateButton, u"Click a torrent in the list first, then Rate Torrent."_s},
                     {w.ui().commentButton, u"Click a torrent in the list first, then View/Add Comment."_s}};
        for (const auto &c : cases) {
            QVERIFY(c.button->isEnabled());
            QTest::mouseClick(c.button, Qt::LeftButton);
            QCOMPARE(w.messageText(), c.text);
            QVERIFY(w.messagePicture("esclamation"));
            w.closeMessage();
        }
        QSignalSpy rate(w.app->catalogPresenter(), &tarnwell::ui::CatalogPresenter::rateRequested);
        QSignalSpy comments(w.app->catalogPresenter(), &tarnwell::ui::CatalogPresenter::commentsRequested);
        CatalogApp::clickRow(w.ui().torrentList, 1);
        QTest::mouseClick(w.ui().rateButton, Qt::LeftButton);
        QTest::mouseClick(w.ui().commentButton, Qt::LeftButton);
        QCOMPARE(rate.size(), 1);
        QCOMPARE(comments.size(), 1);
        const int id = w.client->pages().catalogRows().at(1).record.id;
        QCOMPARE(rate.first().first().value<TorrentRecord>().id, id);
        QCOMPARE(comments.first().first().value<TorrentRecord>().id, id);
        QTRY_VERIFY(w.messageText().isEmpty());
    }

    // The filter over the catalogue's list: Ctrl+Shift+F reaches it, it keeps the rows whose
    // name holds every word, says how many of the page it shows, holds for the next page, and
    // Escape clears it. A click, Rate and a double-click take the record of the row shown.
    void catalogueFilterActsOnTheRowsShown()
    {
        CatalogApp w(server_->port());
        activate(w.form);
        QVERIFY(w.connectToServer());
        QTreeView *view = w.ui().torrentList;
        auto *box = control<QLineEdit>(w.form, "torrentFilter");
        auto *count = control<QLabel>(w.form, "torrentFilterCount");
        auto *category = control<QComboBox>(w.form, "torrentFilterCategory");
        QCOMPARE(box->accessibleName(), u"Filter Torrents"_s);
        QVERIFY(count->text().isEmpty());

        // The names the page holds with a word, in the page's order: what the filter must leave.
        const auto withWord = [&](const QString &word) {
            QStringList out;
            for (const CatalogRow &row : w.client->pages().catalogRows())
                if (shown(row).contains(word, Qt::CaseInsensitive))
                    out << shown(row);
            return out;
        };
        const std::vector<CatalogRow> rows = w.client->pages().catalogRows();
        const QString word = shown(rows[3]).section(u' ', 0, 0);
        const QStringList expected = withWord(word);
        QVERIFY(!expected.isEmpty() && expected.size() < int(rows.size()));

        // A row chosen before the filter hides it is no longer there for Rate.
        int hidden = 0;
        while (expected.contains(shown(rows[std::size_t(hidden)])))
            ++hidden;
        CatalogApp::clickRow(view, hidden);

        // From another tab than Search (whose own list it filters there), to the catalogue's.
        w.ui().tabs->setCurrentIndex(4);
        QTest::keyClick(w.form, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.ui().tabs->currentIndex(), 0);
        QTRY_VERIFY(box->hasFocus());
        typeText(box, word.toUpper());
        QCOMPARE(CatalogApp::names(view), expected);
        QCOMPARE(count->text(), u"%1 of %2 shown"_s.arg(expected.size()).arg(rows.size()));
        QTest::mouseClick(w.ui().rateButton, Qt::LeftButton);
        QCOMPARE(w.messageText(), u"Click a torrent in the list first, then Rate Torrent."_s);
        w.closeMessage();

        const auto recordShown = [&](int viewRow) -> const TorrentRecord & {
            const QString name = CatalogApp::names(view).at(viewRow);
            for (const CatalogRow &row : rows)
                if (shown(row) == name)
                    return row.record;
            return rows.front().record;
        };
        const int last = int(expected.size()) - 1;
        const TorrentRecord &chosen = recordShown(last);
        CatalogApp::clickRow(view, last);
        QCOMPARE(w.ui().descriptionBox->toPlainText(), TorrentTableModel::toText(chosen.description));
        QSignalSpy rate(w.app->catalogPresenter(), &tarnwell::ui::CatalogPresenter::rateRequested);
        QTest::mouseClick(w.ui().rateButton, Qt::LeftButton);
        QCOMPARE(rate.size(), 1);
        QCOMPARE(rate.first().first().value<TorrentRecord>().id, chosen.id);
        auto *list = qobject_cast<tarnwell::ui::TorrentListView *>(view->parentWidget());
        QVERIFY(list);
        QSignalSpy open(list, &tarnwell::ui::TorrentListView::openRequested);
        CatalogApp::doubleClickRow(view, last);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().first().value<TorrentRecord>().id, chosen.id);
        // The fetch it started ends, and whatever it showed leaves the main window active again.
        QTRY_VERIFY_WITH_TIMEOUT(!w.torrents().isFetching(), kWaitMs);
        QTRY_VERIFY(!w.downloadWindowOpen());
        w.closeMessage();
        activate(w.form);

        // A category narrows it further; every row left is of that category.
        const int music = category->findText(u"Music"_s);
        QVERIFY(music > 0);
        category->setCurrentIndex(music);
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QString name = CatalogApp::names(view).at(r);
            QVERIFY(expected.contains(name));
            for (const CatalogRow &row : rows)
                if (shown(row) == name)
                    QCOMPARE(row.category, 2);
        }
        category->setCurrentIndex(0);

        // The next page, filtered as it arrives.
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::mouseClick(w.ui().nextPageButton, Qt::LeftButton);
        QVERIFY(page.wait(kWaitMs));
        const QStringList next = withWord(word);
        QCOMPARE(CatalogApp::names(view), next);
        QCOMPARE(count->text(),
                 u"%1 of %2 shown"_s.arg(next.size()).arg(w.client->pages().catalogRows().size()));

        // Escape in the box clears it: every row is back and the count goes.
        QTest::keyClick(w.form, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(box->text().isEmpty());
        QCOMPARE(view->model()->rowCount(), int(w.client->pages().catalogRows().size()));
        QVERIFY(count->text().isEmpty());
    }

    // The filter takes its room above each list, on one line in a wide window and on two in a
    // narrow one: no control of it is cut off.
    void filterBarsShowWholeAtEveryWidth()
    {
        CatalogApp w(server_->port());
        QVERIFY(QTest::qWaitForWindowExposed(w.form));
        for (const int width : {1100, w.form->minimumWidth()}) {
            w.form->resize(width, 700);
            for (const int tab : {0, 2}) {
                w.ui().tabs->setCurrentIndex(tab);
                const char *name = tab == 0 ? "torrentFilter" : "searchFilter";
                auto *box = control<QLineEdit>(w.form, name);
                QWidget *bar = box->parentWidget()->parentWidget();
                QTRY_VERIFY(bar->isVisible());
                QApplication::processEvents();
                for (QWidget *part : bar->findChildren<QWidget *>()) {
                    if (!part->isVisible() || part->parentWidget()->parentWidget() != bar)
                        continue;
                    const QRect inBar(part->mapTo(bar, QPoint(0, 0)), part->size());
                    QVERIFY2(part->height() >= part->minimumSizeHint().height() &&
                                 bar->rect().contains(inBar),
                             qPrintable(u"%1 at %2 px: %3"_s.arg(QLatin1String(name))
                                            .arg(width)
                                            .arg(part->objectName())));
                }
            }
        }
    }

    // What a screen reader says of each filter control names its purpose, not only its value (Qt
    // reads a combo box's current text as its name on Linux).
    void filterControlsSayWhatTheyAre()
    {
        CatalogApp w(server_->port());
        QVERIFY(QTest::qWaitForWindowExposed(w.form));
        const std::pair<const char *, QString> cases[] = {
            {"torrentFilter", u"Filter Torrents"_s},         {"torrentFilterFrom", u"Smallest size"_s},
            {"torrentFilterTo", u"Largest size"_s},          {"torrentFilterUnit", u"Size unit"_s},
            {"torrentFilterCategory", u"Filter category"_s}, {"searchFilterUnit", u"Size unit"_s},
        };
        for (const auto &[name, purpose] : cases) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control<QWidget>(w.form, name));
            QVERIFY2(a, name);
            const QString read = a->text(QAccessible::Name) + u' ' + a->text(QAccessible::Description);
            QVERIFY2(read.contains(purpose), qPrintable(u"%1 reads \"%2\""_s.arg(QLatin1String(name), read)));
        }
    }

    // The size range in the catalogue's own terms: a bound keeps what the list shows at it.
    void filterBySizeRange()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        QTreeView *view = w.ui().torrentList;
        auto *from = control<QDoubleSpinBox>(w.form, "torrentFilterFrom");
        auto *to = control<QDoubleSpinBox>(w.form, "torrentFilterTo");
        auto *unit = control<QComboBox>(w.form, "torrentFilterUnit");
        unit->setCurrentIndex(unit->findText(u"MB"_s));
        const std::vector<CatalogRow> rows = w.client->pages().catalogRows();
        // The smallest MB-sized row of the page, from its cell as the list shows it.
        double bound = -1;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QString cell = view->model()->index(r, TorrentTableModel::Size).data().toString();
            if (cell.endsWith(u" MB"_s)) {
                const double mb = cell.chopped(3).toDouble();
                if (bound < 0 || mb < bound)
                    bound = mb;
            }
        }
        QVERIFY2(bound > 0, "the page has no size in MB");
        from->setValue(bound);
        to->setValue(bound);
        QVERIFY(view->model()->rowCount() >= 1);
        for (int r = 0; r < view->model()->rowCount(); ++r)
            QCOMPARE(view->model()->index(r, TorrentTableModel::Size).data().toString(),
                     u"%1 MB"_s.arg(bound, 0, 'f', 2));
        to->setValue(0);
        QVERIFY(view->model()->rowCount() > 1);
        QVERIFY(view->model()->rowCount() < int(rows.size()));
    }

    // What produced the results stays over them once the query box is emptied; the category
    // keeps its choice from one search to the next; the results' filter works on its own list.
    void resultsSayWhatProducedThem()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        const auto &ui = w.ui();
        auto *caption = control<QLabel>(w.form, "resultsCaption");
        QVERIFY(caption->isHidden());

        QVERIFY(w.search(u"Copper"_s, u"All"_s));
        QCOMPARE(ui.queryBox->text(), QString());
        QCOMPARE(caption->text(), u"Results for \"Copper\" in All"_s);
        QVERIFY(!caption->isHidden());
        QCOMPARE(ui.categoryBox->currentText(), u"All"_s);

        // The next search says the cleaned query as sent, with the category chosen.
        typeText(ui.queryBox, u"Lanterns & co"_s);
        ui.categoryBox->setCurrentIndex(ui.categoryBox->findText(u"Music"_s));
        QSignalSpy finished(&w.client->search(), &tarnwell::core::SearchController::searchFinished);
        QTest::mouseClick(ui.searchButton, Qt::LeftButton);
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(caption->text(), u"Results for \"Lanterns   co\" in Music"_s);
        QCOMPARE(ui.categoryBox->currentText(), u"Music"_s);

        // A search refused by its checks sends nothing: the rows and their caption stay.
        QTest::mouseClick(ui.searchButton, Qt::LeftButton);
        w.closeMessage();
        QCOMPARE(caption->text(), u"Results for \"Lanterns   co\" in Music"_s);

        // The results' filter and its count.
        QVERIFY(w.search(u"Copper"_s, u"All"_s));
        const auto &results = w.client->search().searchRows();
        auto *box = control<QLineEdit>(w.form, "searchFilter");
        QCOMPARE(box->accessibleName(), u"Filter Search results"_s);
        const QString word = TorrentTableModel::toText(results.back().displayName()).section(u' ', -1);
        QStringList expected;
        for (const CatalogRow &row : results)
            if (shown(row).contains(word, Qt::CaseInsensitive))
                expected << shown(row);
        typeText(box, word);
        QCOMPARE(CatalogApp::names(ui.searchList), expected);
        QCOMPARE(control<QLabel>(w.form, "searchFilterCount")->text(),
                 u"%1 of %2 shown"_s.arg(expected.size()).arg(results.size()));
        const int last = int(expected.size()) - 1;
        CatalogApp::clickRow(ui.searchList, last);
        for (const CatalogRow &row : results)
            if (shown(row) == expected.at(last))
                QCOMPARE(ui.searchDescriptionBox->toPlainText(),
                         TorrentTableModel::toText(row.record.description));

        // Stop empties the results, and the caption with them.
        QTest::mouseClick(ui.toolbar->widgetForAction(ui.stopAction), Qt::LeftButton);
        QVERIFY(caption->isHidden());
    }

    // Between two pages the list is empty for a moment: nothing moves meanwhile, neither the
    // buttons after the position nor the columns, so the window is never laid out again for it.
    void pagingMovesNothing()
    {
        CatalogApp w(server_->port());
        QVERIFY(w.connectToServer());
        QTreeView *list = w.ui().torrentList;
        QVERIFY(list->verticalScrollBar()->maximum() > 0); // the page fills the list
        const auto layout = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return QList<QVariant>{w.ui().commentButton->geometry(), w.ui().rateButton->geometry(),
                                   list->viewport()->width(), list->header()->sectionSize(0)};
        };
        const QList<QVariant> full = layout();

        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::keyClick(w.form, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(list->model()->rowCount(), 0);
        QVERIFY(w.ui().pagePosition->text().isEmpty());
        QCOMPARE(layout(), full);
        QVERIFY(page.wait(kWaitMs));
        QVERIFY(!w.ui().pagePosition->text().isEmpty());
        QCOMPARE(layout(), full);
    }

    // F5, Alt+Left/Right, Ctrl+F and Ctrl+L; the position beside the paging buttons follows.
    // F5 reloads the page shown; on the Web Browser tab the Alt keys move in the browser.
    void keysAndPagePosition()
    {
        CatalogApp w(server_->port());
        activate(w.form);
        QVERIFY(w.connectToServer());
        const QString total = w.ui().torrentsPanel->text().section(u' ', -1);
        const int rows = w.client->pages().model()->rowCount();
        QCOMPARE(w.ui().pagePosition->text(), u"1\u2013%1 of %2"_s.arg(rows).arg(total));
        // A screen reader reads the position itself, and what it is.
        QAccessibleInterface *position = QAccessible::queryAccessibleInterface(w.ui().pagePosition);
        QVERIFY(position);
        QCOMPARE(position->text(QAccessible::Name), w.ui().pagePosition->text());
        QCOMPARE(position->text(QAccessible::Description), u"Position in the catalogue"_s);

        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::keyClick(w.form, Qt::Key_Right, Qt::AltModifier);
        QVERIFY(page.wait(kWaitMs));
        const int second = w.client->pages().model()->rowCount();
        QCOMPARE(w.ui().pagePosition->text(),
                 u"%1\u2013%2 of %3"_s.arg(rows + 1).arg(rows + second).arg(total));
        // F5 reloads the page shown: the second stays the second.
        const QString secondPosition = w.ui().pagePosition->text();
        const QString secondStart = QString::fromStdString(w.client->pages().shownPageStart());
        QVERIFY(!secondStart.isEmpty());
        server_->clearRequests();
        QTest::keyClick(w.form, Qt::Key_F5);
        QVERIFY(page.wait(kWaitMs));
        const QStringList reloaded = requestsTo(*server_, "/tarnfold/list.php");
        QCOMPARE(reloaded.size(), 1);
        QVERIFY2(reloaded.first().endsWith(u"&next="_s + secondStart), qPrintable(reloaded.first()));
        QCOMPARE(w.ui().pagePosition->text(), secondPosition);

        // On the Web Browser tab, Alt+Left and Alt+Right are the browser's Back and Forward.
        auto &browser = w.form->browserView();
        browser.setHistory(true, true);
        QSignalSpy back(&browser, &tarnwell::ui::BrowserView::backClicked);
        QSignalSpy forward(&browser, &tarnwell::ui::BrowserView::forwardClicked);
        w.ui().tabs->setCurrentIndex(4);
        server_->clearRequests();
        QTest::keyClick(w.form, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(w.form, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(back.size(), 1);
        QCOMPARE(forward.size(), 1);
        QCOMPARE(w.ui().tabs->currentIndex(), 4);
        QVERIFY(!w.client->pages().isLoading());
        QCOMPARE(requestsTo(*server_, "/tarnfold/list.php"), QStringList());
        QCOMPARE(w.ui().pagePosition->text(), secondPosition);

        w.ui().tabs->setCurrentIndex(0);
        QTest::keyClick(w.form, Qt::Key_Left, Qt::AltModifier);
        QVERIFY(page.wait(kWaitMs));
        QCOMPARE(w.ui().pagePosition->text(), u"1\u2013%1 of %2"_s.arg(rows).arg(total));

        QTest::keyClick(w.form, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w.ui().tabs->currentIndex(), 2);
        QTRY_VERIFY(w.ui().queryBox->hasFocus());
        QTest::keyClick(w.form, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(w.ui().tabs->currentIndex(), 4);
        QTRY_VERIFY(w.ui().addressBox->hasFocus());
    }

    // Connect, pages and searches show that they work, and stop showing it on every path:
    // answered, failed, and cancelled by Stop.
    void busyWhileWorkingAndNeverAfter()
    {
        CatalogApp w(server_->port());
        const tarnwell::ui::ConnectionPresenter &presenter = *w.app->connection();
        const auto idle = [&] {
            return !presenter.isBusy() && !QGuiApplication::overrideCursor() &&
                   !w.ui().activityLabel->text().endsWith(u'\u2026');
        };
        QVERIFY(idle());
        QSignalSpy done(&w.client->connection(), &tarnwell::core::ConnectionController::connectFinished);
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().connectAction), Qt::LeftButton);
        QVERIFY(presenter.isBusy());
        QCOMPARE(w.ui().activityLabel->text(), u"Connecting\u2026"_s);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QCOMPARE(w.ui().torrentList->cursor().shape(), Qt::BusyCursor);
        QVERIFY(done.wait(kWaitMs));
        QTRY_VERIFY(idle());

        // A page that fails.
        server_->misbehave("/tarnfold/list.php", "status500");
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::mouseClick(w.ui().refreshButton, Qt::LeftButton);
        QCOMPARE(w.ui().activityLabel->text(), u"Loading the catalogue page\u2026"_s);
        QVERIFY(page.wait(kWaitMs));
        QTRY_VERIFY(idle());
        w.closeMessage();
        server_->reset();

        // A page cancelled by Stop while the server holds it.
        server_->misbehave("/tarnfold/list.php", "delay", 5000);
        QTest::mouseClick(w.ui().refreshButton, Qt::LeftButton);
        QVERIFY(presenter.isBusy());
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        QCOMPARE(w.ui().torrentList->cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(CatalogWindowTest)
#include "tst_catalog_window.moc"
