/*
 * Drives the patcher from start to finish without a window. It finishes or undoes an interrupted
 * apply first, then reads the installed version and folder from the settings store, verifies the
 * patch's signature before reading anything of it, compares versions and checks the whole header
 * against the installation. prepare() must leave outcome_ at Ready before apply() does anything;
 * apply() then builds a patch::PatchApply and runs it one step per event-loop turn through
 * applyStep(), which ends by emitting finished(). fail() records and logs an error and closes the
 * patch file, and refuse() also deletes the patch and signature. The version reaches the store
 * through writeVersion(), both from recovery and from the apply's recordVersion callback.
 */
#include "core/patch_session.h"

#include "common/files.h"
#include "common/log.h"
#include "common/settings/settings_store.h"
#include "common/wire.h"
#include "patch/patch_version.h"

#include <QFile>
#include <QTimer>

namespace tarnwell::core {

using namespace Qt::Literals::StringLiterals;
using Outcome = PatchSession::Outcome;

PatchSession::PatchSession(Installation installation, settings::SettingsStore &store,
                           std::string publicKeyHex, QObject *parent)
    : QObject(parent), installation_(std::move(installation)), store_(store),
      publicKeyHex_(std::move(publicKeyHex))
{
}

PatchSession::~PatchSession() = default;

namespace {

// Empty when the version is recorded, else why not.
QString writeVersion(settings::SettingsStore &store, const QString &version)
{
    if (!store.regWriteString(QString::fromLatin1(settings::kVerKey), u"string"_s, version))
        return store.writeError();
    // A write that went through but is not what a read gives (a hand-edited key spelled twice).
    if (store.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s) != version)
        return u"the store gives another version back"_s;
    return {};
}

} // namespace

patch::Recovery recoverInterruptedApply(const Installation &installation, settings::SettingsStore &store)
{
    patch::RecoveryOptions options;
    options.journalFile = patch::journalPathIn(localPath(installation.toolsFolder()));
    options.installDir = localPath(installation.folder());
    options.patchFile = localPath(installation.patchFile());
    // The callback reduces writeVersion's reason to a bool, so the journal code learns only that a
    // write failed, not why.
    options.recordVersion = [&store](const std::string &version) {
        return writeVersion(store, fromWire(version)).isEmpty();
    };
    // The wire version is converted once here for the log lines below; the caller gets r unchanged
    // and decides what each kind means for it.
    patch::Recovery r = patch::recoverInterruptedApply(options);
    const QString version = fromWire(r.version);
    switch (r.kind) {
    case patch::Recovery::Kind::Nothing:
        break;
    case patch::Recovery::Kind::Completed:
        qCWarning(lcPatcher, "an interrupted update to %s was finished (%zu files put in place)",
                  qUtf8Printable(version), r.renamed.size());
        break;
    case patch::Recovery::Kind::RolledBack:
        qCWarning(lcPatcher, "an interrupted update to %s was undone%s%s", qUtf8Printable(version),
                  r.message.empty() ? "" : ": ", r.message.c_str());
        break;
    case patch::Recovery::Kind::Busy:
        qCWarning(lcPatcher, "%s; not repaired now", r.message.c_str());
        break;
    case patch::Recovery::Kind::SetAside:
        qCWarning(lcPatcher, "an interrupted update could not be repaired: %s", r.message.c_str());
        break;
    // SetAside and Failed log the same text; only the returned kind tells them apart, and
    // prepare() stops only on Failed and Busy.
    case patch::Recovery::Kind::Failed:
        qCWarning(lcPatcher, "an interrupted update could not be repaired: %s", r.message.c_str());
        break;
    }
    // Checked apart from the kind, so even a Nothing result can report removed leftovers.
    if (r.leftoversRemoved > 0)
        qCWarning(lcPatcher, "%zu files left by interrupted updates removed", r.leftoversRemoved);
    return r;
}

Outcome PatchSession::prepare()
{
    // An apply cut short comes first: its files and version decide what is installed.
    const patch::Recovery recovery = recoverInterruptedApply(installation_, store_);
    // A finished recovery ends the session: the version of the completed apply becomes
    // patchVersion_, and no patch is opened.
    if (recovery.kind == patch::Recovery::Kind::Completed) {
        patchVersion_ = fromWire(recovery.version);
        return outcome_ = Outcome::Recovered;
    }
    // RolledBack, SetAside and Nothing fall through to the normal checks; the recovery's message
    // is carried in a WriteFailed error so failure() can show it.
    if (recovery.kind == patch::Recovery::Kind::Failed || recovery.kind == patch::Recovery::Kind::Busy)
        return fail(Outcome::RecoveryFailed,
                    patch::PatchError{patch::PatchErrorKind::WriteFailed, recovery.message});

    installFolder_ = store_.regReadString(QString::fromLatin1(settings::kPathKey), u"String"_s);
    const QString installedVersion =
        store_.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s);
    // Kept even when empty, so installedVersion() reflects the store from this point on.
    installedVersion_ = installedVersion;
    // NotInstalled is returned without going through fail(), so failure_ stays unset for it.
    if (installedVersion.isEmpty() || installFolder_.isEmpty()) {
        qCWarning(lcPatcher) << "no installed version or folder recorded in" << store_.filePath();
        return outcome_ = Outcome::NotInstalled;
    }

    auto opened = patch::PatchFile::open(localPath(installation_.patchFile()));
    // A missing or unreadable patch, a bad signature and an unreadable header all map to
    // PatchNotFound; failure() holds which one it was.
    if (!opened)
        return fail(Outcome::PatchNotFound, opened.error());
    patchFile_ = std::move(*opened);
    // Nothing of an unsigned patch is acted on, not even its version.
    const patch::Status signature =
        patchFile_.verifySignature(localPath(installation_.patchSignatureFile()), publicKeyHex_);
    if (!signature)
        return fail(Outcome::PatchNotFound, signature.error());

    // The version alone decides "already patched", so a patch whose rest is damaged still goes.
    const auto versionOnly = patchFile_.readHeader(patch::HeaderScope::VersionOnly);
    if (!versionOnly)
        return fail(Outcome::PatchNotFound, versionOnly.error());
    patchVersion_ = fromWire(versionOnly->version);
    // Versions are dotted numbers: only a newer one is applied, so an old patch, validly
    // signed as it may be, never moves an installation back.
    const patch::VersionOrder order = patch::compareVersions(versionOnly->version, toWire(installedVersion));
    // The string comparison comes first, so identical versions that compareVersions might rank
    // Unordered (not dotted numbers) still count as AlreadyPatched. Installed "1.2.0" and patch
    // "1.2.0" end here with patch and signature removed.
    if (installedVersion == patchVersion_ || order == patch::VersionOrder::Same ||
        order == patch::VersionOrder::Older || order == patch::VersionOrder::Unordered) {
        // Closed before removePatch() deletes the file it was reading.
        patchFile_.close();
        removePatch();
        if (installedVersion == patchVersion_ || order == patch::VersionOrder::Same)
            return outcome_ = Outcome::AlreadyPatched;
        qCWarning(lcPatcher, "patch of version %s refused: Tarnwell has %s", qUtf8Printable(patchVersion_),
                  qUtf8Printable(installedVersion));
        // Older and Unordered are set directly, not through fail(), so failure_ stays unset and
        // only the log line explains them.
        return outcome_ = order == patch::VersionOrder::Older ? Outcome::Older : Outcome::Unordered;
    }

    auto whole = patchFile_.readHeader(patch::HeaderScope::Whole);
    if (!whole)
        return fail(Outcome::PatchNotFound, whole.error());
    header_ = std::move(*whole);
    // What can be known now is said now, not after Next; the apply checks again, as the
    // installation may change while the window waits.
    const patch::Status checked = patch::checkPatch(header_, patchFile_.size(), localPath(installFolder_));
    // refuse() also deletes the patch, so a patch that cannot fit this installation is not offered
    // again.
    if (!checked)
        return refuse(checked.error());
    return outcome_ = Outcome::Ready;
}

void PatchSession::apply()
{
    if (outcome_ != Outcome::Ready)
        return;
    // Moving off Ready makes a second apply() call return at the guard above while this one runs.
    outcome_ = Outcome::Applying;
    patch::ApplyOptions options;
    // recordVersion() keeps the store's reason in recordError_, which applyStep() appends to a
    // RecordFailed message.
    options.recordVersion = [this] { return recordVersion(); };
    options.journalFile = patch::journalPathIn(localPath(installation_.toolsFolder()));
    options.removePatch = true;
    // The hook is copied now, so setStepHook() after apply() has no effect on this run.
    options.beforeStep = stepHook_;
    apply_ = std::make_unique<patch::PatchApply>(patchFile_, header_, localPath(installFolder_),
                                                 std::move(options));
    // A zero timer runs the first step from the event loop after apply() returns, so the caller
    // can connect to finished() first.
    QTimer::singleShot(0, this, &PatchSession::applyStep);
}

void PatchSession::applyStep()
{
    // Each step does one bounded piece; while still Running, the next piece is queued behind
    // pending events so the window keeps painting.
    if (apply_->step() == patch::PatchApply::State::Running) {
        QTimer::singleShot(0, this, &PatchSession::applyStep);
        return;
    }
    if (apply_->state() == patch::PatchApply::State::Succeeded) {
        patchFile_.close();
        removePatch();
        outcome_ = Outcome::Applied;
    } else if (patch::isRefusal(apply_->error())) {
        refuse(apply_->error());
    } else {
        patch::PatchError error = apply_->error();
        // The store's reason is appended to the apply's message, for example "…: the store gives
        // another version back".
        if (error.kind == patch::PatchErrorKind::RecordFailed && !recordError_.isEmpty())
            error.message += ": " + recordError_.toStdString();
        fail(Outcome::NotApplied, std::move(error)); // kept: the same patch may go through later
    }
    // Every branch above has set outcome_, so the signal always carries the final outcome.
    Q_EMIT finished(outcome_);
}

bool PatchSession::recordVersion()
{
    recordError_ = writeVersion(store_, patchVersion_);
    return recordError_.isEmpty();
}

Outcome PatchSession::fail(Outcome outcome, patch::PatchError error)
{
    // Every failure is logged once here; callers read the details through failure().
    qCWarning(lcPatcher, "%s", error.message.c_str());
    failure_ = std::move(error);
    patchFile_.close();
    // Returns the outcome so callers can write return fail(...).
    return outcome_ = outcome;
}

// A patch that cannot be applied goes, as an older one does, so it is not offered again.
Outcome PatchSession::refuse(patch::PatchError error)
{
    fail(Outcome::Refused, std::move(error));
    removePatch();
    return outcome_;
}

void PatchSession::removePatch()
{
    QFile::remove(installation_.patchFile());
    QFile::remove(installation_.patchSignatureFile());
}

} // namespace tarnwell::core
