#include "core/update_checker.h"

#include "common/log.h"
#include "common/wire.h"
#include "core/transfer.h"
#include "patch/patch_version.h"
#include "protocol/answers.h"

namespace tarnwell::core {

UpdateChecker::UpdateChecker(core::TransferManager &transfers, protocol::Endpoints endpoints,
                             QString appVersion, QObject *parent)
    : QObject(parent), transfers_(transfers), endpoints_(std::move(endpoints)),
      appVersion_(std::move(appVersion))
{
}

bool UpdateChecker::isRunning() const
{
    // A cancelled transfer lingers until its deletion; it no longer runs.
    return check_ && check_->isRunning();
}

void UpdateChecker::onConnected()
{
    if (checked_)
        return;
    checked_ = true;

    core::Transfer *t =
        transfers_.fetchText(core::Purpose::UpdateCheck, wireUrl(endpoints_.updateCheckUrl()));
    check_ = t;
    connect(t, &core::Transfer::finished, this, &UpdateChecker::finished);
    // Stop cut it short: it has not run, so the next Connect asks again.
    connect(t, &core::Transfer::cancelled, this, [this] {
        check_.clear();
        checked_ = false;
    });
}

void UpdateChecker::finished(const core::TransferResult &result)
{
    check_.clear();
    if (result.ok()) {
        const auto answer = protocol::parseUpdateAnswer(
            std::string_view(result.body.constData(), size_t(result.body.size())));
        if (answer) {
            const QString version = fromWire(answer->version);
            // Only a newer version is offered, compared as dotted numbers: an older patch,
            // signed as it may be, would move the installation back.
            const patch::VersionOrder order = patch::compareVersions(answer->version, toWire(appVersion_));
            if (order == patch::VersionOrder::Newer) {
                qCInfo(lcUpdate, "version %s offered", qUtf8Printable(version));
                emit offerUpdate(version, fromWire(answer->patchName));
            } else if (order != patch::VersionOrder::Same) {
                qCInfo(lcUpdate, "version %s not offered: not newer than %s", qUtf8Printable(version),
                       qUtf8Printable(appVersion_));
            }
        } else {
            qCInfo(lcUpdate, "update answer not understood");
        }
    }
    emit checkEnded();
}

} // namespace tarnwell::core
