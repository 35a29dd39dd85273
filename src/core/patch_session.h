// The patcher's workflow, without a window: find the installation in the settings store, open
// and verify the signed patch, compare versions, and apply it all or nothing. The window only
// shows what this decides.
#pragma once

#include "common/installation.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "patch/patch_reader.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace tarnwell::settings {
class SettingsStore;
}

namespace tarnwell::core {

using settings::SettingsStore;

// Finishes or undoes an apply that was cut short (from the journal of
// patch::RecoverInterruptedApply), removes what interrupted applies left behind, and records
// the version of a finished one in the store. Both programs run it at their start before they
// read or record a version; cheap when there is nothing to do.
patch::Recovery recoverInterruptedApply(const Installation &installation, settings::SettingsStore &store);

class PatchSession : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        NotPrepared,    // Prepare() has not run yet
        Ready,          // a verified patch of another version waits for Apply()
        Applying,       // Apply() is running; finished() follows
        NotInstalled,   // the store records no installed version or no installation folder
        PatchNotFound,  // no patch, no valid signature, or a header that cannot be read
        AlreadyPatched, // the patch brings the installed version; patch and signature removed
        Older,          // the patch brings an older version: refused, patch and signature removed
        Unordered,      // a version that is no dotted number: refused, patch and signature removed
        Refused,        // the patch cannot be applied to this installation (see failure()): refused
                        // before anything was written, patch and signature removed
        Recovered,      // an apply cut short was finished: its files and version are in place
        RecoveryFailed, // an apply cut short could be neither finished nor undone (see failure())
        Applied,        // every file in place and the version recorded; patch and signature removed
        NotApplied,     // refused or failed: the installation and the patch are as they were
    };
    Q_ENUM(Outcome)

    // installation: where the patch lies (its tools folder); the folder patched is the one
    // the settings store records, as Tarnwell wrote it at its last start.
    PatchSession(Installation installation, settings::SettingsStore &store, std::string publicKeyHex,
                 QObject *parent = nullptr);
    ~PatchSession() override;

    // Every step before the user's go-ahead. Returns Ready or how the session ended.
    Outcome prepare();
    // After Ready: applies one bounded piece per turn of the event loop, so a window keeps
    // painting, and ends with finished(). Does nothing in any other state.
    void apply();

    Outcome outcome() const { return outcome_; }
    // The patch's version (known from AlreadyPatched and Ready on; for Recovered, the version
    // of the apply that was finished).
    const QString &patchVersion() const { return patchVersion_; }
    // The version the settings store records (known from the second check of Prepare on).
    const QString &installedVersion() const { return installedVersion_; }
    // Tests: called at every moment an apply can be interrupted at (patch::ApplyPhase).
    void setStepHook(patch::StepHook hook) { stepHook_ = std::move(hook); }
    // Why PatchNotFound, Refused or NotApplied came about; also logged.
    const std::optional<patch::PatchError> &failure() const { return failure_; }

  signals:
    // Applied, Refused (the installation changed between Prepare and Apply) or NotApplied, once
    // per Apply().
    void finished(tarnwell::core::PatchSession::Outcome outcome);

  private:
    Outcome fail(Outcome outcome, patch::PatchError error);
    Outcome refuse(patch::PatchError error);
    void applyStep();
    bool recordVersion();
    void removePatch();

    Installation installation_;
    settings::SettingsStore &store_;
    std::string publicKeyHex_;

    Outcome outcome_ = Outcome::NotPrepared;
    QString installFolder_;
    QString installedVersion_;
    QString patchVersion_;
    patch::StepHook stepHook_;
    std::optional<patch::PatchError> failure_;
    QString recordError_; // why the store did not take the version
    patch::PatchFile patchFile_;
    patch::PatchHeader header_;
    std::unique_ptr<patch::PatchApply> apply_;
};

} // namespace tarnwell::core
