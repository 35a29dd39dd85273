/*
 * Runs the patcher in two phases. Prepare reads the installed folder and version from the settings
 * store, opens the patch, verifies its signature and reads its header, leaving an Outcome in
 * outcome_. Apply works only from Ready: it builds a PatchApply and advances it one Step per
 * zero-delay timer, then emits finished with Applied or NotApplied. Every failure goes through
 * fail, which keeps the error, closes the patch file and sets the outcome. The patch and its
 * signature are deleted after a successful apply, or when the installation already has the patch's
 * version.
 */
#include "engine/session/patch_session.h"

#include "common/files.h"
#include "common/log.h"
#include "common/settings/settings_store.h"
#include "common/wire.h"

#include <QFile>
#include <QTimer>

namespace tarnwell {

using namespace Qt::Literals::StringLiterals;
using Outcome = PatchSession::Outcome;

PatchSession::PatchSession(Installation installation, SettingsStore &store, std::string publicKeyHex,
                           QObject *parent)
    : QObject(parent), installation_(std::move(installation)), store_(store),
      publicKeyHex_(std::move(publicKeyHex))
{
}

PatchSession::~PatchSession() = default;

Outcome PatchSession::Prepare()
{
    installFolder_ = store_.RegReadString(QString::fromLatin1(kPathKey), u"String"_s);
    const QString installedVersion = store_.RegReadString(QString::fromLatin1(kVerKey), u"String"_s);
    // If either value is missing, nothing about the patch is opened.
    if (installedVersion.isEmpty() || installFolder_.isEmpty()) {
        qCWarning(lcPatcher) << "no installed version or folder recorded in" << store_.filePath();
        return outcome_ = Outcome::NotInstalled;
    }

    auto opened = patch::PatchFile::Open(LocalPath(installation_.patchFile()));
    if (!opened)
        return fail(Outcome::PatchNotFound, opened.error());
    patchFile_ = std::move(*opened);
    // Nothing of an unsigned patch is acted on, not even its version.
    const patch::Status signature =
        patchFile_.VerifySignature(LocalPath(installation_.patchSignatureFile()), publicKeyHex_);
    // A bad signature reports the same outcome as a missing patch file.
    if (!signature)
        return fail(Outcome::PatchNotFound, signature.error());

    // The version alone decides "already patched", so a patch whose rest is damaged still goes.
    const auto versionOnly = patchFile_.ReadHeader(patch::HeaderScope::VersionOnly);
    if (!versionOnly)
        return fail(Outcome::PatchNotFound, versionOnly.error());
    patchVersion_ = FromWire(versionOnly->Version);
    // The comparison is on plain text: "1.2" against "1.2" removes the patch, while "1.2" against
    // "1.2.0" goes on to read the whole header.
    if (installedVersion == patchVersion_) {
        patchFile_.Close();
        removePatch();
        return outcome_ = Outcome::AlreadyPatched;
    }

    auto whole = patchFile_.ReadHeader(patch::HeaderScope::Whole);
    if (!whole)
        return fail(Outcome::PatchNotFound, whole.error());
    header_ = std::move(*whole);
    return outcome_ = Outcome::Ready;
}

void PatchSession::Apply()
{
    // A second Apply, or one after any failure, does nothing.
    if (outcome_ != Outcome::Ready)
        return;
    outcome_ = Outcome::Applying;
    patch::ApplyOptions options;
    // PatchApply gets the session's version write as a callback that says whether the write held.
    options.recordVersion = [this] { return recordVersion(); };
    apply_ = std::make_unique<patch::PatchApply>(patchFile_, header_, LocalPath(installFolder_),
                                                 std::move(options));
    QTimer::singleShot(0, this, &PatchSession::applyStep);
}

void PatchSession::applyStep()
{
    // Re-queuing with zero delay after each Step lets the event loop run between steps, so the
    // window stays responsive.
    if (apply_->Step() == patch::PatchApply::State::Running) {
        QTimer::singleShot(0, this, &PatchSession::applyStep);
        return;
    }
    if (apply_->state() == patch::PatchApply::State::Succeeded) {
        // The file is closed before it is deleted.
        patchFile_.Close();
        removePatch();
        outcome_ = Outcome::Applied;
    } else {
        fail(Outcome::NotApplied, apply_->error());
    }
    Q_EMIT finished(outcome_);
}

bool PatchSession::recordVersion()
{
    store_.RegWriteString(QString::fromLatin1(kVerKey), u"string"_s, patchVersion_);
    // The store never reports a failed write; reading it back does.
    return store_.RegReadString(QString::fromLatin1(kVerKey), u"String"_s) == patchVersion_;
}

Outcome PatchSession::fail(Outcome outcome, patch::PatchError error)
{
    qCWarning(lcPatcher, "%s", error.message.c_str());
    failure_ = std::move(error);
    patchFile_.Close();
    return outcome_ = outcome;
}

void PatchSession::removePatch()
{
    // The signature goes too, so no signature is left without its patch.
    QFile::remove(installation_.patchFile());
    QFile::remove(installation_.patchSignatureFile());
}

} // namespace tarnwell
