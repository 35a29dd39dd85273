/*
 * Gets and stores passwords through a SecretStore, with thisRun_ as an in-memory fallback for the
 * current run. password() looks in thisRun_ first, then reads the store, and asks the user only
 * when the store could not answer; store() writes to the store and keeps the secret in thisRun_
 * whenever the write does not succeed. The store's callbacks may run after the keeper is gone, so
 * each holds a QPointer and checks it before touching the keeper.
 */
#include "core/secret_store.h"

#include "common/log.h"

#include <QPointer>

namespace tarnwell::core {

PasswordKeeper::PasswordKeeper(SecretStore &store, Ask ask, QObject *parent)
    : QObject(parent), store_(store), ask_(std::move(ask))
{
}

void PasswordKeeper::password(const QString &account, std::function<void(std::optional<QString>)> done)
{
    // A password given this run comes before the store, so the user is not asked again until
    // forget() removes it.
    if (const auto kept = thisRun_.constFind(account); kept != thisRun_.constEnd()) {
        done(kept.value());
        return;
    }
    QPointer<PasswordKeeper> self(this);
    store_.read(account, [self, account, done = std::move(done)](const SecretStore::Answer &answer) {
        // With the keeper gone, done still runs, with nothing, so the caller is not left waiting.
        if (!self) {
            done(std::nullopt);
            return;
        }
        if (answer.status == SecretStore::Status::Ok) {
            done(answer.secret);
            return;
        }
        if (answer.status == SecretStore::Status::Missing) {
            // Missing gives an empty string, not nullopt, so the caller goes on as with a password
            // and the user is not asked.
            done(QString());
            return;
        }
        // Unavailable and Failed both reach this point and fall back to asking the user.
        qCInfo(lcSettings, "no password from the secret store: %s", qUtf8Printable(answer.error));
        if (!self->ask_) {
            done(std::nullopt);
            return;
        }
        self->ask_(account, [self, account, done](std::optional<QString> given) {
            // Only a given answer is kept, and only while the keeper lives; a declined one passes
            // on as nullopt and is asked for again next time.
            if (self && given)
                self->thisRun_.insert(account, *given);
            done(given);
        });
    });
}

void PasswordKeeper::store(const QString &account, const QString &secret,
                           std::function<void(bool ok, const QString &text)> done)
{
    QPointer<PasswordKeeper> self(this);
    store_.write(
        account, secret, [self, account, secret, done = std::move(done)](const SecretStore::Answer &answer) {
            if (answer.status == SecretStore::Status::Ok) {
                // After a successful write the run copy is removed, so later reads come from the
                // store.
                if (self)
                    self->thisRun_.remove(account);
                done(true, QStringLiteral("The password is kept in the desktop's secret store."));
                return;
            }
            if (self)
                self->thisRun_.insert(account, secret);
            // Unavailable still reports true, with text saying the password lasts until the
            // program ends; any other failure reports false.
            if (answer.status == SecretStore::Status::Unavailable) {
                done(true,
                     QStringLiteral("This desktop has no secret store: the password is kept until Tarnwell "
                                    "ends, and asked for again at the next start."));
                return;
            }
            done(false, QStringLiteral("The secret store did not take the password (") + answer.error +
                            QStringLiteral("); it is kept until Tarnwell ends."));
        });
}

void PasswordKeeper::forget(const QString &account)
{
    thisRun_.remove(account);
}

} // namespace tarnwell::core
