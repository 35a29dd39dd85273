// Files that the web pages download, and the browser tab's history buttons, through the real
// program against the demo server.
#include "browsing_fixture.h"

#include "browsing/web_downloads.h"
#include "core/catalog_client.h"
#include "ui/main_window.h"
#include "ui/shell_app.h"
#include "ui/web_pages.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace browsing_test;
using namespace tarnwell;
using namespace tarnwell::core;
using namespace tarnwell::ui;
using tarnwell::testing::DemoServerProcess;

class TestWebDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;
    Endpoints ep_;
    QTemporaryDir dir_;
    QString folder_;

    struct App {
        QStringList opened;   // what the desktop was asked to open
        QStringList proposed; // where a save was proposed
        QString saveTo;       // the path the "user" chooses; empty: cancel
        std::unique_ptr<TarnwellApp> app;
    };

    std::unique_ptr<App> start()
    {
        auto a = std::make_unique<App>();
        ShellOptions options = appOptions(folder_, dir_.path());
        options.client.endpoints = ep_;
        App *raw = a.get();
        options.desktop.torrentHandlerName = [] { return u"Recorder"_s; };
        options.desktop.openUrl = [raw](const QUrl &url) {
            raw->opened << url.toLocalFile();
            return true;
        };
        options.chooseSavePath = [raw](const QString &proposed) {
            raw->proposed << proposed;
            return raw->saveTo;
        };
        a->app = std::make_unique<TarnwellApp>(options);
        if (!a->app->start())
            return nullptr;
        return a;
    }

    static bool connectTo(TarnwellApp &app)
    {
        QSignalSpy done(&app.catalog()->connection(), &core::ConnectionController::connectFinished);
        MainWindowControls(app.form()).connectAction->trigger();
        return done.wait(kLoadTimeoutMs) && done.first().first().toBool();
    }

    // The browser tab's view on the page at address, loaded.
    static QWebEngineView *browse(TarnwellApp &app, const QUrl &address)
    {
        MainWindowControls(app.form()).tabs->setCurrentIndex(4);
        if (!QTest::qWaitFor([&] { return webView(app.form(), u"webroser"_s) != nullptr; }, kLoadTimeoutMs))
            return nullptr;
        QWebEngineView *view = webView(app.form(), u"webroser"_s);
        app.webPages()->browserPage().navigate(address);
        if (!QTest::qWaitFor([&] { return view->url() == address && !view->page()->isLoading(); },
                             kLoadTimeoutMs))
            return nullptr;
        return view;
    }

  private slots:
    void initTestCase()
    {
        server_ = std::make_unique<DemoServerProcess>();
        ep_ = endpointsFor(server_->port());
        QVERIFY(dir_.isValid());
        folder_ = dir_.path() + u"/Tarnwell"_s;
        QVERIFY(makeProgramFolder(folder_));
        QVERIFY(QDir().mkpath(folder_ + u"/repository"_s));
    }

    // A ".torrent" link clicked in the catalogue's own web search page is fetched, stored in
    // the repository folder and handed off, as a double-click on its row would.
    void torrentLinkInAPageIsStoredAndHandedOff()
    {
        auto a = start();
        QVERIFY(a);
        QVERIFY(connectTo(*a->app));
        QWebEngineView *view = browse(*a->app, url(ep_.webSearchUrl("e")));
        QVERIFY(view);
        auto &torrents = a->app->catalog()->torrents();
        QSignalSpy finished(&torrents, &core::TorrentFetchController::finished);
        QSignalSpy handedOff(&torrents, &core::TorrentFetchController::handedOff);
        view->page()->runJavaScript(u"document.querySelector('a[href*=\"download.php\"]').click()"_s);
        QVERIFY(finished.wait(kLoadTimeoutMs));
        QCOMPARE(finished.first().first().value<core::TorrentFetchController::Outcome>(),
                 core::TorrentFetchController::Outcome::HandedOff);
        const QString path = handedOff.first().first().toString();
        QVERIFY(path.startsWith(folder_ + u"/repository/"_s));
        QVERIFY(path.endsWith(u".torrent"_s));
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll().startsWith('d'));
        QTRY_COMPARE(a->opened, QStringList{path});
        QVERIFY(a->proposed.isEmpty()); // never offered for saving elsewhere
        MainWindowControls(a->app->form()).stopAction->trigger();
    }

    // Any other file is offered for saving and saved where the user says; a refused offer
    // saves nothing.
    void otherFilesAreOfferedForSaving()
    {
        auto a = start();
        QVERIFY(a);
        const QString source = dir_.path() + u"/notes.txt"_s;
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("some notes\n");
        }
        QWebEngineView *view = browse(*a->app, QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s));
        QVERIFY(view);
        auto *downloads = QWebEngineProfile::defaultProfile()->findChild<browsing::WebDownloads *>();
        QVERIFY(downloads);
        QSignalSpy ended(downloads, &browsing::WebDownloads::fileEnded);

        a->saveTo = dir_.path() + u"/saved notes.txt"_s;
        view->page()->download(QUrl::fromLocalFile(source), u"notes.txt"_s);
        QVERIFY(ended.wait(kLoadTimeoutMs));
        QCOMPARE(ended.first().at(0).toString(), a->saveTo);
        QVERIFY(ended.first().at(1).toBool());
        QCOMPARE(a->proposed.size(), 1);
        QVERIFY(a->proposed.first().endsWith(u"/notes.txt"_s));
        QFile saved(a->saveTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("some notes\n"));

        // Refused: nothing is written, nothing ends as saved.
        a->saveTo.clear();
        ended.clear();
        view->page()->download(QUrl::fromLocalFile(source), u"again.txt"_s);
        QTRY_COMPARE(a->proposed.size(), 2);
        QCOMPARE(ended.size(), 0);
        QVERIFY(!QFile::exists(dir_.path() + u"/again.txt"_s));
        QVERIFY(a->opened.isEmpty());
    }

    // "Save page" and "View page source" have nowhere to go: the pages do not offer them.
    void pagesOfferNoSaveOrSource()
    {
        auto a = start();
        QVERIFY(a);
        QWebEngineView *view = browse(*a->app, QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s));
        QVERIFY(view);
        for (QWebEnginePage::WebAction action : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource})
            QVERIFY(!view->pageAction(action)->isVisible());
        QVERIFY(view->pageAction(QWebEnginePage::Back)->isVisible()); // others stay
    }

    // Back and Forward move through the tab's history and are enabled only when they can.
    void backAndForward()
    {
        auto a = start();
        QVERIFY(a);
        auto *back = control<QPushButton>(a->app->form(), "back");
        auto *forward = control<QPushButton>(a->app->form(), "forward");
        QVERIFY(!back->isEnabled());
        QVERIFY(!forward->isEnabled());
        const QUrl first = QUrl::fromLocalFile(folder_ + u"/help/web.htm"_s);
        const QUrl second = QUrl::fromLocalFile(folder_ + u"/help/null.htm"_s);
        QWebEngineView *view = browse(*a->app, first);
        QVERIFY(view);
        QVERIFY(browse(*a->app, second));
        QTRY_VERIFY(back->isEnabled());
        QVERIFY(!forward->isEnabled());

        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), first, kLoadTimeoutMs);
        QTRY_VERIFY(forward->isEnabled());
        QTRY_VERIFY(!back->isEnabled());
        QTest::mouseClick(forward, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), second, kLoadTimeoutMs);
        QTRY_VERIFY(!forward->isEnabled());
    }
};

QTEST_MAIN(TestWebDownloads)
#include "tst_web_downloads.moc"
