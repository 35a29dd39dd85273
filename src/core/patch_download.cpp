/*
 * Downloads a named patch and its signature into hidden temporary files in the tools folder,
 * checks the signature against the configured public key, and only then renames both to their
 * fixed target names. The step field guards each completion handler, so an answer arriving after a
 * cancel or a failure is ignored. Every failure goes through fail(), which drops the transfer and
 * the temporaries, logs, and emits failed. fetched is emitted once the signature has arrived and
 * before its size is checked, and succeeded only after both files are in place. start first
 * cancels any download already running.
 */
#include "core/patch_download.h"

#include "base/files.h"
#include "common/files.h"
#include "common/log.h"
#include "common/wire.h"
#include "core/transfer.h"
#include "patch/patch_signature.h"
#include "protocol/formatting.h"

#include <QFile>
#include <QMetaEnum>
#include <QTemporaryFile>

namespace tarnwell::core {

using core::Purpose;
using core::Transfer;
using core::TransferError;
using core::TransferResult;

PatchDownload::PatchDownload(core::TransferManager &transfers, Options options, QObject *parent)
    : QObject(parent), transfers_(transfers), options_(std::move(options))
{
}

PatchDownload::~PatchDownload()
{
    clear();
}

void PatchDownload::start(const QString &patchName)
{
    cancel();
    name_ = patchName;
    wireName_ = toWire(patchName);
    // A name that is not a plain file name is refused before any file or request is made.
    if (!base::isPlainFileName(wireName_))
        return fail(Failure::UnsafeName);

    // Hidden, and never the name of a patch, so a leftover can't be taken for one.
    patchFile_ = std::make_unique<QTemporaryFile>(options_.toolsFolder + QStringLiteral("/.download-XXXXXX"));
    // The temporary file deletes itself when reset, until setAutoRemove(false) keeps it.
    if (!patchFile_->open())
        return fail(Failure::Storage);

    step_ = Step::Patch;
    Transfer *t = transfers_.fetchToFile(Purpose::Patch, wireUrl(options_.endpoints.patchUrl(wireName_)),
                                         patchFile_.get(), transfers_.settings().patchCapBytes);
    transfer_ = t;
    connect(t, &Transfer::finished, this, &PatchDownload::patchFinished);
}

void PatchDownload::cancel()
{
    clear();
}

void PatchDownload::patchFinished(const TransferResult &result)
{
    transfer_.clear();
    if (step_ != Step::Patch)
        return;
    switch (result.error) {
    case TransferError::None:
        break;
    case TransferError::TooLarge:
        return fail(Failure::TooLarge);
    case TransferError::Storage:
        return fail(Failure::Storage);
    case TransferError::Network:
        // A known length with fewer bytes received is reported as Truncated, for example 600 of an
        // announced 1000; a negative announced value means no length was given, and that case is a
        // plain Transfer failure.
        if (result.announced >= 0 && result.received < result.announced)
            return fail(Failure::Truncated);
        return fail(Failure::Transfer);
    default:
        return fail(Failure::Transfer);
    }
    // The patch is synced to disk before the signature is fetched and checked against it.
    if (!syncFile(*patchFile_))
        return fail(Failure::Storage);

    step_ = Step::Signature;
    // Anything longer than a signature is not one; no need to take it all.
    Transfer *t =
        transfers_.fetchBytes(Purpose::Patch, wireUrl(options_.endpoints.patchUrl(wireName_ + ".sig")),
                              qint64(patch::kSignatureBytes));
    transfer_ = t;
    connect(t, &Transfer::finished, this, &PatchDownload::signatureFinished);
}

void PatchDownload::signatureFinished(const TransferResult &result)
{
    transfer_.clear();
    if (step_ != Step::Signature)
        return;
    // An error page is a missing signature, however long; a long 200 answer is a bad one.
    if (result.error == TransferError::TooLarge && result.httpStatus == 200)
        return fail(Failure::BadSignature);
    if (!result.ok())
        return fail(Failure::SignatureMissing);
    const QByteArray signature = result.body;

    emit fetched();
    // Only a signature of exactly kSignatureBytes goes on to verification.
    if (signature.size() != qsizetype(patch::kSignatureBytes))
        return fail(Failure::BadSignature);

    signatureFile_ =
        std::make_unique<QTemporaryFile>(options_.toolsFolder + QStringLiteral("/.download-XXXXXX"));
    // A short write counts as a storage failure, the same as an open or sync failure.
    if (!signatureFile_->open() || signatureFile_->write(signature) != signature.size() ||
        !syncFile(*signatureFile_))
        return fail(Failure::Storage);

    const patch::Status verified = patch::verifyFileSignature(
        localPath(patchFile_->fileName()), localPath(signatureFile_->fileName()), options_.publicKeyHex);
    if (!verified)
        return fail(verified.error().kind == patch::PatchErrorKind::BadSignature ? Failure::BadSignature
                                                                                 : Failure::Storage);
    storeVerified();
}

void PatchDownload::storeVerified()
{
    // The server's name is only its address: stored under it, "engine" would replace the patcher.
    const QString &target = options_.patchFile;
    const QString &signatureTarget = options_.signatureFile;
    // The signature first: a patch under its name always has its own signature beside it.
    if (!renameOver(signatureFile_->fileName(), signatureTarget))
        return fail(Failure::Storage);
    signatureFile_->setAutoRemove(false);
    // If the patch cannot be renamed, the signature just moved in is removed again.
    if (!renameOver(patchFile_->fileName(), target)) {
        QFile::remove(signatureTarget);
        return fail(Failure::Storage);
    }
    // Auto-remove is turned off only after the rename succeeded; if the rename fails, reset in
    // fail() still deletes the temporary.
    patchFile_->setAutoRemove(false);
    // Syncing the folder makes the renames themselves durable.
    base::syncFolder(localPath(options_.toolsFolder));
    patchFile_.reset();
    signatureFile_.reset();
    step_ = Step::Idle;
    qCInfo(lcUpdate, "patch %s stored as %s", qUtf8Printable(name_), qUtf8Printable(target));
    emit succeeded();
}

void PatchDownload::fail(Failure failure)
{
    clear();
    qCWarning(lcUpdate, "patch download failed: %s", QMetaEnum::fromType<Failure>().valueToKey(int(failure)));
    emit failed(failure);
}

void PatchDownload::clear()
{
    // transfer_ is cleared and the transfer disconnected before cancel, so neither completion
    // handler runs for it.
    if (Transfer *t = transfer_.data()) {
        transfer_.clear();
        t->disconnect(this);
        t->cancel();
    }
    patchFile_.reset();
    signatureFile_.reset();
    step_ = Step::Idle;
}

} // namespace tarnwell::core
