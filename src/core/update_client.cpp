/*
 * Joins an UpdateChecker and a PatchDownload and turns their signals into this client's own. An
 * offer from the checker is stored as the offered version and patch name, then emitted again as
 * offered. startDownload fetches whatever patch name that last offer left, and dismiss cancels the
 * download. When the download succeeds, a success message goes out, the pending flag is set, and
 * downloadSucceeded follows. When it fails, an error message and downloadFailed go out.
 */
#include "core/update_client.h"

#include "common/installation.h"
#include "tarnwell_config.h"

namespace tarnwell::core {

namespace {

PatchDownload::Options downloadOptions(const Installation &installation, protocol::Endpoints endpoints,
                                       std::string publicKeyHex)
{
    PatchDownload::Options o;
    o.toolsFolder = installation.toolsFolder();
    o.patchFile = installation.patchFile();
    o.signatureFile = installation.patchSignatureFile();
    o.endpoints = std::move(endpoints);
    // An empty key falls back to the one compiled into the build.
    o.publicKeyHex = publicKeyHex.empty() ? std::string(config::UpdatePublicKeyHex) : std::move(publicKeyHex);
    return o;
}

} // namespace

UpdateClient::UpdateClient(core::TransferManager &transfers, const Installation &installation,
                           QString appVersion, protocol::Endpoints endpoints, std::string publicKeyHex,
                           QObject *parent)
    : QObject(parent), checker_(transfers, endpoints, std::move(appVersion)),
      download_(transfers, downloadOptions(installation, endpoints, std::move(publicKeyHex)))
{
    connect(&checker_, &UpdateChecker::offerUpdate, this, &UpdateClient::onOffer);
    connect(&download_, &PatchDownload::fetched, this, &UpdateClient::downloadFetched);
    connect(&download_, &PatchDownload::succeeded, this, [this] {
        emit message(
            QStringLiteral(
                "Download patch successfull,\r\nthe patch be applied when it will come closed the program"),
            MessageKind::Success);
        // patchPendingChanged fires only when the flag first turns true, so a second successful
        // download sends no change.
        if (!patchPending_) {
            patchPending_ = true;
            emit patchPendingChanged(true);
        }
        emit downloadSucceeded();
    });
    connect(&download_, &PatchDownload::failed, this, [this] {
        emit message(QStringLiteral("Error server has timed out, retry again later..."), MessageKind::Error);
        emit downloadFailed();
    });
}

UpdateClient::~UpdateClient() = default;

void UpdateClient::onOffer(const QString &version, const QString &patchName)
{
    offeredVersion_ = version;
    offeredPatch_ = patchName;
    emit offered(version);
}

void UpdateClient::startDownload()
{
    // Before any offer, offeredPatch_ is still empty, and that empty name is what reaches the
    // download.
    download_.start(offeredPatch_);
}

void UpdateClient::dismiss()
{
    download_.cancel();
}

} // namespace tarnwell::core
