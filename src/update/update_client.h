#pragma once

#include "catalog/app_state.h"
#include "catalog/protocol/endpoints.h"
#include "update/patch_download.h"
#include "update/update_checker.h"
#include "update/update_window.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>

class QNetworkAccessManager;
class QWidget;

namespace tarnwell {

// What differs in a test: addresses, key, timings.
struct UpdateClientOptions {
    protocol::Endpoints endpoints = protocol::Endpoints::Compiled();
    std::string publicKeyHex; // empty: the compiled-in update key
    int checkTimeoutMs = UpdateChecker::kDefaultTimeoutMs;
    int downloadTimeoutMs = 20000;
    int progressIntervalMs = UpdateWindow::kProgressIntervalMs;
    qint64 maxPatchBytes = 512LL << 20;
    QWidget *owner = nullptr; // the window `updat` is centred on
};

// The update client of Tarnwell: the check at the first Connect, the offer in `updat` and
// the patch download.
class UpdateClient : public QObject {
    Q_OBJECT
  public:
    using Options = UpdateClientOptions;

    // The patch goes to state.ProgramFolder + "/tools".
    UpdateClient(AppState &state, QNetworkAccessManager &network, Options options = {},
                 QObject *parent = nullptr);
    ~UpdateClient() override;

    UpdateChecker &checker() { return checker_; }
    PatchDownload &download() { return download_; }
    // The open `updat`, or null.
    UpdateWindow *window() const { return window_; }

  public slots:
    void onConnected() { checker_.onConnected(); }
    void onStopped() { checker_.cancel(); }
    // Shows `updat` for the version and patch name, modeless.
    void OfferUpdate(const QString &version, const QString &patchName);

  signals:
    void message(const QString &text, int kind);
    // A new `updat` was created (the main window closes it at exit).
    void windowCreated(QWidget *window);

  private:
    AppState &state_;
    Options options_;
    UpdateChecker checker_;
    PatchDownload download_;
    QPointer<UpdateWindow> window_;
};

} // namespace tarnwell
