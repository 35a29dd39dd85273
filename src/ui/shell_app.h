#pragma once

#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/client_options.h"
#include "core/message_kind.h"
#include "core/secret_store.h"
#include "ui/fetch_presenter.h"
#include "ui/message_window.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarnwell {
class Clock;
}
namespace tarnwell::core {
class CatalogClient;
class RemoteHandOff;
} // namespace tarnwell::core

namespace tarnwell::ui {

class CatalogPresenter;
class ConnectionPresenter;
class MainWindow;
class PreferencesPresenter;
class SearchPresenter;
class TrustPresenter;
class UpdatePresenter;
class WebPages;
class WindowPresenter;

// What differs between the installed program and a test; main() uses the defaults.
struct ShellOptions {
    QString programFolder;                   // empty: the folder of the running program
    QString settingsFile;                    // empty: the user's settings file
    QString instanceLockFile;                // empty: "Tarnwell.lock" in the user's runtime folder
    int messageTickMs = 1000;                // the message window's countdown step
    std::function<bool()> torrentAssociated; // empty: ask the desktop
    bool showWindow = true;
    Clock *clock = nullptr;              // null: the system clock
    core::ClientOptions client;          // addresses, time-outs, update key
    int updateProgressIntervalMs = 2700; // the update window's progress step
    // Where a file downloaded in a web page is saved, given a proposed path; empty: a dialog.
    std::function<QString(const QString &proposed)> chooseSavePath;
    // Starts a program without waiting for it (the patcher, the torrent maker); empty:
    // tarnwell::startDetached, which passes it our standard streams only.
    std::function<bool(const QString &program)> startDetached;
    QString webModuleFile; // empty: the installation's web module
    DesktopHooks desktop;  // the ".torrent" handler and the opening of files and addresses
    // Where a remote client's password is kept; null: the desktop's secret store.
    core::SecretStore *secretStore = nullptr;
    // Asks for it when there is no secret store; empty: a dialog over the main window.
    core::PasswordKeeper::Ask askPassword;
};

// The application object: owns the settings store, the client core, the main window, the message
// window and the presenters between them, runs the start-up sequence and, at the end, hands a
// pending patch to the patcher.
class TarnwellApp : public QObject {
    Q_OBJECT
  public:
    explicit TarnwellApp(ShellOptions options = {});
    ~TarnwellApp() override;

    // Association warning, single-instance test, the main window's load, the settings,
    // and the window shown maximized. False when another instance runs: nothing is shown
    // and the caller ends the program.
    bool start();

    void showMessage(const QString &text, core::MessageKind kind);

    const Installation &installation() const { return installation_; }
    // The identifier read or made at start; empty before start().
    const QString &installId() const { return identity_.installId; }
    settings::SettingsStore &settings() { return settings_; }
    MessageCenter &messages() { return *messages_; }
    MainWindow *form() const { return form_.get(); }
    core::CatalogClient *catalog() const;
    ConnectionPresenter *connection() const { return connection_.get(); }
    CatalogPresenter *catalogPresenter() const { return catalogPresenter_.get(); }
    FetchPresenter *fetch() const { return fetch_.get(); }
    UpdatePresenter *update() const { return update_.get(); }
    WebPages *webPages() const { return webPages_.get(); }
    PreferencesPresenter *preferences() const { return preferences_.get(); }

    // The four lines of the warning shown when no application opens ".torrent" files.
    static QString associationWarning();

    // Where a second start asks this instance to come to the front: beside the lock file.
    QString raiseServerName() const;

  signals:
    // A second start asked for the window; it has been raised.
    void raiseRequested();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void onMainWindowClosing();
    void createTorrent();
    bool startProgram(const QString &program);
    void listenForRaise();
    void raiseWindow();
    void recordPendingStartup();

    ShellOptions options_;
    Installation installation_;
    settings::StartupIdentity identity_;
    Clock &clock_;
    settings::SettingsStore settings_;
    std::unique_ptr<QLockFile> instanceLock_;
    std::unique_ptr<QLocalServer> raiseServer_;
    // The client core and its network; it outlives the windows that show it.
    struct Core;
    std::unique_ptr<Core> core_;
    std::unique_ptr<MainWindow> form_;
    std::unique_ptr<MessageCenter> messages_;
    std::unique_ptr<WindowPresenter> window_;
    std::unique_ptr<ConnectionPresenter> connection_;
    std::unique_ptr<CatalogPresenter> catalogPresenter_;
    std::unique_ptr<SearchPresenter> search_;
    std::unique_ptr<FetchPresenter> fetch_;
    std::unique_ptr<UpdatePresenter> update_;
    std::unique_ptr<TrustPresenter> trust_;
    std::unique_ptr<WebPages> webPages_;
    // Where fetched torrents go when a remote client takes them, and the Preferences window.
    std::unique_ptr<core::SecretStore> keychain_;
    std::unique_ptr<core::PasswordKeeper> passwords_;
    std::unique_ptr<core::RemoteHandOff> remoteHandOff_;
    std::unique_ptr<PreferencesPresenter> preferences_;
    bool recordPending_ = false; // the start's writes wait for the first frame
};

} // namespace tarnwell::ui
