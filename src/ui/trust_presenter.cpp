#include "ui/trust_presenter.h"

#include "core/transfer.h"

#include <QUrl>

namespace tarnwell::ui {

namespace {

QString hostOf(const QUrl &address)
{
    const int port = address.port();
    return port < 0 ? address.host() : QStringLiteral("%1:%2").arg(address.host()).arg(port);
}

} // namespace

QString trustRefusalText(const QUrl &address, core::TrustProblem problem)
{
    const QString host = hostOf(address);
    const QString refused = QStringLiteral("The secure connection to %1 was refused: ").arg(host);
    switch (problem) {
    case core::TrustProblem::Expired:
        return refused + QStringLiteral("its certificate has expired.");
    case core::TrustProblem::NotYetValid:
        return refused + QStringLiteral("its certificate is not valid yet (check this computer's date).");
    case core::TrustProblem::WrongHost:
        return refused + QStringLiteral("its certificate was made for another host.");
    case core::TrustProblem::UnknownIssuer:
        return refused + QStringLiteral("its certificate comes from an unknown issuer.");
    case core::TrustProblem::SelfSigned:
        return refused + QStringLiteral("its certificate is self-signed.");
    case core::TrustProblem::Revoked:
        return refused + QStringLiteral("its certificate has been revoked.");
    case core::TrustProblem::Unverifiable:
        return refused + QStringLiteral("its certificate could not be verified.");
    case core::TrustProblem::Downgrade:
        return QStringLiteral(
                   "A secure request was sent on to %1 without encryption (http): it was not followed.")
            .arg(host);
    case core::TrustProblem::ClearText:
        return QStringLiteral(
                   "%1 is not secure (http): this Tarnwell talks to other computers over https only.")
            .arg(host);
    }
    return refused;
}

TrustPresenter::TrustPresenter(core::TransferManager &transfers, QObject *parent) : QObject(parent)
{
    connect(&transfers, &core::TransferManager::trustRefused, this,
            [this](const QUrl &address, core::TrustProblem problem) {
                if (told_.contains(hostOf(address)))
                    return;
                told_.insert(hostOf(address));
                emit message(trustRefusalText(address, problem), core::MessageKind::Error);
            });
}

} // namespace tarnwell::ui
