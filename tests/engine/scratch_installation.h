// A scratch installation for the patcher's suites: program files, the tools folder, a real
// settings file that records the installed version and folder, and signed patches put where
// Tarnwell would have stored them.
#pragma once

#include "common/settings/settings_store.h"

#include "patch_fixtures.h"

#include <QString>

#include <optional>
#include <string>

namespace tarnwell::patch::testing {

inline QString q(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

enum class Signature { Good, Missing, OtherKey };

class ScratchInstallation {
  public:
    ScratchInstallation()
    {
        fs::create_directories(inst() / "help");
        fs::create_directories(tools());
        writeFile(inst() / "Tarnwell", "old program");
        fs::permissions(inst() / "Tarnwell", fs::perms(0755));
        writeFile(inst() / "help" / "web.htm", "old help");
        writeFile(tools() / "engine", "old engine");
        fs::permissions(tools() / "engine", fs::perms(0755));
        store_.emplace(q(settingsFile()));
    }

    fs::path inst() const { return scratch_.path() / "inst"; }
    fs::path tools() const { return inst() / "tools"; }
    fs::path patch() const { return tools() / "Tarnwell.upd"; }
    fs::path sig() const { return tools() / "Tarnwell.upd.sig"; }
    fs::path settingsFile() const { return scratch_.path() / "config" / "settings.conf"; }
    const ScratchDir &scratch() const { return scratch_; }
    tarnwell::settings::SettingsStore &store() { return *store_; }

    // The settings as Tarnwell's start leaves them.
    void installed(const QString &version, bool withPath = true)
    {
        store_->regWriteString(QString::fromLatin1(tarnwell::settings::kVerKey), QStringLiteral("string"),
                               version);
        store_->regWriteString(QString::fromLatin1(tarnwell::settings::kPathKey), QStringLiteral("string"),
                               withPath ? q(inst()) : QString());
    }

    // The patch as a download stores it, with the signature asked for.
    void publish(const std::string &bytes, Signature signature = Signature::Good)
    {
        writeFile(patch(), bytes);
        if (signature == Signature::Good)
            writeFile(sig(), sign(bytes, testSecretKey()));
        else if (signature == Signature::OtherKey)
            writeFile(sig(), sign(bytes, otherKeyPair().first));
    }

  private:
    ScratchDir scratch_;
    std::optional<tarnwell::settings::SettingsStore> store_;
};

} // namespace tarnwell::patch::testing
