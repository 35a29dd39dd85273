/*
 * Owns the version checker and the patch download, which are built from one set of options and
 * share the network manager, and shows the update window whenever the checker offers an update.
 * The window is made on the first offer and reused for later ones, and its messages pass on
 * through this object's message signal.
 */
#include "update/update_client.h"

#include "tarnwell_config.h"

namespace tarnwell {

namespace {

PatchDownload::Options DownloadOptions(const AppState &state, const UpdateClient::Options &options)
{
    PatchDownload::Options o;
    // Patches and their signatures land in the tools folder under the program folder.
    o.toolsFolder = state.ProgramFolder + QStringLiteral("/tools");
    o.endpoints = options.endpoints;
    // Options without a key fall back on the key built into the configuration.
    o.publicKeyHex =
        options.publicKeyHex.empty() ? std::string(config::UpdatePublicKeyHex) : options.publicKeyHex;
    o.timeoutMs = options.downloadTimeoutMs;
    o.maxPatchBytes = options.maxPatchBytes;
    return o;
}

} // namespace

UpdateClient::UpdateClient(AppState &state, QNetworkAccessManager &network, Options options, QObject *parent)
    : QObject(parent), state_(state), options_(std::move(options)),
      checker_(state, network, options_.endpoints, options_.checkTimeoutMs),
      download_(network, DownloadOptions(state, options_))
{
    connect(&checker_, &UpdateChecker::offerUpdate, this, &UpdateClient::OfferUpdate);
}

UpdateClient::~UpdateClient()
{
    // The window refers to the download, which goes with this object.
    delete window_.data();
}

void UpdateClient::OfferUpdate(const QString &version, const QString &patchName)
{
    if (!window_) {
        // The window's parent is options_.owner, not this object, which is why the destructor
        // deletes it explicitly before download_ goes.
        window_ = new UpdateWindow(state_, download_, options_.progressIntervalMs, options_.owner);
        connect(window_, &UpdateWindow::message, this, &UpdateClient::message);
        emit windowCreated(window_);
    }
    // Each later offer replaces the version and patch name in the window and brings it to the
    // front.
    window_->setOffer(version, patchName);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace tarnwell
