/*
 * Builds the application object and runs its start-up. The constructor fills the empty options
 * that start() reads with defaults; start() warns when no application opens .torrent files, takes
 * the per-user instance lock, and only then builds the main window, the catalog client and the
 * wiring objects that join them. Messages from the main window and from the update client go
 * through ShowMessage to the one MessageCenter, and each new message window is registered with the
 * main window as "msgx". The form, catalog and wiring accessors return null until start() has
 * succeeded.
 */
#include "shell/shell_app.h"

#include "catalog/icons/icons.h"
#include "shell/association.h"
#include "shell/browsing_wiring.h"
#include "shell/catalog_wiring.h"
#include "shell/main_window.h"
#include "shell/update_wiring.h"
#include "tarnwell_config.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTabWidget>

namespace tarnwell {

namespace {

QString defaultLockFile()
{
    // writableLocation gives an empty string when the platform has no runtime folder, and the lock
    // then goes in the temporary folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/Tarnwell.lock");
}

} // namespace

// settings_ and messages_ are built from options_, which works only because options_ is declared
// before them and members are initialised in declaration order.
TarnwellApp::TarnwellApp(ShellOptions options)
    : options_(std::move(options)),
      settings_(options_.settingsFile.isEmpty() ? SettingsStore() : SettingsStore(options_.settingsFile)),
      messages_(options_.messageTickMs)
{
    icons::init();
    if (options_.programFolder.isEmpty())
        options_.programFolder = QCoreApplication::applicationDirPath();
    // Replaced here so start() can use these options without checking them again; settingsFile is
    // handled in the initialiser list instead.
    if (options_.instanceLockFile.isEmpty())
        options_.instanceLockFile = defaultLockFile();
    if (!options_.torrentAssociated)
        options_.torrentAssociated = &TorrentTypeHasDefaultApp;
}

TarnwellApp::~TarnwellApp() = default;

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
    // tryLock(0) returns at once. False means another instance holds the lock, and nothing has
    // been built yet; the association warning above has still been shown.
    if (!instanceLock_->tryLock(0))
        return false;

    QApplication::setWindowIcon(QIcon(QString::fromLatin1(icons::kWindowIcon)));
    state_.ProgramFolder = options_.programFolder;
    // ProgramFolder is copied into state_ before the form is built from it.
    form_ = std::make_unique<Form1>(state_);
    connect(form_.get(), &Form1::message, this, &TarnwellApp::ShowMessage);
    // The form is the connection's context, so the connection ends when form_ is destroyed, which
    // happens before messages_ because members are destroyed in reverse order.
    connect(&messages_, &MessageCenter::windowCreated, form_.get(),
            [form = form_.get()](MessageWindow *window) { form->registerSecondaryWindow("msgx", window); });

    state_.InstallId = RecordStartup(settings_, state_.AppVersion, state_.ProgramFolder);

    catalog_ = std::make_unique<catalog::CatalogClient>(state_, network_);
    catalogWiring_ = std::make_unique<CatalogWiring>(*form_, *catalog_);
    // UpdateWiring reads app.form() in its constructor, so it must be built after form_ or its
    // windows would not be registered.
    updateWiring_ = std::make_unique<UpdateWiring>(*this, network_);
    updateWiring_->connectTo(catalog_->connection());
    // The lambda keeps a raw pointer to catalogWiring_; browsing_ is declared after it and is
    // therefore destroyed first, so the pointer stays valid for browsing_'s whole life.
    browsing_ = std::make_unique<BrowsingWiring>(*form_, catalog_->endpoints(),
                                                 [wiring = catalogWiring_.get()] { return wiring->selectedRecord(); });
    connect(&catalog_->connection(), &catalog::ConnectionController::bannerShown, browsing_.get(),
            &BrowsingWiring::ShowBanner);
    connect(&catalog_->connection(), &catalog::ConnectionController::stopped, browsing_.get(),
            &BrowsingWiring::stopped);

    form_->ui.tabs->setCurrentIndex(0);
    // Tests set showWindow to false so that start() builds everything without showing the window.
    if (options_.showWindow)
        form_->showMaximized();
    return true;
}

void TarnwellApp::ShowMessage(const QString &text, int kind)
{
    messages_.ShowMessage(text, kind);
}

} // namespace tarnwell
