#pragma once

#include "core/message_kind.h"
#include "core/patch_download.h"
#include "core/update_checker.h"
#include "protocol/endpoints.h"

#include <QObject>
#include <QString>

#include <string>

namespace tarnwell {
class Installation;
}

namespace tarnwell::core {

class TransferManager;

// The update client of Tarnwell: the check at the first Connect, the offer, the patch
// download and whether a patch waits for the patcher at exit. It owns that state; the update
// window only shows it and forwards Download and Cancel.
class UpdateClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool patchPending READ isPatchPending NOTIFY patchPendingChanged)
  public:
    // publicKeyHex: empty for the compiled-in update key.
    UpdateClient(core::TransferManager &transfers, const Installation &installation, QString appVersion,
                 protocol::Endpoints endpoints = protocol::Endpoints::compiled(),
                 std::string publicKeyHex = {}, QObject *parent = nullptr);
    ~UpdateClient() override;

    UpdateChecker &checker() { return checker_; }
    PatchDownload &download() { return download_; }

    // The version and patch name of the last offer.
    const QString &offeredVersion() const { return offeredVersion_; }
    const QString &offeredPatch() const { return offeredPatch_; }

    // A patch is stored: the patcher runs when Tarnwell ends.
    bool isPatchPending() const { return patchPending_; }

  public slots:
    void onConnected() { checker_.onConnected(); }
    // Download pressed in the offer.
    void startDownload();
    // The offer was dismissed: a download under way is dropped.
    void dismiss();

  signals:
    // A newer version is there; the window shows the offer.
    void offered(const QString &version);
    void downloadFetched();
    void downloadSucceeded();
    void downloadFailed();
    void patchPendingChanged(bool pending);
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    void onOffer(const QString &version, const QString &patchName);

    UpdateChecker checker_;
    PatchDownload download_;
    QString offeredVersion_;
    QString offeredPatch_;
    bool patchPending_ = false;
};

} // namespace tarnwell::core
