// Shared by the browsing suites: a program folder with the help pages, the main window with
// the browsing wiring on endpoints of a demo server, and a log of what each web view loaded.
#pragma once

#include "browsing/browser_window.h"
#include "browsing/web_page_set.h"
#include "common/clock.h"
#include "core/connection_state.h"
#include "demo_server_process.h"
#include "protocol/catalog_page.h"
#include "protocol/endpoints.h"
#include "ui/browsing_wiring.h"
#include "ui/main_window.h"
#include "ui/shell_app.h"

#include <QDir>
#include <QFile>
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

// The main window with the browsing wiring, shown on the offscreen screen.
struct Window {
    // Stands for the connection controller: these tests set the state themselves.
    tarnwell::core::ConnectionState connection;
    std::unique_ptr<tarnwell::ui::Form1> form;
    std::unique_ptr<tarnwell::ui::BrowsingWiring> wiring;
    std::optional<TorrentRecord> selected;
    LoadLog log;

    Window(const QString &programFolder, const Endpoints &endpoints)
    {
        form = std::make_unique<tarnwell::ui::Form1>(connection, tarnwell::Installation(programFolder));
        wiring = std::make_unique<tarnwell::ui::BrowsingWiring>(
            *form, connection, tarnwell::Installation(programFolder), kInstallId, endpoints,
            [this] { return selected; }, tarnwell::ui::BrowsingWiring::moduleLoader(kWebModule));
        QObject::connect(wiring.get(), &tarnwell::ui::BrowsingWiring::loaded, &log, [this] {
            for (tarnwell::browsing::LazyWebView *slot :
                 {&web().webroser(), &web().webupload(), &web().corva(), &web().adv()})
                QObject::connect(slot, &tarnwell::browsing::LazyWebView::created, &log,
                                 [this](QWebEngineView *view) { log.watch(view); });
        });
        QObject::connect(&form->secondaryWindows(), &tarnwell::widgets::SecondaryWindows::created, &log,
                         [this](const QByteArray &, QWidget *w) {
                             if (auto *page = qobject_cast<tarnwell::browsing::BrowserWindow *>(w))
                                 log.watch(page->browser());
                         });
        form->resize(900, 650);
        form->show();
    }
    ~Window()
    {
        wiring.reset();
        form.reset();
    }

    // The module's pages, loaded now if they are not yet.
    tarnwell::browsing::WebPageSet &web()
    {
        return *static_cast<tarnwell::browsing::WebPageSet *>(wiring->pages());
    }

    QList<QWebEngineView *> views() const { return form->findChildren<QWebEngineView *>(); }
};

inline tarnwell::browsing::WebPageSet &web(tarnwell::ui::TarnwellApp &app)
{
    return *static_cast<tarnwell::browsing::WebPageSet *>(app.browsing()->pages());
}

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
