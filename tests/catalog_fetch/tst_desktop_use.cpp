// What a desktop user expects around the catalogue, through the real main window on the demo
// server: the hand-off's outcome in the status bar or the bar under the toolbar, marks on
// rows whose torrent is stored, the rows' menu, the keyboard, the page position and the busy
// state. The desktop (the ".torrent" handler, opening files and addresses) is the test's own.

#include "catalog_window_fixture.h"
#include "core/torrent_table_model.h"
#include "core/transfer.h"
#include "tarnwell_config.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrlQuery>

using namespace catalog_test;
using tarnwell::core::TorrentTableModel;
using tarnwell::core::Transfer;
using tarnwell::testing::DemoServerProcess;
using tarnwell::ui::DesktopHooks;
using Outcome = TorrentFetchController::Outcome;

namespace {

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

QString storedName(const tarnwell::protocol::CatalogRow &row)
{
    return TorrentTableModel::toText(row.displayName()) + u".torrent"_s;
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

class DesktopUseTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<DemoServerProcess> server_;

  private slots:
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void init()
    {
        server_->reset();
        server_->clearRequests();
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
        CatalogWindow w(server_->port(), {}, true, desktop.hooks());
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
        if (!barShown)
            return;
        QVERIFY(w.ui().handOffText->text().startsWith(reason.arg(storedName(row))));
        QVERIFY(w.ui().handOffText->text().contains(path));
        QCOMPARE(w.form->handOffPath(), path);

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

    // Rows whose torrent is in the repository folder carry a mark in both lists, from the
    // start and as soon as a fetch stores one.
    void storedTorrentsAreMarked()
    {
        FakeDesktop desktop{u"Recorder"_s, true, {}};
        CatalogWindow w(server_->port(), {}, true, desktop.hooks());
        QVERIFY(w.connectToServer());
        const auto rows = w.client->pages().catalogRows();
        QVERIFY(rows.size() >= 3);
        // Stored by an earlier run.
        QVERIFY(writeFile(w.repository() + u'/' + storedName(rows[1]), highByteTorrent()));
        QTest::mouseClick(w.ui().refreshButton, Qt::LeftButton);
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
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
        const QString name = TorrentTableModel::toText(rows[0].displayName());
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
        CatalogWindow w(server_->port(), {}, true, desktop.hooks());
        activate(w.form.get());
        QVERIFY(w.connectToServer());
        const auto rows = w.client->pages().catalogRows();
        QTreeView *list = w.ui().torrentList;

        // One row, from the menu key: Rate and Comments work on it; nothing is stored yet.
        CatalogWindow::clickRow(list, 0);
        QTest::keyClick(list, Qt::Key_Menu);
        QMenu *menu = w.wiring->contextMenu();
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
                                     u"Show in folder"_s, u"Rate"_s, u"Comments"_s}));
        QVERIFY(!action("showInFolder")->isEnabled());
        QVERIFY(action("rateRow")->isEnabled());
        action("copyLink")->trigger();
        const QString link = QGuiApplication::clipboard()->text();
        QVERIFY2(link.contains(QString::fromLatin1(kDownloadPath) + u"?id="_s +
                               QString::number(rows[0].record.id)),
                 qPrintable(link));
        menu->close();

        // Rows 0, 2 and 3 with Ctrl, then Shift+F10.
        for (int r : {2, 3})
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              CatalogWindow::rowCentre(list, r));
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        menu = w.wiring->contextMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(action("fetchAndOpen")->text(), u"Fetch and open 3 torrents"_s);
        QVERIFY(!action("rateRow")->isEnabled()); // about one torrent only
        QVERIFY(!action("commentRow")->isEnabled());
        action("copyName")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 (QStringList{TorrentTableModel::toText(rows[0].displayName()),
                              TorrentTableModel::toText(rows[2].displayName()),
                              TorrentTableModel::toText(rows[3].displayName())})
                     .join(u'\n'));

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
        QVERIFY(writeFile(w.repository() + u'/' + storedName(rows[3]), highByteTorrent()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CatalogWindow::rowCentre(list, 3));
        QTest::mouseClick(w.ui().refreshButton, Qt::LeftButton); // the list reads the folder anew
        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QVERIFY(page.wait(kWaitMs));
        CatalogWindow::clickRow(list, 3);
        emit list->customContextMenuRequested(CatalogWindow::rowCentre(list, 3));
        menu = w.wiring->contextMenu();
        QVERIFY(menu && action("showInFolder")->isEnabled());
        desktop.opened.clear();
        action("showInFolder")->trigger();
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(w.repository())});
    }

    // Rate and Comments with no row chosen say what to do.
    void rateAndCommentsAskForARow()
    {
        CatalogWindow w(server_->port());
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
            w.closeMessage();
        }
        CatalogWindow::clickRow(w.ui().torrentList, 1);
        QVERIFY(w.wiring->selectedRecord());
        QCOMPARE(w.wiring->selectedRecord()->id, w.client->pages().catalogRows().at(1).record.id);
        QTest::mouseClick(w.ui().rateButton, Qt::LeftButton);
        QTRY_VERIFY(w.messageText().isEmpty());
    }

    // Between two pages the list is empty for a moment: nothing moves meanwhile, neither the
    // buttons after the position nor the columns, so the window is never laid out again for it.
    void pagingMovesNothing()
    {
        CatalogWindow w(server_->port());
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
        QTest::keyClick(w.form.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(list->model()->rowCount(), 0);
        QVERIFY(w.ui().pagePosition->text().isEmpty());
        QCOMPARE(layout(), full);
        QVERIFY(page.wait(kWaitMs));
        QVERIFY(!w.ui().pagePosition->text().isEmpty());
        QCOMPARE(layout(), full);
    }

    // F5, Alt+Left/Right, Ctrl+F and Ctrl+L; the position beside the paging buttons follows.
    void keysAndPagePosition()
    {
        CatalogWindow w(server_->port());
        activate(w.form.get());
        QVERIFY(w.connectToServer());
        const QString total = w.ui().torrentsPanel->text().section(u' ', -1);
        const int rows = w.client->pages().model()->rowCount();
        QCOMPARE(w.ui().pagePosition->text(), u"1\u2013%1 of %2"_s.arg(rows).arg(total));

        QSignalSpy page(&w.client->pages(), &tarnwell::core::CatalogPageController::pageFinished);
        QTest::keyClick(w.form.get(), Qt::Key_Right, Qt::AltModifier);
        QVERIFY(page.wait(kWaitMs));
        const int second = w.client->pages().model()->rowCount();
        QCOMPARE(w.ui().pagePosition->text(),
                 u"%1\u2013%2 of %3"_s.arg(rows + 1).arg(rows + second).arg(total));
        QTest::keyClick(w.form.get(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(page.wait(kWaitMs));
        QCOMPARE(w.ui().pagePosition->text(), u"1\u2013%1 of %2"_s.arg(rows).arg(total));

        server_->clearRequests();
        QTest::keyClick(w.form.get(), Qt::Key_F5);
        QVERIFY(page.wait(kWaitMs));
        QCOMPARE(requestsTo(*server_, "/tarnfold/list.php").size(), 1);

        QTest::keyClick(w.form.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w.ui().tabs->currentIndex(), 2);
        QTRY_VERIFY(w.ui().queryBox->hasFocus());
        QTest::keyClick(w.form.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(w.ui().tabs->currentIndex(), 4);
        QTRY_VERIFY(w.form->findChild<QLineEdit *>(u"urlbox"_s)->hasFocus());
    }

    // Enter in the query box searches with the button's checks; nothing found is said.
    void enterSearchesAndNothingFoundIsSaid()
    {
        CatalogWindow w(server_->port());
        activate(w.form.get());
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
    }

    // Connect, pages and searches show that they work, and stop showing it on every path:
    // answered, failed, and cancelled by Stop.
    void busyWhileWorkingAndNeverAfter()
    {
        CatalogWindow w(server_->port());
        const auto idle = [&] {
            return !w.wiring->isBusy() && !QGuiApplication::overrideCursor() &&
                   !w.ui().activityLabel->text().endsWith(u'\u2026');
        };
        QVERIFY(idle());
        QSignalSpy done(&w.client->connection(), &tarnwell::core::ConnectionController::connectFinished);
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().connectAction), Qt::LeftButton);
        QVERIFY(w.wiring->isBusy());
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
        QVERIFY(w.wiring->isBusy());
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        QCOMPARE(w.ui().torrentList->cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(DesktopUseTest)
#include "tst_desktop_use.moc"
