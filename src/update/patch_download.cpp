/*
 * Fetches a named patch and its detached signature into hidden temporary files in the tools
 * folder, verifies the pair with the configured public key, and only then renames both under the
 * patch's name. start() sends the patch request; patchFinished checks it and sends the signature
 * request; signatureFinished checks and verifies; storeVerified moves the files into place. step_
 * and reply_ tie each callback to the request in flight, and fail() or cancel() resets everything,
 * aborting the reply and dropping the temporary files.
 */
#include "update/patch_download.h"
#include "catalog/wire.h"

#include "catalog/protocol/formatting.h"
#include "catalog/protocol/text.h"
#include "engine/patch/patch_signature.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

namespace {

std::filesystem::path LocalPath(const QString &path)
{
    // encodeName gives the file system's local 8-bit form of the name.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Data reaches the disk before the rename makes it visible under its name.
bool SyncFile(QFileDevice &file)
{
    // Qt's buffer is flushed to the descriptor first, or fsync would miss the last bytes.
    return file.flush() && ::fsync(file.handle()) == 0;
}

void SyncFolder(const QString &folder)
{
    // Syncing the folder makes the renames themselves durable; a folder that cannot be opened is
    // passed over.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool RenameOver(const QString &from, const QString &to)
{
    // std::rename replaces an existing target, so a file already under that name is overwritten.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

PatchDownload::PatchDownload(QNetworkAccessManager &network, Options options, QObject *parent)
    : QObject(parent), network_(network), options_(std::move(options))
{
}

PatchDownload::~PatchDownload()
{
    clear();
}

void PatchDownload::start(const QString &patchName)
{
    // Any earlier download is dropped first, so a second start() supersedes the first.
    cancel();
    name_ = patchName;
    wireName_ = ToWire(patchName);
    // The name becomes part of both the URL and the target path, so it is checked before any file
    // or request is made.
    if (!protocol::IsSafeFileName(wireName_))
        return fail(Failure::UnsafeName);

    // Hidden, and never the name of a patch, so a leftover can't be taken for one.
    patchFile_ = std::make_unique<QTemporaryFile>(options_.toolsFolder + QStringLiteral("/.download-XXXXXX"));
    if (!patchFile_->open())
        return fail(Failure::Storage);

    step_ = Step::Patch;
    QNetworkReply *reply = request(options_.endpoints.PatchUrl(wireName_));
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // Only a 200 answer is judged by its declared length here; patchData still counts every
        // byte of any answer.
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && known && announced > options_.maxPatchBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &PatchDownload::patchData);
    connect(reply, &QNetworkReply::finished, this, &PatchDownload::patchFinished);
}

void PatchDownload::cancel()
{
    clear();
}

QNetworkReply *PatchDownload::request(const std::string &url)
{
    QNetworkRequest request(WireUrl(url));
    request.setTransferTimeout(options_.timeoutMs);
    QNetworkReply *reply = network_.get(request);
    reply_ = reply;
    return reply;
}

void PatchDownload::patchData()
{
    // reply_ is a guarded pointer that clear() empties, so chunks arriving after a reset are
    // ignored.
    QNetworkReply *reply = reply_.data();
    if (!reply || tooLarge_ || writeFailed_)
        return;
    const QByteArray chunk = reply->readAll();
    received_ += chunk.size();
    // With a limit of 1000 bytes, a 300-byte chunk that takes received_ from 800 to 1100 is
    // dropped unwritten and the reply aborted.
    if (received_ > options_.maxPatchBytes) {
        tooLarge_ = true;
        reply->abort();
        return;
    }
    if (patchFile_->write(chunk) != chunk.size()) {
        writeFailed_ = true;
        reply->abort();
    }
}

void PatchDownload::patchFinished()
{
    QNetworkReply *reply = reply_.data();
    if (!reply || step_ != Step::Patch)
        return;
    // After an abort or error the remaining data is not wanted, so only a clean end is drained.
    if (reply->error() == QNetworkReply::NoError)
        patchData(); // whatever came with the end
    // An abort of our own makes the reply report an error, so oversize and write failures are
    // named before the transfer checks.
    if (tooLarge_)
        return fail(Failure::TooLarge);
    if (writeFailed_)
        return fail(Failure::Storage);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0, an answer with no HTTP status, passes here so that truncation is judged first; it
    // is still rejected further down.
    if (status != 0 && status != 200)
        return fail(Failure::Transfer);
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // When 5000 bytes were announced and 4200 arrived, the result is Truncated even if the reply
    // reports no error.
    if (known && received_ < announced)
        return fail(Failure::Truncated);
    if (reply->error() != QNetworkReply::NoError || status != 200)
        return fail(Failure::Transfer);
    if (!SyncFile(*patchFile_))
        return fail(Failure::Storage);

    // The finished patch reply is released before the next request replaces reply_.
    reply_.clear();
    reply->disconnect(this);
    reply->deleteLater();

    step_ = Step::Signature;
    QNetworkReply *signature = request(options_.endpoints.PatchUrl(wireName_ + ".sig"));
    // Progress is watched instead of readyRead because the signature body is read whole once the
    // reply ends.
    connect(signature, &QNetworkReply::downloadProgress, this, [this, signature](qint64 received, qint64) {
        // Anything longer than a signature is not one; no need to take it all.
        if (received > qint64(patch::kSignatureBytes)) {
            tooLarge_ = true;
            signature->abort();
        }
    });
    connect(signature, &QNetworkReply::finished, this, &PatchDownload::signatureFinished);
}

void PatchDownload::signatureFinished()
{
    QNetworkReply *reply = reply_.data();
    if (!reply || step_ != Step::Signature)
        return;
    // An error page is a missing signature, however long; a long 200 answer is a bad one.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any non-200 status means the signature is missing; this is checked before tooLarge_ so that
    // a long error page is not reported as a bad signature.
    if (status.isValid() && status.toInt() != 200)
        return fail(Failure::SignatureMissing);
    if (tooLarge_)
        return fail(Failure::BadSignature);
    // Reached on a network error or when there is no status at all.
    if (reply->error() != QNetworkReply::NoError || !status.isValid())
        return fail(Failure::SignatureMissing);
    const QByteArray signature = reply->readAll();
    reply_.clear();
    reply->disconnect(this);
    reply->deleteLater();

    // fetched comes once both transfers are done, before the size check and verification that may
    // still fail.
    emit fetched();
    if (signature.size() != qsizetype(patch::kSignatureBytes))
        return fail(Failure::BadSignature);

    signatureFile_ =
        std::make_unique<QTemporaryFile>(options_.toolsFolder + QStringLiteral("/.download-XXXXXX"));
    if (!signatureFile_->open() || signatureFile_->write(signature) != signature.size() ||
        !SyncFile(*signatureFile_))
        return fail(Failure::Storage);

    const patch::Status verified = patch::VerifyFileSignature(
        LocalPath(patchFile_->fileName()), LocalPath(signatureFile_->fileName()), options_.publicKeyHex);
    // Only a signature mismatch counts as BadSignature; any other verification error is reported
    // as Storage.
    if (!verified)
        return fail(verified.error().kind == patch::PatchErrorKind::BadSignature ? Failure::BadSignature
                                                                                 : Failure::Storage);
    storeVerified();
}

void PatchDownload::storeVerified()
{
    const QString target = options_.toolsFolder + QLatin1Char('/') + name_;
    const QString signatureTarget = target + QStringLiteral(".sig");
    // The signature first: a patch under its name always has its own signature beside it.
    if (!RenameOver(signatureFile_->fileName(), signatureTarget))
        return fail(Failure::Storage);
    // The temporary name is gone after the rename, so the file object is told not to remove it
    // when it is destroyed.
    signatureFile_->setAutoRemove(false);
    if (!RenameOver(patchFile_->fileName(), target)) {
        // A signature is not left on its own when its patch cannot follow it.
        QFile::remove(signatureTarget);
        return fail(Failure::Storage);
    }
    patchFile_->setAutoRemove(false);
    SyncFolder(options_.toolsFolder);
    // There is no reply left at this point, so the state is reset by hand without calling clear().
    patchFile_.reset();
    signatureFile_.reset();
    step_ = Step::Idle;
    received_ = 0;
    emit succeeded();
}

void PatchDownload::fail(Failure failure)
{
    // State is reset before failed is emitted, so handlers see an idle download.
    clear();
    emit failed(failure);
}

void PatchDownload::clear()
{
    if (QNetworkReply *reply = reply_.data()) {
        reply_.clear();
        // Disconnecting before the abort keeps the abort's finished signal from reaching
        // patchFinished or signatureFinished.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    patchFile_.reset();
    signatureFile_.reset();
    step_ = Step::Idle;
    received_ = 0;
    tooLarge_ = false;
    writeFailed_ = false;
}

} // namespace tarnwell
