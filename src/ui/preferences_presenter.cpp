/*
 * Connects the preferences window to the stored hand-off settings, the password keeper and the
 * remote hand-off. The window works with HandOffForm and the core with HandOffSettings; two
 * helpers translate between them field by field and leave the form's password out. Saving writes
 * the settings, keeps any typed password in the password keeper, and then applies the settings to
 * the hand-off. Testing builds a RemoteClient from the form and reports its verdict to the window
 * if the window is still open. passwordPrompt supplies the dialog the password keeper uses to ask
 * for a password.
 */
#include "ui/preferences_presenter.h"

#include "common/settings/settings_store.h"
#include "core/hand_off_settings.h"
#include "core/remote_client.h"
#include "core/remote_hand_off.h"
#include "ui/secondary_windows.h"

#include <QInputDialog>
#include <QLineEdit>

namespace tarnwell::ui {

namespace {

// Target and kind map one to one. form.password has no place in HandOffSettings; test and save
// handle it separately.
core::HandOffSettings settingsOf(const HandOffForm &form)
{
    core::HandOffSettings out;
    switch (form.target) {
    case HandOffForm::Target::Desktop:
        out.kind = core::HandOffKind::Desktop;
        break;
    case HandOffForm::Target::Transmission:
        out.kind = core::HandOffKind::Transmission;
        break;
    case HandOffForm::Target::QBittorrent:
        out.kind = core::HandOffKind::QBittorrent;
        break;
    }
    out.address = form.address;
    out.user = form.user;
    out.savePath = form.savePath;
    out.category = form.category;
    out.paused = form.paused;
    return out;
}

HandOffForm formOf(const core::HandOffSettings &settings)
{
    HandOffForm out;
    switch (settings.kind) {
    case core::HandOffKind::Desktop:
        out.target = HandOffForm::Target::Desktop;
        break;
    case core::HandOffKind::Transmission:
        out.target = HandOffForm::Target::Transmission;
        break;
    case core::HandOffKind::QBittorrent:
        out.target = HandOffForm::Target::QBittorrent;
        break;
    }
    out.address = settings.address;
    out.user = settings.user;
    out.savePath = settings.savePath;
    out.category = settings.category;
    out.paused = settings.paused;
    return out;
}

} // namespace

PreferencesPresenter::PreferencesPresenter(settings::SettingsStore &settings,
                                           core::TransferManager &transfers, core::PasswordKeeper &passwords,
                                           core::RemoteHandOff &handOff, SecondaryWindows &windows,
                                           QWidget *owner, QObject *parent)
    : QObject(parent), settings_(settings), transfers_(transfers), passwords_(passwords), handOff_(handOff),
      windows_(windows), owner_(owner)
{
    // The stored settings reach the hand-off at construction, before any window is opened.
    handOff_.setSettings(core::readHandOffSettings(settings_));
}

PreferencesPresenter::~PreferencesPresenter() = default;

PreferencesWindow *PreferencesPresenter::open()
{
    // The factory runs only when no preferences window is open. An open one is just brought
    // forward and keeps whatever the user has typed.
    auto *window = windows_.open<PreferencesWindow>(SecondaryWindow::Preferences, [this] {
        auto *made = new PreferencesWindow(owner_);
        const core::HandOffSettings current = core::readHandOffSettings(settings_);
        // The form always starts from the stored settings, not from the hand-off's current ones.
        // The flag is true only for a remote target that has a user name.
        made->setForm(formOf(current), current.isRemote() && !current.user.isEmpty());
        connect(made, &PreferencesWindow::testRequested, this, &PreferencesPresenter::test);
        connect(made, &PreferencesWindow::saveRequested, this, &PreferencesPresenter::save);
        centreOver(made, owner_);
        return made;
    });
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void PreferencesPresenter::test(const HandOffForm &form)
{
    const core::HandOffSettings settings = settingsOf(form);
    // A desktop target has nothing to reach, so testing it does nothing at all.
    if (!settings.isRemote())
        return;
    // Each test takes a new generation number, and answers belonging to an older one are dropped.
    // Example: test 1 waits for a password and the user starts test 2; when test 1's password
    // arrives, 1 differs from 2 and it returns.
    const int generation = ++testGeneration_;
    if (auto *window = windows_.window<PreferencesWindow>(SecondaryWindow::Preferences))
        window->setTesting(true);
    const auto run = [this, settings, generation](const std::optional<QString> &password) {
        if (generation != testGeneration_)
            return;
        auto *window = windows_.window<PreferencesWindow>(SecondaryWindow::Preferences);
        if (!password) {
            if (window) {
                window->setTesting(false);
                window->showTestResult(QStringLiteral("No password was given."), false);
            }
            return;
        }
        // Assigning replaces any earlier tester, destroying it together with its connection to
        // tested.
        tester_ = std::make_unique<core::RemoteClient>(transfers_, *settings.remote(*password),
                                                       core::Purpose::HandOffTest);
        connect(tester_.get(), &core::RemoteClient::tested, this,
                [this, generation](const core::RemoteReport &report) {
                    if (generation != testGeneration_)
                        return;
                    auto *shown = windows_.window<PreferencesWindow>(SecondaryWindow::Preferences);
                    if (!shown)
                        return;
                    shown->setTesting(false);
                    QString text = report.text;
                    // The report's text gets a capital first letter and a full stop, so "host not
                    // found" is shown as "Host not found.".
                    text[0] = text[0].toUpper();
                    shown->showTestResult(text + QLatin1Char('.'),
                                          report.outcome == core::RemoteOutcome::Reachable);
                });
        tester_->test();
    };
    // The password typed now, or the one kept for that user.
    if (!form.password.isEmpty() || settings.user.isEmpty())
        run(form.password);
    else
        passwords_.password(settings.passwordAccount(), run);
}

void PreferencesPresenter::save(const HandOffForm &form)
{
    const core::HandOffSettings settings = settingsOf(form);
    auto *window = windows_.window<PreferencesWindow>(SecondaryWindow::Preferences);
    // If the write fails, the hand-off keeps its previous settings.
    if (!core::writeHandOffSettings(settings_, settings)) {
        if (window)
            window->showSaveResult(
                QStringLiteral("The settings could not be saved: ") + settings_.writeError(), false);
        return;
    }
    const QString where = settings.isRemote()
                              ? QStringLiteral("Saved: fetched torrents go to ") +
                                    core::remoteClientName(settings.kind == core::HandOffKind::Transmission
                                                               ? core::RemoteClientKind::Transmission
                                                               : core::RemoteClientKind::QBittorrent) +
                                    QLatin1Char('.')
                              : QStringLiteral("Saved: fetched torrents go to the desktop's application.");
    // With no password to keep, the settings apply at once. A password typed for a remote target
    // is stored first.
    if (!settings.isRemote() || form.password.isEmpty()) {
        handOff_.setSettings(settings);
        if (window)
            window->showSaveResult(where, true);
        return;
    }
    passwords_.store(settings.passwordAccount(), form.password,
                     [this, settings, where](bool ok, const QString &text) {
                         // The settings are applied whether or not the password was stored. ok
                         // only decides how the result is shown, and the message ends with the
                         // keeper's own text.
                         handOff_.setSettings(settings);
                         if (auto *shown = windows_.window<PreferencesWindow>(SecondaryWindow::Preferences))
                             shown->showSaveResult(where + QLatin1Char(' ') + text, ok);
                     });
}

core::PasswordKeeper::Ask PreferencesPresenter::passwordPrompt(QWidget *owner)
{
    // Held as a QPointer, so a destroyed owner becomes a null parent instead of a dangling one.
    QPointer<QWidget> parent(owner);
    return [parent](const QString &account, std::function<void(std::optional<QString>)> answer) {
        auto *dialog = new QInputDialog(parent);
        dialog->setObjectName(QStringLiteral("passwordPrompt"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Password"));
        dialog->setLabelText(QStringLiteral("This desktop has no secret store. The password for %1 "
                                            "(kept until Tarnwell ends):")
                                 .arg(account));
        dialog->setTextEchoMode(QLineEdit::Password);
        // finished() comes before textValueSelected(): the answer is read there, once.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
            // Cancel or closing gives nullopt, and OK gives the typed text. The dialog deletes
            // itself when it closes.
            answer(result == QDialog::Accepted ? std::optional<QString>(dialog->textValue()) : std::nullopt);
        });
        // open returns at once; the answer comes later, through finished.
        dialog->open();
    };
}

} // namespace tarnwell::ui
