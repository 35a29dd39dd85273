// Shared by the browsing suites: a program folder with the help pages, the main window with
// its web pages on endpoints of a demo server, and a log of what each web view loaded.
#pragma once

#include "common/clock.h"
#include "core/connection_state.h"
#include "demo_server_process.h"
#include "main_window_controls.h"
#include "protocol/catalog_page.h"
#include "protocol/endpoints.h"
#include "ui/main_window.h"
#include "ui/shell_app.h"
#include "ui/web_pages.h"
#include "ui/window_presenter.h"
#include "window_controls.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace browsing_test {

using namespace Qt::StringLiterals;
using tarnwell::protocol::Endpoints;
using tarnwell::protocol::TorrentRecord;
using tarnwell::testing::control;
using tarnwell::testing::MainWindowControls;

inline constexpr int kLoadTimeoutMs = 20000;
inline const QString kInstallId = u"BrowsingTest42"_s;
// The module as built, loaded the way the program loads it.
inline const QString kWebModule = QStringLiteral(TARNWELL_WEB_MODULE_FILE);
inline constexpr char kBannerSiteId[] = "104729130583";

inline Endpoints endpointsFor(int port, int searchPort = 0)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string search = searchPort ? "127.0.0.1:" + std::to_string(searchPort) : host;
    return Endpoints{host, host, host, search, kBannerSiteId};
}

inline QUrl url(const std::string &encoded)
{
    return QUrl::fromEncoded(QByteArray::fromStdString(encoded));
}

// A loopback port with nobody listening: bound once, then released.
inline int closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// An installation folder holding help/web.htm and help/null.htm (unless told otherwise).
inline bool makeProgramFolder(const QString &folder, bool withHelp = true)
{
    if (!QDir().mkpath(folder + u"/help"_s))
        return false;
    if (!withHelp)
        return true;
    for (const QString &name : {u"web.htm"_s, u"null.htm"_s})
        if (!QFile::copy(QStringLiteral(TARNWELL_HELP_DIR "/") + name, folder + u"/help/"_s + name))
            return false;
    return true;
}

// The whole program in a scratch installation, its settings and lock beside it under `name`,
// every ".torrent" taken as associated, the web module of the build.
inline tarnwell::ui::ShellOptions appOptions(const QString &programFolder, const QString &scratch,
                                             const QString &name = u"settings"_s)
{
    tarnwell::ui::ShellOptions options;
    options.programFolder = programFolder;
    options.settingsFile = scratch + u'/' + name + u".ini"_s;
    options.instanceLockFile = scratch + u'/' + name + u".lock"_s;
    options.torrentAssociated = [] { return true; };
    options.webModuleFile = kWebModule;
    return options;
}

// Every end of a load in the watched views, in order.
class LoadLog : public QObject {
  public:
    struct Entry {
        QWebEngineView *view;
        QWebEngineLoadingInfo::LoadStatus status;
        QUrl url;
    };
    QList<Entry> entries;

    void watch(QWebEngineView *view)
    {
        connect(view->page(), &QWebEnginePage::loadingChanged, this,
                [this, view](const QWebEngineLoadingInfo &info) {
                    entries.push_back({view, info.status(), info.url()});
                });
    }

    int count(QWebEngineView *view, QWebEngineLoadingInfo::LoadStatus status, const QUrl &u = {}) const
    {
        int n = 0;
        for (const Entry &e : entries)
            if (e.view == view && e.status == status && (u.isEmpty() || e.url == u))
                ++n;
        return n;
    }
    bool loaded(QWebEngineView *view, const QUrl &u) const
    {
        return count(view, QWebEngineLoadingInfo::LoadSucceededStatus, u) > 0;
    }
    int started(QWebEngineView *view) const { return count(view, QWebEngineLoadingInfo::LoadStartedStatus); }
};

// The web view of that name ("webroser", "adv", "ratingbrow" ...) under root, null when there is
// none yet.
inline QWebEngineView *webView(const QObject *root, const QString &name)
{
    return root ? root->findChild<QWebEngineView *>(name) : nullptr;
}

// Every web view made through pages, watched by log from the moment it exists.
inline void watchViews(tarnwell::ui::WebPages &pages, LoadLog &log)
{
    QObject::connect(&pages.module(), &tarnwell::ui::WebModuleHost::viewMade, &log, [&log](QWidget *view) {
        if (auto *web = qobject_cast<QWebEngineView *>(view))
            log.watch(web);
    });
}

// The main window with its web pages, shown on the offscreen screen.
struct Window {
    // Stands for the connection controller: these tests set the state themselves.
    tarnwell::core::ConnectionState connection;
    tarnwell::ManualClock clock;
    std::unique_ptr<tarnwell::ui::MainWindow> form;
    std::unique_ptr<tarnwell::ui::WindowPresenter> presenter;
    std::unique_ptr<tarnwell::ui::WebPages> pages;
    LoadLog log;

    Window(const QString &programFolder, const Endpoints &endpoints)
    {
        form = std::make_unique<tarnwell::ui::MainWindow>();
        presenter = std::make_unique<tarnwell::ui::WindowPresenter>(*form, connection);
        pages = std::make_unique<tarnwell::ui::WebPages>(
            *form, connection, tarnwell::Installation(programFolder), kInstallId, endpoints, clock,
            tarnwell::ui::WebModuleHost::moduleLoader(kWebModule));
        QObject::connect(presenter.get(), &tarnwell::ui::WindowPresenter::homePageShown, &pages->browser(),
                         &tarnwell::ui::BrowserPresenter::showHomePage);
        watchViews(*pages, log);
        form->resize(900, 650);
        form->show();
    }
    ~Window()
    {
        pages.reset();
        presenter.reset();
        form.reset();
    }

    QWebEngineView *view(const QString &name) const { return webView(form.get(), name); }
    QList<QWebEngineView *> views() const { return form->findChildren<QWebEngineView *>(); }
    QLineEdit *addressBox() const { return control<QLineEdit>(form.get(), "urlbox"); }
};

// The text of the page a view shows now.
inline QString pageText(QWebEngineView *view)
{
    auto text = std::make_shared<std::optional<QString>>();
    view->page()->toPlainText([text](const QString &t) { *text = t; });
    (void)QTest::qWaitFor([&] { return text->has_value(); }, kLoadTimeoutMs);
    return text->value_or(QString());
}

inline QVariant runJs(QWebEngineView *view, const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant &v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kLoadTimeoutMs);
    return result->value_or(QVariant());
}

// Requests the server saw whose target starts with prefix.
inline QStringList requestsTo(tarnwell::testing::DemoServerProcess &server, const QString &prefix)
{
    QStringList out;
    for (const std::string &r : server.requests()) {
        const QString line = QString::fromStdString(r);
        if (line.section(u' ', 1).startsWith(prefix))
            out << line;
    }
    return out;
}

// The first catalogue page as the client reads it.
inline tarnwell::protocol::CatalogPage catalogPage(tarnwell::testing::DemoServerProcess &server,
                                                   const Endpoints &ep)
{
    const std::string full = ep.firstPageUrl(kInstallId.toStdString());
    const std::string target = full.substr(full.find("/tarnfold/"));
    return tarnwell::protocol::parseCatalogPage(server.get(target).body, ep.catalogTag());
}

} // namespace browsing_test
