// Between the Preferences window and the core: it shows the hand-off settings, tests the client
// the form names (Test), and stores the settings and the password (Save), after which fetched
// torrents go where the form says.
#pragma once

#include "core/secret_store.h"
#include "ui/preferences_window.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tarnwell::settings {
class SettingsStore;
}
namespace tarnwell::core {
class RemoteClient;
class RemoteHandOff;
class TransferManager;
struct HandOffSettings;
} // namespace tarnwell::core

namespace tarnwell::ui {

class SecondaryWindows;

class PreferencesPresenter : public QObject {
    Q_OBJECT
  public:
    // Everything given outlives the presenter.
    PreferencesPresenter(settings::SettingsStore &settings, core::TransferManager &transfers,
                         core::PasswordKeeper &passwords, core::RemoteHandOff &handOff,
                         SecondaryWindows &windows, QWidget *owner, QObject *parent = nullptr);
    ~PreferencesPresenter() override;

    // Tools → Preferences: the window, made or brought to the front.
    PreferencesWindow *open();

    // A dialog over owner that asks for the password of account, for a desktop without a secret
    // store.
    static core::PasswordKeeper::Ask passwordPrompt(QWidget *owner);

  private:
    void test(const HandOffForm &form);
    void save(const HandOffForm &form);

    settings::SettingsStore &settings_;
    core::TransferManager &transfers_;
    core::PasswordKeeper &passwords_;
    core::RemoteHandOff &handOff_;
    SecondaryWindows &windows_;
    QWidget *owner_;
    std::unique_ptr<core::RemoteClient> tester_;
    int testGeneration_ = 0; // an answer for a form tested before is not shown
};

} // namespace tarnwell::ui
