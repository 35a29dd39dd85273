#include "ui/keychain_store.h"

#include <qt6keychain/keychain.h>

namespace tarnwell::ui {

namespace {

const QString kService = QStringLiteral("Tarnwell");

core::SecretStore::Answer answerOf(const QKeychain::Job &job, QString secret)
{
    using Status = core::SecretStore::Status;
    switch (job.error()) {
    case QKeychain::NoError:
        return {Status::Ok, std::move(secret), {}};
    case QKeychain::EntryNotFound:
        return {Status::Missing, {}, {}};
    // OtherError is what the Linux backends say when no store answers on the session bus (none
    // runs, or there is no bus): the same as having none.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        return {Status::Unavailable, {}, job.errorString()};
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        break;
    }
    return {Status::Failed, {}, job.errorString()};
}

} // namespace

void KeychainStore::read(const QString &account, Done done)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(account);
    // Never a plain-text file in place of the store.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished,
                     [job, done = std::move(done)] { done(answerOf(*job, job->textData())); });
    job->start();
}

void KeychainStore::write(const QString &account, const QString &secret, Done done)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(account);
    job->setInsecureFallback(false);
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished,
                     [job, done = std::move(done)] { done(answerOf(*job, {})); });
    job->start();
}

} // namespace tarnwell::ui
