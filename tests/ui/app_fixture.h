// Shared by the window suites: the whole program (TarnwellApp) on a demo server's port, in a
// fresh installation folder with an empty repository, its settings and lock beside it, the
// message window on a clock the test runs, and a desktop the test chooses. The web module is
// left out: the catalogue's windows do not need it, and the program goes on without it.
#pragma once

#include "common/clock.h"
#include "core/catalog_client.h"
#include "demo_server_process.h"
#include "main_window_controls.h"
#include "protocol/endpoints.h"
#include "request_log.h"
#include "ui/download_window.h"
#include "ui/fetch_presenter.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "ui/shell_app.h"
#include "window_controls.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace app_test {

using namespace Qt::StringLiterals;
using tarnwell::core::TorrentFetchController;
using tarnwell::testing::control;
using tarnwell::testing::MainWindowControls;
using tarnwell::testing::requestsTo;

inline constexpr int kWaitMs = 15000;
inline constexpr char kDownloadPath[] = "/modules/Bittorrent/download.php";
inline constexpr char kSearchPath[] = "/tarnfold/search.php";

// scheme: "" (http) or "https://".
inline tarnwell::protocol::Endpoints endpointsFor(int port, const std::string &scheme = {})
{
    const std::string host = scheme + "127.0.0.1:" + std::to_string(port);
    return tarnwell::protocol::Endpoints{host, host, host, host, "104729130583"};
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A small valid torrent.
inline QByteArray smallTorrent()
{
    return "d8:announce25:http://127.0.0.1/announce4:infod6:lengthi4096e4:name4:file12:piece lengthi16384e"
           "6:pieces20:ZZZZZZZZZZZZZZZZZZZZee";
}

// Key presses carrying each character, as a keyboard or an input method delivers them.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A desktop without a ".torrent" handler that opens nothing, so no test reaches the real one.
inline tarnwell::ui::DesktopHooks quietDesktop()
{
    return {[] { return QString(); }, [](const QUrl &) { return true; }};
}

struct CatalogApp {
    QTemporaryDir dir;
    tarnwell::ManualClock clock; // the message window stays until a test closes it
    std::unique_ptr<tarnwell::ui::TarnwellApp> app;
    std::unique_ptr<MainWindowControls> controls;
    tarnwell::core::CatalogClient *client = nullptr;
    tarnwell::ui::MainWindow *form = nullptr;

    explicit CatalogApp(int port, tarnwell::core::TransferSettings settings = {}, bool withRepository = true,
                        tarnwell::ui::DesktopHooks desktop = quietDesktop(),
                        const std::function<void(tarnwell::ui::ShellOptions &)> &adjust = {})
    {
        if (withRepository)
            QDir().mkpath(repository());
        tarnwell::ui::ShellOptions options;
        options.programFolder = dir.filePath(u"Tarnwell"_s);
        options.settingsFile = dir.filePath(u"settings.conf"_s);
        options.instanceLockFile = dir.filePath(u"Tarnwell.lock"_s);
        options.torrentAssociated = [] { return true; };
        options.showWindow = false;
        options.clock = &clock;
        options.client.endpoints = endpointsFor(port);
        options.client.transfers = settings;
        options.desktop = std::move(desktop);
        // No web module here: the banner's page is simply not shown.
        options.webModuleFile = dir.filePath(u"no-web-module.so"_s);
        if (adjust)
            adjust(options);
        app = std::make_unique<tarnwell::ui::TarnwellApp>(options);
        if (!app->start())
            return;
        client = app->catalog();
        form = app->form();
        controls = std::make_unique<MainWindowControls>(form);
        form->resize(1000, 700);
        form->show();
    }
    ~CatalogApp()
    {
        controls.reset();
        app.reset();
    }

    bool ok() const { return form != nullptr; }
    const MainWindowControls &ui() const { return *controls; }
    QString repository() const { return dir.filePath(u"Tarnwell/repository"_s); }
    QStringList storedFiles() const { return QDir(repository()).entryList(QDir::Files | QDir::Hidden); }
    TorrentFetchController &torrents() { return client->torrents(); }
    tarnwell::ui::DownloadWindowHost &downloads() { return app->fetch()->downloads(); }

    // The toolbar's Connect, as a click; true once the first page is listed.
    bool connectToServer()
    {
        QSignalSpy done(&client->connection(), &tarnwell::core::ConnectionController::connectFinished);
        QTest::mouseClick(ui().toolbar->widgetForAction(ui().connectAction), Qt::LeftButton);
        return done.wait(kWaitMs) && done.first().first().toBool();
    }

    // Types the query, chooses the category and presses "Search..."; true once the answer was
    // listed (false for a failed request or answer, and when no request went out).
    bool search(const QString &query, const QString &category)
    {
        ui().queryBox->clear();
        typeText(ui().queryBox, query);
        ui().categoryBox->setCurrentIndex(ui().categoryBox->findText(category));
        QSignalSpy finished(&client->search(), &tarnwell::core::SearchController::searchFinished);
        QTest::mouseClick(ui().searchButton, Qt::LeftButton);
        if (!client->search().isSearching())
            return false;
        return finished.wait(kWaitMs) && finished.first().first().toBool();
    }

    static QPoint rowCentre(QTreeView *view, int row)
    {
        return view->visualRect(view->model()->index(row, 0)).center();
    }
    static void clickRow(QTreeView *view, int row)
    {
        view->scrollTo(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, row));
    }
    static void doubleClickRow(QTreeView *view, int row)
    {
        clickRow(view, row);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, row));
    }
    // The names a list shows, in its order.
    static QStringList names(QTreeView *view)
    {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, 0).data().toString();
        return out;
    }

    // Double-clicks a row and waits for the fetch to end; the outcome, or -1 when it did not end.
    int fetchRow(QTreeView *view, int row)
    {
        QSignalSpy finished(&torrents(), &TorrentFetchController::finished);
        doubleClickRow(view, row);
        if (finished.isEmpty() && !finished.wait(kWaitMs))
            return -1;
        return static_cast<int>(finished.first().first().value<TorrentFetchController::Outcome>());
    }

    // The text of the message window while it is shown; empty otherwise.
    QString messageText() const
    {
        const tarnwell::ui::MessageWindow *w = app->messages().window();
        return w && w->isVisible() ? control<QLabel>(w, "Label1")->text() : QString();
    }
    bool messagePicture(const char *name) const
    {
        const tarnwell::ui::MessageWindow *w = app->messages().window();
        return w && control<QLabel>(w, name)->isVisible();
    }
    void closeMessage()
    {
        if (app->messages().window())
            app->messages().window()->close();
    }
    bool downloadWindowOpen() { return downloads().window() && downloads().window()->isVisible(); }
};

} // namespace app_test
