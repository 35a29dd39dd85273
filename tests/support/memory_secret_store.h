// The tests' secret store: kept in memory, and able to be the desktop without one.
#pragma once

#include "core/secret_store.h"

#include <QHash>

namespace remote_test {

// Every read and write calls done synchronously, before returning; while available is false both
// report Unavailable and write leaves secrets untouched.
class MemorySecretStore : public tarnwell::core::SecretStore {
  public:
    bool available = true;
    QHash<QString, QString> secrets;
    // Counts every read call, including those refused while unavailable, since the count rises
    // before the check.
    int reads = 0;

    void read(const QString &account, Done done) override
    {
        ++reads;
        if (!available)
            done({Status::Unavailable, {}, QStringLiteral("no secret store on this desktop")});
        else if (secrets.contains(account))
            done({Status::Ok, secrets.value(account), {}});
        else
            done({Status::Missing, {}, {}});
    }
    void write(const QString &account, const QString &secret, Done done) override
    {
        if (!available) {
            done({Status::Unavailable, {}, QStringLiteral("no secret store on this desktop")});
            return;
        }
        // insert replaces any secret already kept for the same account.
        secrets.insert(account, secret);
        done({Status::Ok, {}, {}});
    }
};

} // namespace remote_test
