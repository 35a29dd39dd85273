#pragma once

#include "catalog/app_state.h"
#include "catalog/catalog_client.h"
#include "shell/message_window.h"
#include "shell/settings/settings_store.h"

#include <QLockFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarnwell {

class BrowsingWiring;
class CatalogWiring;
class Form1;
class UpdateWiring;

// What differs between the installed program and a test; main() uses the defaults.
struct ShellOptions {
    QString programFolder;                   // empty: the folder of the running program
    QString settingsFile;                    // empty: the user's settings file
    QString instanceLockFile;                // empty: "Tarnwell.lock" in the user's runtime folder
    int messageTickMs = 1000;                // the message window's countdown step
    std::function<bool()> torrentAssociated; // empty: ask the desktop
    bool showWindow = true;
};

// The application object: owns the program-wide state, the settings store, the main
// window and the message window, and runs the start-up sequence.
class TarnwellApp : public QObject {
    Q_OBJECT
  public:
    explicit TarnwellApp(ShellOptions options = {});
    ~TarnwellApp() override;

    // Association warning, single-instance test, the main window's load, the settings,
    // and the window shown maximized. False when another instance runs: nothing is shown
    // and the caller ends the program.
    bool start();

    void ShowMessage(const QString &text, int kind);

    AppState &state() { return state_; }
    SettingsStore &settings() { return settings_; }
    MessageCenter &messages() { return messages_; }
    Form1 *form() const { return form_.get(); }
    catalog::CatalogClient *catalog() const { return catalog_.get(); }
    CatalogWiring *catalogWiring() const { return catalogWiring_.get(); }
    UpdateWiring *updateWiring() const { return updateWiring_.get(); }
    BrowsingWiring *browsing() const { return browsing_.get(); }

    // The four lines of the warning shown when no application opens ".torrent" files.
    static QString associationWarning();

  private:
    ShellOptions options_;
    AppState state_;
    SettingsStore settings_;
    MessageCenter messages_;
    std::unique_ptr<QLockFile> instanceLock_;
    QNetworkAccessManager network_;
    std::unique_ptr<Form1> form_;
    std::unique_ptr<catalog::CatalogClient> catalog_;
    std::unique_ptr<CatalogWiring> catalogWiring_;
    std::unique_ptr<UpdateWiring> updateWiring_;
    std::unique_ptr<BrowsingWiring> browsing_;
};

} // namespace tarnwell
