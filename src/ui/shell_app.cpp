/*
 * Starts and runs the program as a whole. TarnwellApp takes the per-user instance lock, builds the
 * core client on its own network manager, then builds the main window with every presenter and
 * routes their messages into one message centre. Until start() succeeds, catalog() is null, and
 * raiseWindow() and showMessage() do nothing. A second start finds the lock held, asks the running
 * instance over a local socket to come to the front, and ends. The startup record is written after
 * the window's first frame, or at destruction if no frame came; the layout is saved, and a pending
 * patcher started, when the main window closes.
 */
#include "ui/shell_app.h"

#include "common/clock.h"
#include "common/icons/icons.h"
#include "common/log.h"
#include "common/processes.h"
#include "core/catalog_client.h"
#include "core/remote_hand_off.h"
#include "tarnwell_config.h"
#include "ui/association.h"
#include "ui/catalog_presenter.h"
#include "ui/catalog_view.h"
#include "ui/connection_presenter.h"
#include "ui/keychain_store.h"
#include "ui/main_window.h"
#include "ui/preferences_presenter.h"
#include "ui/search_presenter.h"
#include "ui/trust_presenter.h"
#include "ui/update_presenter.h"
#include "ui/web_pages.h"
#include "ui/window_presenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

namespace tarnwell::ui {

namespace {

// The lock lives in the runtime folder, or in the temp folder when the platform has none. The
// raise socket's name is derived from this same path.
QString defaultLockFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/Tarnwell.lock");
}

// Window geometry and the lists' columns: a key of their own, apart from the ones the patcher
// reads.
constexpr char kLayoutKey[] = "Software\\Tarnwell\\Window";
constexpr char kLayoutValue[] = "Layout";
// A fixed request line; the receiving side looks for it anywhere in what a connection has sent.
constexpr QByteArrayView kRaiseRequest = "raise\n";

} // namespace

// Members are built in declaration order, so network exists before client is constructed with it
// and is destroyed after it.
struct TarnwellApp::Core {
    Core(core::ClientIdentity identity, const Installation &installation, const core::ClientOptions &options)
        : client(network, std::move(identity), installation, options)
    {
    }
    QNetworkAccessManager network;
    core::CatalogClient client;
};

// Every option left empty gets a default here: the program's own installation, the system clock,
// the default settings store, the default lock file and the desktop's association check.
TarnwellApp::TarnwellApp(ShellOptions options)
    : options_(std::move(options)),
      installation_(options_.programFolder.isEmpty() ? Installation::ofProgram()
                                                     : Installation(options_.programFolder)),
      clock_(options_.clock ? *options_.clock : Clock::system()),
      settings_(options_.settingsFile.isEmpty() ? settings::SettingsStore()
                                                : settings::SettingsStore(options_.settingsFile))
{
    icons::init();
    if (options_.instanceLockFile.isEmpty())
        options_.instanceLockFile = defaultLockFile();
    if (!options_.torrentAssociated)
        options_.torrentAssociated = &torrentTypeHasDefaultApp;
    // The core keeps time on the windows' clock.
    if (!options_.client.clock)
        options_.client.clock = &clock_;
}

TarnwellApp::~TarnwellApp()
{
    // Closed before its first frame: what start() read is stored all the same.
    recordPendingStartup();
}

QString TarnwellApp::associationWarning()
{
    return QStringLiteral("Attention:\r\n"
                          "to the extension .torrent is not associated any client Bittorrent\r\n"
                          "this program in order to work correctly has need to installed client.\r\n"
                          "Download:   ") +
           QString::fromLatin1(config::ClientDownloadAddress);
}

bool TarnwellApp::start()
{
    // The warning is modal and only informs. After OK, start goes on whatever the association is.
    if (!options_.torrentAssociated()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnwell"), associationWarning(),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("associationWarning"));
        box.exec();
    }

    // One instance per user. A lock left by a crashed instance is taken over, since its
    // process is gone; a running instance's lock never goes stale.
    instanceLock_ = std::make_unique<QLockFile>(options_.instanceLockFile);
    instanceLock_->setStaleLockTime(0);
    // tryLock(0) does not wait, so a held lock fails at once.
    if (!instanceLock_->tryLock(0)) {
        // The running instance comes to the front instead; this one ends either way.
        QLocalSocket socket;
        socket.connectToServer(raiseServerName());
        // Each wait is capped at one second, so an unresponsive first instance delays this start
        // by about two seconds at most.
        if (socket.waitForConnected(1000)) {
            socket.write(kRaiseRequest.data(), kRaiseRequest.size());
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        // false tells the caller this instance must end; no core and no window were built.
        return false;
    }
    // The raise server starts only after the lock is taken, so only the instance holding the lock
    // listens.
    listenForRaise();

    QApplication::setWindowIcon(QIcon(QString::fromLatin1(icons::kWindowIcon)));
    // The identifier is read now; storing ver, path and a new identifier (each a locked,
    // synced and renamed file) waits until the window is on screen.
    identity_ = settings::readStartupIdentity(settings_);
    // The core is built from the identity read above and the installation. Every presenter below
    // joins a part of this client to a part of the main window.
    core_ = std::make_unique<Core>(core::ClientIdentity{identity_.installId, settings::appVersion()},
                                   installation_, options_.client);
    core::CatalogClient *client = &core_->client;

    form_ = std::make_unique<MainWindow>();
    messages_ = std::make_unique<MessageCenter>(form_->secondaryWindows(), clock_, options_.messageTickMs,
                                                form_.get());
    connect(client, &core::CatalogClient::message, this, &TarnwellApp::showMessage);
    connect(form_.get(), &MainWindow::closing, this, &TarnwellApp::onMainWindowClosing);
    connect(form_.get(), &MainWindow::createTorrentRequested, this, &TarnwellApp::createTorrent);

    window_ = std::make_unique<WindowPresenter>(*form_, client->connection().state());
    connection_ = std::make_unique<ConnectionPresenter>(*form_, *client);
    catalogPresenter_ =
        std::make_unique<CatalogPresenter>(form_->catalogView(), client->pages(), client->controls());
    search_ = std::make_unique<SearchPresenter>(form_->searchView(), client->search(), client->controls());
    fetch_ = std::make_unique<FetchPresenter>(*form_, *client, options_.desktop);
    update_ = std::make_unique<UpdatePresenter>(client->update(), form_->secondaryWindows(), clock_,
                                                form_.get(), options_.updateProgressIntervalMs);
    connect(window_.get(), &WindowPresenter::message, this, &TarnwellApp::showMessage);
    connect(catalogPresenter_.get(), &CatalogPresenter::message, this, &TarnwellApp::showMessage);
    connect(fetch_.get(), &FetchPresenter::message, this, &TarnwellApp::showMessage);
    // A keychain is made only when no secret store is given, so the password keeper always gets
    // one of the two.
    if (!options_.secretStore)
        keychain_ = std::make_unique<KeychainStore>();
    passwords_ = std::make_unique<core::PasswordKeeper>(
        options_.secretStore ? *options_.secretStore : *keychain_,
        options_.askPassword ? options_.askPassword : PreferencesPresenter::passwordPrompt(form_.get()));
    remoteHandOff_ = std::make_unique<core::RemoteHandOff>(client->transfers(), *passwords_);
    preferences_ = std::make_unique<PreferencesPresenter>(
        settings_, client->transfers(), *passwords_, *remoteHandOff_, form_->secondaryWindows(), form_.get());
    // The fetch presenter was built before the remote hand-off existed, so it receives the
    // hand-off afterwards.
    fetch_->setRemoteHandOff(remoteHandOff_.get());
    connect(form_.get(), &MainWindow::preferencesRequested, preferences_.get(), &PreferencesPresenter::open);
    trust_ = std::make_unique<TrustPresenter>(client->transfers());
    connect(trust_.get(), &TrustPresenter::message, this, &TarnwellApp::showMessage);
    webPages_ = std::make_unique<WebPages>(
        *form_, client->connection().state(), installation_, identity_.installId, client->endpoints(), clock_,
        WebModuleHost::moduleLoader(options_.webModuleFile.isEmpty() ? installation_.webModule()
                                                                     : options_.webModuleFile));
    // The web views trust the extra authorities the core read, no others besides the system's.
    QByteArray extraAuthorities;
    // The extra authorities are joined as PEM text into one block. With none, the block passed on
    // is empty.
    for (const QSslCertificate &authority : client->transfers().security().extraAuthorities())
        extraAuthorities += authority.toPem();
    webPages_->module().setExtraAuthorities(extraAuthorities);
    webPages_->module().setDownloadHandlers(
        [torrents = &client->torrents()](const QUrl &url, const QString &fileName) {
            // Each download the web module hands over is opened by the client's torrents part,
            // from its URL under the file name given. The save path chooser comes from the
            // options.
            torrents->openTorrentAt(url, fileName);
        },
        options_.chooseSavePath);
    connect(catalogPresenter_.get(), &CatalogPresenter::rateRequested, &webPages_->community(),
            &CommunityWindows::showRating);
    connect(catalogPresenter_.get(), &CatalogPresenter::commentsRequested, &webPages_->community(),
            &CommunityWindows::showComments);
    connect(fetch_.get(), &FetchPresenter::rateRequested, &webPages_->community(),
            &CommunityWindows::showRating);
    connect(fetch_.get(), &FetchPresenter::commentsRequested, &webPages_->community(),
            &CommunityWindows::showComments);
    connect(window_.get(), &WindowPresenter::homePageShown, &webPages_->browser(),
            &BrowserPresenter::showHomePage);
    connect(&client->connection(), &core::ConnectionController::bannerShown, webPages_.get(),
            &WebPages::bannerShown);
    connect(&client->connection(), &core::ConnectionController::connectFinished, webPages_.get(),
            &WebPages::connectFinished);
    connect(&client->connection(), &core::ConnectionController::stopped, webPages_.get(), &WebPages::stopped);

    // The layout is stored as base64 text, the same form onMainWindowClosing() writes.
    form_->restoreLayout(QByteArray::fromBase64(
        settings_.regReadString(QString::fromLatin1(kLayoutKey), QString::fromLatin1(kLayoutValue))
            .toLatin1()));
    form_->showTab(Tab::Torrents);
    // With a visible window, the startup record waits for the first frame. With showWindow off, no
    // frame will come, so it is written at once.
    if (options_.showWindow) {
        form_->showMaximized();
        form_->installEventFilter(this);
        recordPending_ = true;
    } else {
        settings::recordStartup(settings_, settings::appVersion(), installation_.folder(), identity_);
    }
    return true;
}

void TarnwellApp::recordPendingStartup()
{
    if (recordPending_)
        settings::recordStartup(settings_, settings::appVersion(), installation_.folder(), identity_);
    // Cleared either way, so the record is written at most once, whether by the timer or by the
    // destructor.
    recordPending_ = false;
}

bool TarnwellApp::eventFilter(QObject *watched, QEvent *event)
{
    // The first frame is out once the window's first update has been handled.
    if (watched == form_.get() && event->type() == QEvent::UpdateRequest && recordPending_) {
        // The filter is removed at once, so later updates cannot schedule the record again. The
        // zero-delay timer writes it only after the update that painted the frame has been
        // handled.
        form_->removeEventFilter(this);
        QTimer::singleShot(0, this, &TarnwellApp::recordPendingStartup);
    }
    return QObject::eventFilter(watched, event);
}

void TarnwellApp::showMessage(const QString &text, core::MessageKind kind)
{
    if (messages_)
        messages_->showMessage(text, kind);
}

core::CatalogClient *TarnwellApp::catalog() const
{
    return core_ ? &core_->client : nullptr;
}

QString TarnwellApp::raiseServerName() const
{
    return options_.instanceLockFile + QStringLiteral(".raise");
}

void TarnwellApp::listenForRaise()
{
    raiseServer_ = std::make_unique<QLocalServer>();
    // UserAccessOption limits the socket to the current user, matching the per-user lock.
    raiseServer_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket left there belongs to an instance that is gone.
    QLocalServer::removeServer(raiseServerName());
    if (!raiseServer_->listen(raiseServerName())) {
        qCWarning(lcFiles, "a second start cannot reach this one: %s",
                  qUtf8Printable(raiseServer_->errorString()));
        return;
    }
    // One newConnection may stand for several queued sockets, so every pending one is taken. Each
    // socket deletes itself on disconnect, and each read is searched for the request line;
    // anything else is ignored.
    connect(raiseServer_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = raiseServer_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kRaiseRequest))
                    raiseWindow();
            });
        }
    });
}

void TarnwellApp::raiseWindow()
{
    if (!form_)
        return;
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    if (form_->isMinimized())
        form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
    form_->show();
    form_->raise();
    form_->activateWindow();
    emit raiseRequested();
}

void TarnwellApp::onMainWindowClosing()
{
    // The layout is saved on every close, before the patch check, so it is kept whether or not a
    // patch is pending.
    settings_.regWriteString(QString::fromLatin1(kLayoutKey), QString::fromLatin1(kLayoutValue),
                             QString::fromLatin1(form_->saveLayout().toBase64()));
    // The patcher replaces files of this program, so it runs only once this one is going.
    if (!core_ || !core_->client.update().isPatchPending())
        return;
    const QString patcher = installation_.patcherProgram();
    // A patcher that fails to start is only logged; the close goes on.
    if (!startProgram(patcher))
        qCWarning(lcUpdate, "the patcher %s could not be started", qUtf8Printable(patcher));
}

bool TarnwellApp::startProgram(const QString &program)
{
    // A startDetached option, when set, replaces the real process start.
    return options_.startDetached ? options_.startDetached(program) : tarnwell::startDetached(program);
}

void TarnwellApp::createTorrent()
{
    const QString path = installation_.torrentMakerProgram();
    // A missing maker file gets its own message before any start is tried; a file that exists but
    // cannot be started is both logged and reported.
    if (!QFileInfo(path).isFile()) {
        showMessage(QStringLiteral("Torrent maker not found..."), core::MessageKind::Error);
        return;
    }
    if (!startProgram(path)) {
        qCWarning(lcFiles, "%s could not be started", qUtf8Printable(path));
        showMessage(QStringLiteral("Torrent maker cannot be started..."), core::MessageKind::Error);
    }
}

} // namespace tarnwell::ui
