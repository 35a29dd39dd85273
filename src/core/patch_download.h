#pragma once

#include "protocol/endpoints.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class QTemporaryFile;

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

// Fetches a patch and its detached signature (patch name + ".sig") from the server's update
// folder and stores both under the fixed names the patcher reads (tools/Tarnwell.upd and
// tools/Tarnwell.upd.sig), whatever the server calls them, only after the signature verified
// against the update public key: a patch named like another file never replaces it. The patch is streamed to
// a temporary file beside its target and renamed into place; every failure removes what was written, so the
// tools folder never holds a partial or unverified patch.
class PatchDownload : public QObject {
    Q_OBJECT
  public:
    enum class Failure {
        UnsafeName,       // the patch name is not a plain file name
        Transfer,         // the patch request failed, timed out or got an HTTP error
        TooLarge,         // the patch is over the size limit
        Truncated,        // fewer bytes arrived than the server announced
        SignatureMissing, // the signature request failed
        BadSignature,     // the signature is not 64 bytes or does not verify
        Storage,          // the tools folder cannot take the files
    };
    Q_ENUM(Failure)

    struct Options {
        QString toolsFolder;   // where the download is written first, without a trailing "/"
        QString patchFile;     // where the verified patch is stored
        QString signatureFile; // and its signature
        protocol::Endpoints endpoints;
        std::string publicKeyHex; // Ed25519 key the patch must be signed with
    };

    // Time-out, deadline and size limit are the transfer manager's for Purpose::Patch.
    PatchDownload(core::TransferManager &transfers, Options options, QObject *parent = nullptr);
    ~PatchDownload() override;

    // Starts over (a download still running is abandoned). The outcome arrives as
    // succeeded() or failed(); an unsafe name fails before anything is requested.
    void start(const QString &patchName);
    // Abandons the download and removes its temporary files; no signal follows.
    void cancel();
    bool isRunning() const { return step_ != Step::Idle; }

    const Options &options() const { return options_; }

  signals:
    // Both transfers are complete; checking and storing follow.
    void fetched();
    // The patch and its signature are stored under their fixed names.
    void succeeded();
    void failed(tarnwell::core::PatchDownload::Failure failure);

  private:
    enum class Step { Idle, Patch, Signature };

    void patchFinished(const core::TransferResult &result);
    void signatureFinished(const core::TransferResult &result);
    void storeVerified();
    void fail(Failure failure);
    void clear();

    core::TransferManager &transfers_;
    Options options_;
    Step step_ = Step::Idle;
    QString name_;
    std::string wireName_;
    QPointer<core::Transfer> transfer_;
    std::unique_ptr<QTemporaryFile> patchFile_;
    std::unique_ptr<QTemporaryFile> signatureFile_;
};

} // namespace tarnwell::core
