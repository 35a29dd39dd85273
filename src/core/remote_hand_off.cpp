/*
 * Turns stored torrent paths into sends on one RemoteClient session. handOff either sends through
 * the live client at once or parks the path in waiting_ while the PasswordKeeper is asked;
 * startSession then builds the client and sends everything parked. generation_ ties each password
 * answer to the settings it was asked under, and refused_ marks a session whose log-in failed, so
 * the next torrent starts a new one. setSettings retires the old client without cutting off the
 * sends it holds.
 */
#include "core/remote_hand_off.h"

#include "core/secret_store.h"

#include <QFile>

namespace tarnwell::core {

RemoteHandOff::RemoteHandOff(TransferManager &transfers, PasswordKeeper &passwords, QObject *parent)
    : QObject(parent), transfers_(transfers), passwords_(passwords)
{
}

RemoteHandOff::~RemoteHandOff() = default;

void RemoteHandOff::setSettings(const HandOffSettings &settings)
{
    // Bumping generation_ makes any password answer still pending return without effect; clearing
    // asking_ lets the replayed paths ask again under the new settings.
    settings_ = settings;
    ++generation_;
    asking_ = false;
    refused_ = false;
    if (client_) {
        // A send under way still reports; the session goes once it is idle.
        RemoteClient *old = client_.release();
        // The unique_ptr no longer owns it, so it is made a child of this and is still destroyed
        // with the hand-off if it never becomes idle.
        old->setParent(this);
        if (!old->isBusy())
            old->deleteLater();
        else
            connect(old, &RemoteClient::sent, old, [old] {
                // A client may still hold queued sends when one of them reports, so it is deleted
                // only at a report that finds it idle.
                if (!old->isBusy())
                    old->deleteLater();
            });
    }
    if (!waiting_.isEmpty()) {
        // exchange empties waiting_ before the loop, so handOff can refill it while the old paths
        // are sent again under the new settings.
        const QStringList paths = std::exchange(waiting_, {});
        for (const QString &path : paths)
            handOff(path);
    }
}

QString RemoteHandOff::where() const
{
    // An empty password is enough here, since only kind and address are read; with no remote
    // config the result is empty.
    const auto config = settings_.remote({});
    return config ? remoteClientName(config->kind) + QStringLiteral(" at ") + config->address.host()
                  : QString();
}

void RemoteHandOff::handOff(const QString &path)
{
    if (!isRemote())
        return;
    // A refused session is dropped only once idle, so its queued sends still finish and report;
    // this path then starts a fresh session and asks for the password again.
    if (client_ && refused_ && !client_->isBusy()) {
        client_.release()->deleteLater();
        refused_ = false;
    }
    if (client_) {
        sendFile(path);
        return;
    }
    waiting_ << path;
    // While a password request is outstanding, later paths only join waiting_, so one answer
    // serves them all.
    if (asking_)
        return;
    // An empty user means no log-in: the session starts with an empty password and nothing is
    // asked.
    if (settings_.user.isEmpty()) {
        startSession({});
        return;
    }
    asking_ = true;
    const int generation = generation_;
    passwords_.password(settings_.passwordAccount(), [this, generation](std::optional<QString> password) {
        if (generation != generation_)
            return;
        asking_ = false;
        // A declined password fails every waiting path with NoPassword; asking_ is already false,
        // so the next handOff asks again.
        if (!password) {
            failWaiting(RemoteReport{RemoteOutcome::NoPassword,
                                     QStringLiteral("no password was given for ") + where()});
            return;
        }
        startSession(*password);
    });
}

void RemoteHandOff::startSession(const QString &password)
{
    refused_ = false;
    client_ = std::make_unique<RemoteClient>(transfers_, *settings_.remote(password));
    RemoteClient *client = client_.get();
    connect(client, &RemoteClient::sent, this,
            [this, client](const QString &path, const RemoteReport &report) {
                // Comparing with client_ ignores reports from a session already retired, so they
                // neither forget the password of the current one nor mark it refused.
                if (report.outcome == RemoteOutcome::WrongPassword && client_.get() == client) {
                    // The torrents it holds get the same answer; the next one asks for the password again.
                    passwords_.forget(settings_.passwordAccount());
                    refused_ = true;
                }
                emit finished(path, report);
            });
    const QStringList paths = std::exchange(waiting_, {});
    for (const QString &path : paths)
        sendFile(path);
}

void RemoteHandOff::failWaiting(const RemoteReport &report)
{
    const QStringList paths = std::exchange(waiting_, {});
    for (const QString &path : paths)
        emit finished(path, report);
}

void RemoteHandOff::sendFile(const QString &path)
{
    QFile file(path);
    // An unreadable stored file is reported as Refused and never reaches the client.
    if (!file.open(QIODevice::ReadOnly)) {
        emit finished(path,
                      RemoteReport{RemoteOutcome::Refused,
                                   QStringLiteral("the stored file cannot be read: ") + file.errorString()});
        return;
    }
    client_->send(path, file.readAll());
}

} // namespace tarnwell::core
