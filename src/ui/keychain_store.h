// The desktop's secret store (Secret Service or KWallet, through QtKeychain) as the program's
// SecretStore: the remote client's password is kept there, never in the settings file.
#pragma once

#include "core/secret_store.h"

#include <QString>

namespace tarnwell::ui {

class KeychainStore : public core::SecretStore {
  public:
    void read(const QString &account, Done done) override;
    void write(const QString &account, const QString &secret, Done done) override;
};

} // namespace tarnwell::ui
