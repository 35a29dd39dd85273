// The main window and the program's start and end: start-up through the application object,
// the window's start state and texts, a second start, the About box, the Help menu, the layout
// limits and what is kept of it (the lists' columns too), and closing. Real widgets on the
// offscreen platform, real files in a temporary folder.

#include "common/clock.h"
#include "common/icons/icons.h"
#include "core/catalog_client.h"
#include "core/torrent_table_model.h"
#include "main_window_controls.h"
#include "protocol/endpoints.h"
#include "tarnwell_config.h"
#include "ui/about_box.h"
#include "ui/banner_strip.h"
#include "ui/download_window.h"
#include "ui/fetch_presenter.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "ui/secondary_windows.h"
#include "ui/shell_app.h"
#include "ui/web_pages.h"
#include "ui/window_presenter.h"
#include "window_controls.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace tarnwell;
using namespace tarnwell::core;
using namespace tarnwell::ui;
using namespace Qt::StringLiterals;
using tarnwell::testing::control;
using tarnwell::testing::MainWindowControls;

namespace {

// The refusal the window presenter sends when the main window is closed while connected; the
// message window's label must carry it word for word.
const QString kRefusal = u"Before closing the program click the push-button stop..."_s;
// What the presenter sends, as a Notice, when the Homepage item is triggered with no connection.
const QString kHomeRefusal = u"Click button Connect to view homepage..."_s;

// Removes every '&' so mnemonic markers do not take part in comparisons: "&Tools" becomes "Tools".
QString plain(QString text)
{
    return text.remove(u'&');
}

// Icons are compared by what they draw: each one is rendered at one fixed 18 by 18 size and the
// two images are compared, so two icons match only if their pixels do.
QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(QSize(18, 18)).toImage();
}

// Records, in order, the Close events that reach the watched windows.
class CloseRecorder : public QObject {
  public:
    // Object names of the watched windows, appended as each Close event arrives, so the list shows
    // the order in which they closed.
    QStringList closed;
    void watch(QWidget *w) { w->installEventFilter(this); }

  protected:
    // Returns false so the Close event still reaches the window: the recorder only watches.
    // Windows must have object names set, or they are recorded as empty strings.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closed << watched->objectName();
        return false;
    }
};

} // namespace

// Each test function gets a fresh temporary folder from init(), so settings, the instance lock and
// the program folder never carry over from one function to the next; within one function, several
// starts share them.
class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    // Message tick in milliseconds, given both to the application's options and to the
    // MessageCenter built by hand in closingWhileConnectedIsRefused.
    static constexpr int kTick = 40;

    // Every path sits under dir_, so two calls in one test give the same settings file and lock
    // file: a second TarnwellApp finds the first one's lock. With associated false, the ".torrent"
    // association check reports none, which makes start() show the association warning.
    ShellOptions options(bool associated = true) const
    {
        ShellOptions o;
        o.programFolder = dir_->filePath(u"prog"_s);
        o.settingsFile = dir_->filePath(u"config/Tarnwell/settings.conf"_s);
        o.instanceLockFile = dir_->filePath(u"run/Tarnwell.lock"_s);
        o.messageTickMs = kTick;
        o.torrentAssociated = [associated] { return associated; };
        return o;
    }

    // Returns nullptr when start() refuses, for example while another instance holds the lock, so
    // callers must QVERIFY the result before using it.
    std::unique_ptr<TarnwellApp> startApp()
    {
        auto app = std::make_unique<TarnwellApp>(options());
        if (!app->start())
            return nullptr;
        return app;
    }

  private slots:
    // Test mode moves QStandardPaths locations away from the user's own; the icons are set up
    // once, before any test draws a category picture.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        icons::init();
    }

    // prog/tools holds the patcher script the patcher tests write; run holds the lock file named
    // in options().
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QDir().mkpath(dir_->filePath(u"prog/tools"_s));
        QDir().mkpath(dir_->filePath(u"run"_s));
    }

    // Windows are closed first and deferred deletes flushed, so every window that deletes itself
    // on close is gone before the temporary folder is removed.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dir_.reset();
    }

    void startsDisconnectedWithItsSettings()
    {
        auto app = startApp();
        QVERIFY(app);
        MainWindow &form = *app->form();
        const MainWindowControls ui(&form);
        const core::CatalogClient &client = *app->catalog();
        auto *browserRefreshButton = control<QPushButton>(&form, "pulrefresh");
        auto *goButton = control<QPushButton>(&form, "pulsgo");
        auto *addressBox = control<QLineEdit>(&form, "urlbox");
        auto *addressLabel = control<QLabel>(&form, "Label11");
        QWidget *browserHost = control<QWidget>(&form, "webroserHost");
        QWidget *uploadHost = control<QWidget>(&form, "webuploadHost");
        QWidget *newsHost = control<QWidget>(&form, "corvaHost");
        QWidget *bannerHost = control<QWidget>(&form, "advHost");
        Ticker &bannerTimer = app->webPages()->bannerTimer();

        QCOMPARE(form.windowTitle(), u"Tarnwell ver 1.0"_s);
        QVERIFY(form.isVisible());
        QVERIFY(form.windowState() & Qt::WindowMaximized);
        // Only the prefix is checked; the argument "x" is arbitrary.
        QVERIFY(QString::fromStdString(client.endpoints().loginUrl("x"))
                    .startsWith(u"http://"_s + QString::fromLatin1(config::CatalogHost) + u"/tarnfold/"_s));
        QCOMPARE(client.identity().appVersion, u"1.0"_s);
        QCOMPARE(app->installation().folder(), dir_->filePath(u"prog"_s));
        QVERIFY(!app->catalog()->connection().isConnected());
        QVERIFY(!app->catalog()->update().isPatchPending());
        QVERIFY(!app->catalog()->update().checker().hasChecked());

        // Settings: ver and path written, a fresh identifier stored and used.
        // They are stored once the window is on screen.
        settings::SettingsStore stored(options().settingsFile);
        QTRY_COMPARE(stored.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"1.0"_s);
        QCOMPARE(stored.regReadString(QString::fromLatin1(settings::kPathKey), u"String"_s),
                 dir_->filePath(u"prog"_s));
        // Only the identifier's length is checked, not its content; the same value must reach the
        // client's identity and the settings file.
        QCOMPARE(app->installId().size(), 40);
        QCOMPARE(client.identity().installId, app->installId());
        QCOMPARE(stored.regReadString(QString::fromLatin1(settings::kIdKey), u"String"_s), app->installId());

        // Menus, in order.
        const QList<QAction *> bar = form.menuBar()->actions();
        QCOMPARE(bar.size(), 3);
        QCOMPARE(plain(bar[0]->text()), u"About"_s);
        QCOMPARE(plain(bar[1]->text()), u"Tools"_s);
        QCOMPARE(plain(bar[2]->text()), u"Help"_s);
        QVERIFY(!bar[0]->menu());
        // The Tools menu holds exactly these two actions, in this order; the About entry is a bare
        // action with no menu.
        QCOMPARE(bar[1]->menu()->actions(), (QList<QAction *>{ui.createTorrentAction, ui.preferencesAction}));
        QCOMPARE(plain(ui.createTorrentAction->text()), u"Create Torrent"_s);
        QCOMPARE(plain(ui.preferencesAction->text()), u"Preferences\u2026"_s);
        QCOMPARE(bar[2]->menu()->actions(), QList<QAction *>{ui.homePageAction});
        QCOMPARE(plain(ui.homePageAction->text()), u"Homepage Tarnwell"_s);

        // Toolbar: Connect enabled, Stop disabled.
        QCOMPARE(ui.toolbar->actions(), (QList<QAction *>{ui.connectAction, ui.stopAction}));
        QCOMPARE(ui.connectAction->text(), u"Connect"_s);
        QCOMPARE(ui.connectAction->toolTip(), u"Connect to Network"_s);
        QVERIFY(ui.connectAction->isEnabled());
        QCOMPARE(ui.stopAction->text(), u"Stop"_s);
        QCOMPARE(ui.stopAction->toolTip(), u"Stop tracker..."_s);
        QVERIFY(!ui.stopAction->isEnabled());

        // Buttons: caption, tool tip, enabled.
        const struct {
            QPushButton *button;
            const char16_t *caption;
            const char16_t *toolTip;
            bool enabled;
        } buttons[] = {
            {ui.refreshButton, u"Refresh Torrents", u"Reload Page", false},
            {ui.prevPageButton, u"<-- Prev ", u"Prev Page", false},
            {ui.nextPageButton, u"Next -->", u"Next Page", false},
            {ui.commentButton, u"View/Add Comment", u"View Add comment to the torrent selected", false},
            {ui.rateButton, u"Rate Torrent", u"Rate torrent selected", false},
            {ui.searchButton, u"Search...", u"", false},
            {browserRefreshButton, u"", u"Refresh document", true},
            {goButton, u"", u"Go...", true},
        };
        for (const auto &b : buttons) {
            QCOMPARE(b.button->text(), QString::fromUtf16(b.caption));
            QCOMPARE(b.button->toolTip(), QString::fromUtf16(b.toolTip));
            QCOMPARE(b.button->isEnabled(), b.enabled);
        }

        // Texts at their design state.
        const struct {
            QString actual;
            const char16_t *expected;
        } texts[] = {
            {ui.trackerPanel->text(), u"Tracker BitTorrent: Stopped..."},
            {ui.usersPanel->text(), u"Total Users: 0"},
            {ui.torrentsPanel->text(), u"Total Torrents: 0"},
            {ui.browserPanel->text(), u"Web Browser: Not Active"},
            {ui.searchDescriptionBox->toPlainText(), u""},
            {ui.descriptionBox->toPlainText(), u""},
            {ui.queryBox->text(), u""},
            {addressBox->text(), u""},
            {ui.queryLabel->text(), u"Search Query"},
            {ui.categoryLabel->text(), u"Select Category"},
            {ui.resultCaption->text(), u"Total Torrents:"},
            {ui.resultCount->text(), u"0"},
            {ui.descriptionTip->text(), u"One click in the list to view description."},
            {ui.openTip->text(), u"Double click to run torrent."},
            {addressLabel->text(), u"Insert URL or string to search   -->"},
            {ui.resultFrame->title(), u"Result"},
            {ui.descriptionFrame->title(), u"Description Torrent"},
            {ui.searchDescriptionFrame->title(), u"Description Torrent"},
            {ui.tipsFrame->title(), u"Tips"},
            {addressBox->toolTip(), u"Insert URL or string to search"},
            {bannerHost->toolTip(), u"Find Out More..."},
        };
        for (const auto &t : texts)
            QCOMPARE(t.actual, QString::fromUtf16(t.expected));
        QVERIFY(ui.searchDescriptionBox->isReadOnly());
        QVERIFY(ui.descriptionBox->isReadOnly());

        // Banner hidden, its timer off.
        QVERIFY(bannerHost->isHidden());
        QVERIFY(!bannerTimer.isActive());
        // The banner timer's interval is compared as a plain number; the timer must not be running
        // at start.
        QCOMPARE(bannerTimer.interval(), 65535);

        // Five tabs, the first in front.
        const QStringList tabs = {u"Torrents"_s, u"Upload"_s, u"Search"_s, u"# New Corva #"_s,
                                  u"Web Browser"_s};
        QCOMPARE(ui.tabs->count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(ui.tabs->tabText(i), tabs[i]);
        QCOMPARE(ui.tabs->currentIndex(), 0);
        QVERIFY(ui.tabs->widget(1)->isAncestorOf(uploadHost));
        QVERIFY(ui.tabs->widget(3)->isAncestorOf(newsHost));
        QVERIFY(ui.tabs->widget(4)->isAncestorOf(browserHost));
        QVERIFY(ui.tabs->widget(0)->isAncestorOf(ui.torrentList));
        QVERIFY(ui.tabs->widget(2)->isAncestorOf(ui.searchList));
        // The four host widgets start with an empty, margin-free layout: nothing is placed in them
        // at start.
        for (QWidget *host : {uploadHost, newsHost, browserHost, bannerHost}) {
            QVERIFY(host->layout());
            QCOMPARE(host->layout()->contentsMargins(), QMargins());
            QCOMPARE(host->layout()->count(), 0);
        }

        // The two lists: five columns, "Filename" wider on the catalogue list.
        for (QTreeView *list : {ui.torrentList, ui.searchList}) {
            QAbstractItemModel *model = list->model();
            QVERIFY(model);
            QCOMPARE(model->columnCount(), 5);
            QCOMPARE(model->rowCount(), 0);
            const QStringList headers = {u"Filename"_s, u"Size"_s, u"Rating"_s, u"Hits"_s, u"View"_s};
            for (int c = 0; c < 5; ++c)
                QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
        }
        // "Filename" takes the width the other four columns leave.
        for (QTreeView *list : {ui.torrentList, ui.searchList}) {
            QHeaderView *header = list->header();
            QTRY_COMPARE(header->length(), list->viewport()->width());
            QVERIFY(header->sectionSize(0) > header->sectionSize(1));
        }

        // Accessible names for what has no caption of its own.
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ui.torrentList, ui.searchList, ui.descriptionBox, ui.searchDescriptionBox, ui.queryBox,
                 ui.categoryBox, addressBox, browserRefreshButton, goButton})
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(ui.torrentList->accessibleName(), u"Torrents"_s);
        QCOMPARE(ui.descriptionBox->accessibleName(), u"Description Torrent"_s);
    }

    // The toolbar's keys are compared exactly, letter case too; any other key is no button.
    void toolbarKeysAreExact()
    {
        // toolbarButton maps a key string to a button; only the exact lower-case keys match.
        QCOMPARE(toolbarButton(u"connect"_s), std::optional(ToolbarButton::Connect));
        QCOMPARE(toolbarButton(u"stop"_s), std::optional(ToolbarButton::Stop));
        // A capitalised key, an upper-case key, a trailing space and an empty string all give no
        // button.
        for (const QString &other : {u"Connect"_s, u"STOP"_s, u"stop "_s, QString()})
            QCOMPARE(toolbarButton(other), std::nullopt);

        // The window reports the key of each button, and nothing for an action without one.
        MainWindow form;
        QSignalSpy clicked(&form, &MainWindow::toolbarClicked);
        const MainWindowControls ui(&form);
        ui.connectAction->trigger();
        ui.stopAction->setEnabled(true);
        ui.stopAction->trigger();
        // This action's data is "Connect" with a capital letter, which is not a key, so triggering
        // it emits nothing and the spy keeps two entries.
        QAction *stranger = ui.toolbar->addAction(u"Other"_s);
        stranger->setData(u"Connect"_s);
        stranger->trigger();
        QCOMPARE(clicked.size(), 2);
        QCOMPARE(clicked[0][0].value<ToolbarButton>(), ToolbarButton::Connect);
        QCOMPARE(clicked[1][0].value<ToolbarButton>(), ToolbarButton::Stop);
    }

    void categoryBoxOffersTwelveItemsNoneChosen()
    {
        MainWindow form;
        QComboBox *cat = MainWindowControls(&form).categoryBox;
        // Each combo entry pairs its text with the picture index passed to icons::category; index
        // 0 means the entry has no icon. The indices do not follow the list order.
        const struct {
            const char16_t *text;
            int picture;
        } expected[] = {{u"All", 0},      {u"Movies", 1}, {u"Music", 2},  {u"Games", 4},
                        {u"Software", 5}, {u"TV", 3},     {u"Anime", 8},  {u"Adult", 11},
                        {u"Other", 6},    {u"Images", 7}, {u"Comics", 9}, {u"Book", 10}};
        QCOMPARE(cat->count(), 12);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(cat->itemText(i), QString::fromUtf16(expected[i].text));
            if (expected[i].picture == 0) {
                QVERIFY(cat->itemIcon(i).isNull());
            } else {
                QVERIFY(!cat->itemIcon(i).isNull());
                QCOMPARE(imageOf(cat->itemIcon(i)), imageOf(icons::category(expected[i].picture)));
            }
        }
        // Index -1: no category is chosen at start, so currentText is empty.
        QCOMPARE(cat->currentIndex(), -1);
        QCOMPARE(cat->currentText(), QString());

        // The eleven pictures are eleven different drawings.
        QSet<QByteArray> seen;
        // Each picture's raw pixel bytes go into a set; all are drawn at the same size, so eleven
        // set entries mean eleven different drawings.
        for (int n = 1; n <= 11; ++n) {
            const QImage image = imageOf(icons::category(n));
            QVERIFY(!image.isNull());
            seen.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        }
        QCOMPARE(seen.size(), 11);
        // Indices outside 1 to 11 give a null icon; both edges, 0 and 12, are checked.
        QVERIFY(icons::category(0).isNull());
        QVERIFY(icons::category(12).isNull());
    }

    void secondInstanceEndsAfterTheWarning()
    {
        auto first = startApp();
        QVERIFY(first);
        const QString id = first->installId();
        settings::SettingsStore stored(options().settingsFile);
        QTRY_COMPARE(stored.regReadString(QString::fromLatin1(settings::kIdKey), u"String"_s), id);
        stored.regWriteString(QString::fromLatin1(settings::kVerKey), u"string"_s, u"marker"_s);

        // Without a ".torrent" association the warning comes first, then the second start ends.
        QString title, text;
        // The warning box is modal and start() does not return until it is dismissed, so a timer
        // polling every 20 ms records the box's title, text and icon and accepts it.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            }
        });
        closer.start(20);
        // options(false) reports no ".torrent" association, so the warning appears before the
        // instance check ends this start.
        TarnwellApp second(options(false));
        QVERIFY(!second.start());
        closer.stop();

        QCOMPARE(title, u"Tarnwell"_s);
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(text, TarnwellApp::associationWarning());
        // The warning's lines are joined with CRLF; the last one ends with the configured client
        // download address.
        QCOMPARE(text.split(u"\r\n"_s),
                 (QStringList{u"Attention:"_s,
                              u"to the extension .torrent is not associated any client Bittorrent"_s,
                              u"this program in order to work correctly has need to installed client."_s,
                              u"Download:   "_s + QString::fromLatin1(config::ClientDownloadAddress)}));
        QVERIFY(!second.form());
        QCOMPARE(stored.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"marker"_s);

        // Once the first has ended, a new start runs and keeps the identifier.
        first.reset();
        auto third = startApp();
        QVERIFY(third);
        QCOMPARE(third->installId(), id);
        QTRY_COMPARE(stored.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"1.0"_s);
    }

    // A second start asks the running one to come to the front over its local socket, then
    // ends; the first window, minimized, is shown again and active.
    void secondStartRaisesTheFirst()
    {
        auto first = startApp();
        QVERIFY(first);
        MainWindow *form = first->form();
        // The window must be on screen before it can be minimized.
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->showMinimized();
        QTRY_VERIFY(form->isMinimized());
        QSignalSpy raised(first.get(), &TarnwellApp::raiseRequested);

        TarnwellApp second(options());
        QVERIFY(!second.start());
        QVERIFY(!second.form());
        // The request travels over the local socket asynchronously, hence the wait; exactly one
        // raise is expected.
        QVERIFY(raised.wait(5000));
        QCOMPARE(raised.size(), 1);
        QVERIFY(!form->isMinimized());
        QTRY_VERIFY(form->isActiveWindow());

        // A socket left by an instance that crashed does not keep the next one from listening.
        const QString socketPath = first->raiseServerName();
        first.reset();
        QFile stale(socketPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        auto third = startApp();
        QVERIFY(third);
        QSignalSpy raisedThird(third.get(), &TarnwellApp::raiseRequested);
        TarnwellApp fourth(options());
        QVERIFY(!fourth.start());
        QVERIFY(raisedThird.wait(5000));
    }

    // Escape closes the windows that only show something; the download window stays.
    void escapeClosesTheSecondaryWindows()
    {
        auto app = startApp();
        QVERIFY(app);
        MainWindow *form = app->form();
        form->showAbout();
        QVERIFY(form->aboutBox());
        QVERIFY(QTest::qWaitForWindowExposed(form->aboutBox()));
        QTest::keyClick(form->aboutBox(), Qt::Key_Escape);
        QTRY_VERIFY(!form->aboutBox());

        // A message window closes on Escape, just as the About box did.
        app->showMessage(u"Something to read"_s, core::MessageKind::Notice);
        QWidget *message = form->secondaryWindow(SecondaryWindow::Message);
        QVERIFY(message);
        QVERIFY(QTest::qWaitForWindowExposed(message));
        QTest::keyClick(message, Qt::Key_Escape);
        QTRY_VERIFY(!form->secondaryWindow(SecondaryWindow::Message));

        // A plain widget made by the factory is registered under the Download slot; after Escape
        // and one round of events the slot must still hold it.
        auto *download =
            form->secondaryWindows().open<QWidget>(SecondaryWindow::Download, [] { return new QWidget; });
        download->show();
        QVERIFY(QTest::qWaitForWindowExposed(download));
        QTest::keyClick(download, Qt::Key_Escape);
        QApplication::processEvents();
        QVERIFY(form->secondaryWindow(SecondaryWindow::Download));
    }

    // Window size and the lists' columns and sort come back at the next start, from a key of
    // their own: the keys the patcher reads are left as they were.
    void layoutIsRememberedAcrossStarts()
    {
        // The normal geometry is captured inside the scope, before the close that saves the
        // layout.
        QRect normal;
        {
            auto app = startApp();
            QVERIFY(app);
            MainWindow *form = app->form();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            form->showNormal();
            form->resize(700, 500);
            QTRY_COMPARE(form->size(), QSize(700, 500));
            QHeaderView *header = MainWindowControls(form).torrentList->header();
            header->resizeSection(1, 123);
            header->setSortIndicator(2, Qt::DescendingOrder);
            MainWindowControls(form).searchList->header()->resizeSection(3, 77);
            normal = form->normalGeometry();
            QVERIFY(form->close());
        }
        settings::SettingsStore stored(options().settingsFile);
        // The layout goes into its own Window/Layout value, while the version key keeps "1.0".
        QVERIFY(!stored.regReadString(u"Software\\Tarnwell\\Window"_s, u"Layout"_s).isEmpty());
        QCOMPARE(stored.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"1.0"_s);

        auto app = startApp();
        QVERIFY(app);
        MainWindow *form = app->form();
        QCOMPARE(MainWindowControls(form).torrentList->header()->sectionSize(1), 123);
        QCOMPARE(MainWindowControls(form).torrentList->header()->sortIndicatorSection(), 2);
        QCOMPARE(MainWindowControls(form).torrentList->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(MainWindowControls(form).searchList->header()->sectionSize(3), 77);
        // Only the size of the normal geometry is compared, not its position.
        QCOMPARE(form->normalGeometry().size(), normal.size());

        // A damaged value is ignored: the window starts as designed.
        app.reset();
        // A value that cannot be parsed is ignored: sort indicator section -1 means the list has
        // no sort column, its state as designed.
        stored.regWriteString(u"Software\\Tarnwell\\Window"_s, u"Layout"_s, u"not a layout"_s);
        auto fresh = startApp();
        QVERIFY(fresh);
        QCOMPARE(MainWindowControls(fresh->form()).torrentList->header()->sortIndicatorSection(), -1);
    }

    // The header's menu shows and hides columns, never the name; the choice comes back at the
    // next start with the widths, for each list on its own.
    void hiddenColumnsAreRememberedAndTheNameStays()
    {
        // Emitting the header's customContextMenuRequested opens the column menu without a mouse;
        // the menu is found by its object name among the children of the list's parent.
        const auto headerMenu = [](QTreeView *list) -> QMenu * {
            // A menu closed before is gone first.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            emit list->header()->customContextMenuRequested(QPoint(5, 5));
            return list->parentWidget()->findChild<QMenu *>(u"headerMenu"_s);
        };
        {
            auto app = startApp();
            QVERIFY(app);
            MainWindow *form = app->form();
            QTreeView *list = MainWindowControls(form).torrentList;
            QMenu *menu = headerMenu(list);
            QVERIFY(menu);
            // Only checkable actions are column entries, in column order.
            QStringList columns;
            for (QAction *a : menu->actions())
                if (a->isCheckable())
                    columns << a->text();
            QCOMPARE(columns, (QStringList{u"Filename"_s, u"Size"_s, u"Rating"_s, u"Hits"_s, u"View"_s}));
            QAction *name = menu->findChild<QAction *>(u"columnFilename"_s);
            // "Filename" is checked and disabled, so the menu can never hide the name.
            QVERIFY(name && name->isChecked() && !name->isEnabled());
            menu->findChild<QAction *>(u"columnRating"_s)->trigger();
            menu->close();
            QVERIFY(list->header()->isSectionHidden(TorrentTableModel::Rating));
            // Offered unchecked the next time.
            menu = headerMenu(list);
            QVERIFY(!menu->findChild<QAction *>(u"columnRating"_s)->isChecked());
            menu->close();
            // A width set while another column is hidden must come back too, beside the hidden
            // state.
            list->header()->resizeSection(TorrentTableModel::Size, 111);
            QVERIFY(form->close());
        }
        {
            auto app = startApp();
            QVERIFY(app);
            QHeaderView *header = MainWindowControls(app->form()).torrentList->header();
            QVERIFY(header->isSectionHidden(TorrentTableModel::Rating));
            QCOMPARE(header->sectionSize(TorrentTableModel::Size), 111);
            // The search list stores its own state: hiding Rating in the catalogue list leaves it
            // shown there.
            QVERIFY(!MainWindowControls(app->form())
                         .searchList->header()
                         ->isSectionHidden(TorrentTableModel::Rating));
            // A stored layout that hides the name (edited by hand, or from elsewhere) shows it.
            header->hideSection(TorrentTableModel::Filename);
            QVERIFY(app->form()->close());
        }
        auto app = startApp();
        QVERIFY(app);
        QHeaderView *header = MainWindowControls(app->form()).torrentList->header();
        QVERIFY(!header->isSectionHidden(TorrentTableModel::Filename));
        QVERIFY(header->isSectionHidden(TorrentTableModel::Rating));
    }

    // The program's message and download windows belong to the main window: they stay above
    // it (a click on the main window does not bury a message that counts down) and open over it.
    void secondaryWindowsStayAboveTheMainWindow()
    {
        auto app = startApp();
        QVERIFY(app);
        MainWindow *form = app->form();
        form->showNormal();
        form->setGeometry(40, 60, 700, 500);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        app->showMessage(u"hello"_s, core::MessageKind::Notice);
        MessageWindow *msgx = app->messages().window();
        QVERIFY(msgx);
        QCOMPARE(msgx->parentWidget(), form);
        QVERIFY(msgx->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(msgx));
        QCOMPARE(msgx->windowHandle()->transientParent(), form->windowHandle());
        // The message window's centre may differ from the main window's centre by at most 8
        // pixels, as a Manhattan distance.
        const QPoint offCentre = msgx->frameGeometry().center() - form->frameGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(QString::number(offCentre.manhattanLength())));

        // The download window is opened with no row, and must also be a child of the main window
        // and transient for it.
        ui::DownloadWindow *downtor = app->fetch()->downloads().showFor(nullptr);
        QCOMPARE(downtor->parentWidget(), form);
        QVERIFY(QTest::qWaitForWindowExposed(downtor));
        QCOMPARE(downtor->windowHandle()->transientParent(), form->windowHandle());
        // "Opens over it" is checked as the download window's centre lying inside the main
        // window's frame.
        QVERIFY(form->frameGeometry().contains(downtor->frameGeometry().center()));
    }

    void closingWhileConnectedIsRefused()
    {
        // The main window and the message window as the program binds them, over a
        // connection state the test sets.
        core::ConnectionState connection;
        // Declared first, so the form is destroyed after the presenter and the MessageCenter,
        // which uses its secondary-window registry.
        auto form = std::make_unique<MainWindow>();
        WindowPresenter presenter(*form, connection);
        ManualClock clock;
        MessageCenter center(form->secondaryWindows(), clock, kTick);
        // The same link the program makes: the presenter's messages go to the message centre,
        // which opens the message window.
        connect(&presenter, &WindowPresenter::message, &center, &MessageCenter::showMessage);
        form->show();
        connection.setConnected(true);
        // close() returns false while connected; the form stays visible and the refusal is shown
        // in the message window, registered under the Message slot.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        MessageWindow *msgx = center.window();
        QVERIFY(msgx);
        QVERIFY(msgx->isVisible());
        QCOMPARE(control<QLabel>(msgx, "Label1")->text(), kRefusal);
        QVERIFY(control<QLabel>(msgx, "esclamation")->isVisible());
        QCOMPARE(form->secondaryWindow(SecondaryWindow::Message), msgx);

        // After Stop the same close succeeds and takes the message window with it.
        connection.setConnected(false);
        // A QPointer turns null when the message window is deleted, which QTRY waits for after the
        // successful close.
        QPointer<MessageWindow> guard = msgx;
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QTRY_VERIFY(guard.isNull());
    }

    void closingClosesTheSecondaryWindowsInOrder()
    {
        auto app = startApp();
        QVERIFY(app);
        MainWindow *form = app->form();
        CloseRecorder recorder;

        // Registered in another order than they close; "comm" is gone before the end.
        std::vector<std::unique_ptr<QWidget>> others;
        // Registered as Update, Rating, Download, Comments; the expected close order differs from
        // this.
        for (SecondaryWindow which : {SecondaryWindow::Update, SecondaryWindow::Rating,
                                      SecondaryWindow::Download, SecondaryWindow::Comments}) {
            auto w = std::make_unique<QWidget>();
            w->setObjectName(windowName(which));
            w->show();
            recorder.watch(w.get());
            QWidget *made = w.get();
            // The factory hands back the widget made above, so the registry holds that same
            // widget.
            form->secondaryWindows().open<QWidget>(which, [made] { return made; });
            others.push_back(std::move(w));
        }
        // Closed windows delete themselves; the pointers must not delete them again.
        for (auto &w : others)
            w->setAttribute(Qt::WA_DeleteOnClose, false);
        // others[3] is the Comments window; destroying it before the close shows a window that is
        // already gone is skipped.
        others[3].reset();
        form->showAbout();
        recorder.watch(form->aboutBox());
        app->showMessage(u"hello"_s, core::MessageKind::Success);
        recorder.watch(app->messages().window());

        QVERIFY(form->close());
        // Message window first, then download, About, rating and update; the destroyed Comments
        // window does not appear.
        QCOMPARE(recorder.closed,
                 (QStringList{u"msgx"_s, u"downtor"_s, u"abouts"_s, u"ratinga"_s, u"updat"_s}));
        for (auto &w : others)
            if (w)
                QVERIFY(!w->isVisible());
    }

    void patcherStartsAtCloseOnlyWhenAPatchIsPending_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::newRow("patch pending") << true;
        QTest::newRow("no patch") << false;
    }

    void patcherStartsAtCloseOnlyWhenAPatchIsPending()
    {
        QFETCH(bool, pending);
        // The script writes its argument count to a temporary file and then renames it, so once
        // "started" exists its content is complete.
        const QString engine = dir_->filePath(u"prog/tools/engine"_s);
        const QString marker = dir_->filePath(u"prog/tools/started"_s);
        {
            QFile f(engine);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho \"args=$#\" > \"$(dirname \"$0\")/started.tmp\"\n"
                    "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        QStringList started;
        ShellOptions o = options();
        if (!pending) // nothing may be started: watch the one way a program starts
            o.startDetached = [&started](const QString &program) {
                started << program;
                return true;
            };
        // Built directly rather than through startApp(), to pass the options with the
        // startDetached hook.
        auto app = std::make_unique<TarnwellApp>(o);
        QVERIFY(app->start());
        if (pending) // as a stored, verified patch leaves it
            emit app->catalog()->update().download().succeeded();
        QCOMPARE(app->catalog()->update().isPatchPending(), pending);
        app->showMessage(u"open while closing"_s, core::MessageKind::Notice);
        QPointer<MessageWindow> msgx = app->messages().window();

        QVERIFY(app->form()->close());
        // The message window opened before closing is either deleted or hidden once the form has
        // closed.
        QVERIFY(!msgx || !msgx->isVisible());
        if (pending) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
            QFile f(marker);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // "args=0" shows the patcher was started with no arguments.
            QCOMPARE(f.readAll(), QByteArray("args=0\n"));
        } else {
            // In the no-patch case the startDetached hook must never be called and no marker may
            // appear.
            QCOMPARE(started, QStringList());
            QVERIFY(!QFile::exists(marker));
        }
    }

    void missingPatcherDoesNotStopTheClose()
    {
        // This test writes no engine script, so a patch is marked pending while no patcher exists;
        // close() must still succeed.
        auto app = startApp();
        QVERIFY(app);
        emit app->catalog()->update().download().succeeded();
        QVERIFY(app->form()->close());
    }

    void homePageNeedsAConnection()
    {
        core::ConnectionState connection;
        MainWindow form;
        WindowPresenter presenter(form, connection);
        QSignalSpy messages(&presenter, &WindowPresenter::message);
        QSignalSpy home(&presenter, &WindowPresenter::homePageShown);

        // Without a connection the presenter sends the refusal once and the tab does not change.
        MainWindowControls(&form).homePageAction->trigger();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), kHomeRefusal);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Notice);
        QCOMPARE(home.size(), 0);
        QCOMPARE(MainWindowControls(&form).tabs->currentIndex(), 0);

        connection.setConnected(true);
        MainWindowControls(&form).homePageAction->trigger();
        QCOMPARE(home.size(), 1);
        QCOMPARE(messages.size(), 1);
        // Tab 4 is "Web Browser", where the home page is shown.
        QCOMPARE(MainWindowControls(&form).tabs->currentIndex(), 4);
    }

    void aboutBoxIsReusedAndNonModal()
    {
        MainWindow form;
        form.show();
        MainWindowControls(&form).aboutAction->trigger();
        QPointer<AboutBox> box = form.aboutBox();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // The About box has no parent, so it is a top-level window of its own; non-modal, so the
        // main window stays usable.
        QVERIFY(!box->parentWidget());
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QCOMPARE(box->windowTitle(), u"About"_s);
        QCOMPARE(control<QPushButton>(box, "Command1")->text(), u"OK"_s);
        QVERIFY(!control<QLabel>(box, "Image1")->pixmap().isNull());
        const QStringList lines = control<QLabel>(box, "Label1")->text().split(u"\r\n"_s);
        // A build with config::AllowCleartext gets two more lines: five otherwise.
        QCOMPARE(lines.size(), config::AllowCleartext ? 7 : 5);
        QVERIFY(lines[0].contains(u"Copyright"_s));
        QCOMPARE(lines[1], u"The best way to share your file..."_s);
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], u"Homepage: "_s +
                               QString::fromStdString(tarnwell::protocol::origin(config::HomeHost)) +
                               u"/download.htm"_s);
        QCOMPARE(lines[4],
                 u"Forum: "_s + QString::fromStdString(tarnwell::protocol::origin(config::ForumHost)));
        // Only a build that talks in clear text to other computers says so.
        QVERIFY(!AboutBox::text(false).contains(u"clear text"_s));
        // The clear-text variant is the five plain lines followed by extra lines, the last of
        // which names clear text (http).
        QCOMPARE(AboutBox::text(true).split(u"\r\n"_s).mid(0, 5), AboutBox::text(false).split(u"\r\n"_s));
        QVERIFY(AboutBox::text(true).split(u"\r\n"_s).last().contains(u"clear text (http)"_s));
        QCOMPARE(form.secondaryWindow(SecondaryWindow::About), box.data());

        // A second trigger while the box is open returns the same box rather than making a new
        // one.
        MainWindowControls(&form).aboutAction->trigger();
        QCOMPARE(form.aboutBox(), box.data());

        // OK deletes the box, which QTRY waits for through the QPointer; the next trigger builds a
        // fresh one.
        QTest::mouseClick(control<QPushButton>(box, "Command1"), Qt::LeftButton);
        QTRY_VERIFY(box.isNull());
        MainWindowControls(&form).aboutAction->trigger();
        QVERIFY(form.aboutBox());
        QVERIFY(form.aboutBox()->isVisible());
    }

    // At the minimum size every caption on every tab, the tab names and the status panels show
    // whole, measured with the font in use; the suite runs again at twice the scale.
    void minimumSizeShowsEveryCaptionWhole()
    {
        MainWindow form;
        form.show();
        // Asking for 1 by 1 leaves the window at its minimum size, which the next line checks.
        form.resize(1, 1);
        QApplication::processEvents();
        QCOMPARE(form.size(), form.minimumSize());
        QStringList clipped;
        for (int tab = 0; tab < 5; ++tab) {
            // Each tab is made current so its widgets are visible and laid out before they are
            // measured.
            MainWindowControls(&form).tabs->setCurrentIndex(tab);
            QApplication::processEvents();
            for (QWidget *w : form.findChildren<QWidget *>()) {
                // Hidden widgets are skipped, and so is the status line's activity label.
                if (!w->isVisible() || w->objectName() == u"activity") // the status line's rest
                    continue;
                QString text;
                int needed = 0;
                // Buttons with a caption need their size hint's width; labels that do not wrap
                // need their size hint's width; group boxes need their minimum size hint's width;
                // the tab bar needs its size hint's width. Labels that wrap are left out, since
                // they can reflow.
                if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty()) {
                    text = b->text();
                    needed = b->sizeHint().width();
                } else if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty() && !l->wordWrap()) {
                    text = l->text();
                    needed = l->sizeHint().width();
                } else if (auto *g = qobject_cast<QGroupBox *>(w); g && !g->title().isEmpty()) {
                    text = g->title();
                    needed = g->minimumSizeHint().width();
                } else if (auto *t = qobject_cast<QTabBar *>(w)) {
                    text = u"tab names"_s;
                    needed = t->sizeHint().width();
                }
                // Reported as name, text, then width and need: e.g. a button 80 wide that needs 95
                // gives ...80<95.
                if (!text.isEmpty() && w->width() < needed)
                    clipped << u"%1 \"%2\" %3<%4"_s.arg(w->objectName(), text).arg(w->width()).arg(needed);
                // Nor cut by the edge of what holds it.
                if (!text.isEmpty() && w->parentWidget() &&
                    !w->parentWidget()->rect().contains(w->geometry()))
                    clipped << u"%1 \"%2\" outside its parent"_s.arg(w->objectName(), text);
            }
        }
        // The status panels side by side, none over the next.
        const MainWindowControls ui(&form);
        const QList<QLabel *> panels{ui.trackerPanel, ui.usersPanel, ui.torrentsPanel, ui.browserPanel};
        // Each panel's left edge must lie right of the previous panel's right edge.
        for (qsizetype i = 1; i < panels.size(); ++i)
            if (panels[i]->geometry().left() <= panels[i - 1]->geometry().right())
                clipped << panels[i]->objectName() + u" over "_s + panels[i - 1]->objectName();
        // A widget visible on every tab would be reported once per tab, so duplicates are dropped.
        clipped.removeDuplicates();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u"; "_s)));
    }

    void windowKeepsItsMinimumSizeAndTheListsGrow()
    {
        MainWindow form;
        form.show();
        // The design's 532 by 397 at the least; wider where the captions need it.
        const QSize minimum = form.minimumSize();
        QVERIFY(minimum.width() >= 532 && minimum.height() >= 397);

        form.resize(300, 200);
        // Asking for 300 by 200, below the minimum, leaves the window at exactly its minimum.
        QApplication::processEvents();
        QCOMPARE(form.size(), minimum);
        // Every tab's controls fit into that size without being squeezed.
        QVERIFY2(
            form.minimumSizeHint().width() <= minimum.width() &&
                form.minimumSizeHint().height() <= minimum.height(),
            qPrintable(u"%1x%2"_s.arg(form.minimumSizeHint().width()).arg(form.minimumSizeHint().height())));

        // Returns, at the given window size: 0 the catalogue list, 1 the search results (height
        // replaced below), 2 to 4 the upload, news and browser hosts, 5 the width of the
        // description and tips frames together with the description frame's y, 6 the Search
        // button, 7 the Go button.
        const auto sizesAt = [&](QSize windowSize) {
            form.resize(windowSize);
            QList<QSize> sizes;
            // Every tab is visited so each page is laid out at this size before measuring.
            for (int tab = 0; tab < 5; ++tab) {
                MainWindowControls(&form).tabs->setCurrentIndex(tab);
                QApplication::processEvents();
            }
            for (QWidget *w : std::initializer_list<QWidget *>{
                     MainWindowControls(&form).torrentList, MainWindowControls(&form).searchList,
                     control<QWidget>(&form, "webuploadHost"), control<QWidget>(&form, "corvaHost"),
                     control<QWidget>(&form, "webroserHost")})
                sizes << w->size();
            // The results with their filter above them: a narrow window puts the filter on two
            // lines, a wide one on one, and the list takes the difference.
            QTreeView *results = MainWindowControls(&form).searchList;
            // The filter's container sits two levels above the widget named "searchFilter".
            const QWidget *filter = control<QWidget>(&form, "searchFilter")->parentWidget()->parentWidget();
            // The results' height is taken from the top of the filter to the bottom of the list,
            // so the measure does not depend on whether the filter wraps onto two lines.
            sizes[1].setHeight(results->mapTo(&form, QPoint(0, results->height())).y() -
                               filter->mapTo(&form, QPoint(0, 0)).y());
            sizes << QSize(MainWindowControls(&form).descriptionFrame->width() +
                               MainWindowControls(&form).tipsFrame->width(),
                           MainWindowControls(&form).descriptionFrame->y());
            sizes << MainWindowControls(&form).searchButton->size()
                  << control<QPushButton>(&form, "pulsgo")->size();
            return sizes;
        };
        // Returns the catalogue description box, the query box and the search description box; tab
        // 2 and then tab 0 are shown so both are laid out.
        const auto boxesAt = [&](QSize windowSize) {
            form.resize(windowSize);
            for (int tab : {2, 0}) {
                MainWindowControls(&form).tabs->setCurrentIndex(tab);
                QApplication::processEvents();
            }
            return QList<QSize>{MainWindowControls(&form).descriptionBox->size(),
                                MainWindowControls(&form).queryBox->size(),
                                MainWindowControls(&form).searchDescriptionBox->size()};
        };
        // Above the minimum, which the captions set.
        const QSize smallSize(std::max(640, minimum.width()), 480);
        const int wider = 1000 - smallSize.width();
        const QList<QSize> small = sizesAt(smallSize);
        const QList<QSize> smallBoxes = boxesAt(smallSize);
        const QList<QSize> large = sizesAt(QSize(1000, 800));
        const QList<QSize> largeBoxes = boxesAt(QSize(1000, 800));
        // The catalogue list takes the whole extra width.
        QCOMPARE(large[0].width() - small[0].width(), wider); // the catalogue list widens
        // The web hosts take all the extra width and all 320 extra pixels of height.
        for (int i : {2, 3, 4}) {                             // the web views take all
            QCOMPARE(large[i].width() - small[i].width(), wider);
            QCOMPARE(large[i].height() - small[i].height(), 320);
        }
        // The catalogue list and its description box share the height; the box grows too.
        QVERIFY(large[0].height() > small[0].height());
        QVERIFY(largeBoxes[0].height() > smallBoxes[0].height());
        QVERIFY(largeBoxes[0].width() > smallBoxes[0].width());
        // Item 5's width is the two frames together, which take the whole extra width.
        QCOMPARE(large[5].width() - small[5].width(), wider); // the frames below the list widen
        // The search tab: results, query box and description box all take part of the width.
        QCOMPARE(large[1].height() - small[1].height(), 320);
        QVERIFY(large[1].width() > small[1].width());
        QVERIFY(largeBoxes[1].width() > smallBoxes[1].width());
        QVERIFY(largeBoxes[2].width() > smallBoxes[2].width());
        QVERIFY(largeBoxes[2].height() > smallBoxes[2].height());
        // Items 6 and 7 are the Search and Go buttons, whose size must not change with the window.
        QCOMPARE(large[6], small[6]); // buttons keep their size
        QCOMPARE(large[7], small[7]);
    }
};

// QTEST_MAIN builds the application object the widgets need, then runs each test slot with init()
// and cleanup() around it.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
