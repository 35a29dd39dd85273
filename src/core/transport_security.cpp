/*
 * Decides which addresses and redirects a request may go to and which TLS configuration it uses,
 * and turns Qt's certificate errors into a single TrustProblem. The constructor builds a
 * configuration that verifies the peer and requires TLS 1.2 or later, and can trust extra
 * authorities from a PEM file alongside the system's. refusal accepts https, and accepts http only
 * to a loopback host or when cleartext is allowed. redirectRefusal also refuses a step from https
 * to anything else.
 */
#include "core/transport_security.h"

#include "common/log.h"
#include "tarnwell_config.h"

#include <QHostAddress>
#include <QSslSocket>

#include <algorithm>
#include <utility>

namespace tarnwell::core {

namespace {

// Most telling first: a user can act on a date or a name, less on an unknown issuer.
constexpr std::pair<QSslError::SslError, TrustProblem> kProblems[] = {
    {QSslError::CertificateRevoked, TrustProblem::Revoked},
    {QSslError::CertificateExpired, TrustProblem::Expired},
    {QSslError::CertificateNotYetValid, TrustProblem::NotYetValid},
    {QSslError::HostNameMismatch, TrustProblem::WrongHost},
    {QSslError::SelfSignedCertificate, TrustProblem::SelfSigned},
    {QSslError::SelfSignedCertificateInChain, TrustProblem::SelfSigned},
    {QSslError::UnableToGetLocalIssuerCertificate, TrustProblem::UnknownIssuer},
    {QSslError::UnableToGetIssuerCertificate, TrustProblem::UnknownIssuer},
    {QSslError::UnableToVerifyFirstCertificate, TrustProblem::UnknownIssuer},
    {QSslError::CertificateUntrusted, TrustProblem::UnknownIssuer},
};

} // namespace

TransportOptions TransportOptions::program()
{
    // The extra authority file comes from the environment; whether cleartext is allowed comes from
    // the build configuration.
    return TransportOptions{qEnvironmentVariable("TARNWELL_EXTRA_CA_FILE"), config::AllowCleartext};
}

TransportSecurity::TransportSecurity(const TransportOptions &options)
    : configuration_(QSslConfiguration::defaultConfiguration()), allowCleartext_(options.allowCleartext)
{
    configuration_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration_.setProtocol(QSsl::TlsV1_2OrLater);
    // Without a file, the default configuration's authorities are the only ones trusted.
    if (options.extraCaFile.isEmpty())
        return;
    extra_ = QSslCertificate::fromPath(options.extraCaFile, QSsl::Pem);
    if (extra_.isEmpty()) {
        qCWarning(lcTransfer, "no certificate could be read from the extra CA file %s",
                  qUtf8Printable(options.extraCaFile));
        return;
    }
    // Adding to the default list is not enough: Qt loads the system's authorities on demand only
    // while no list was given, so the extra ones would replace them.
    configuration_.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra_);
    qCInfo(lcTransfer, "%lld extra authorities trusted from %s", qint64(extra_.size()),
           qUtf8Printable(options.extraCaFile));
}

bool TransportSecurity::isLoopback(const QString &host)
{
    const QHostAddress address(host);
    if (!address.isNull())
        return address.isLoopback();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
}

std::optional<TrustProblem> TransportSecurity::refusal(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return std::nullopt;
    // Any scheme other than http or https is refused as ClearText.
    if (scheme == QStringLiteral("http") && (allowCleartext_ || isLoopback(url.host())))
        return std::nullopt;
    return TrustProblem::ClearText;
}

std::optional<TrustProblem> TransportSecurity::redirectRefusal(const QUrl &from, const QUrl &to) const
{
    // The downgrade is checked before refusal(to), so a redirect from https to http on localhost
    // is still refused, although plain http to localhost is accepted.
    if (from.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        return TrustProblem::Downgrade;
    return refusal(to);
}

TrustProblem TransportSecurity::problemOf(const QList<QSslError> &errors)
{
    // The first entry of kProblems found among the errors wins, so an expired certificate for the
    // wrong host reports Expired; an empty or unmatched list gives Unverifiable.
    for (const auto &[error, problem] : kProblems)
        if (std::any_of(errors.begin(), errors.end(),
                        [e = error](const QSslError &x) { return x.error() == e; }))
            return problem;
    return TrustProblem::Unverifiable;
}

} // namespace tarnwell::core
