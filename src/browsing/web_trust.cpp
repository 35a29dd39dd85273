#include "browsing/web_trust.h"

#include "common/log.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEngineUrlRequestInfo>

namespace tarnwell::browsing {

WebTrustGuard::WebTrustGuard(QObject *parent) : QWebEngineUrlRequestInterceptor(parent) {}

void WebTrustGuard::setTrust(const WebTrust &trust)
{
    extraAuthorities_ = trust.extraAuthorities;
    httpsOnlyHosts_ = trust.httpsOnlyHosts;
}

bool WebTrustGuard::accepts(const QWebEngineCertificateError &error) const
{
    // Only the engine not knowing the issuer can be made good by the extra authorities; a wrong
    // name, a date or a revocation stays an error whoever issued the certificate.
    const QList<QSslCertificate> extra = QSslCertificate::fromData(extraAuthorities_, QSsl::Pem);
    if (extra.isEmpty() || error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid ||
        error.certificateChain().isEmpty())
        return false;
    // verify() checks against the default configuration's authorities: for this check they are the
    // extra ones alone, so the chain must end at one of them.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration extraOnly = saved;
    extraOnly.setCaCertificates(extra);
    QSslConfiguration::setDefaultConfiguration(extraOnly);
    const QList<QSslError> errors = QSslCertificate::verify(error.certificateChain(), error.url().host());
    QSslConfiguration::setDefaultConfiguration(saved);
    return errors.isEmpty();
}

void WebTrustGuard::decide(const QWebEngineCertificateError &error) const
{
    QWebEngineCertificateError answer = error;
    if (accepts(error)) {
        qCInfo(lcWeb, "%s: certificate issued by an extra authority", qUtf8Printable(error.url().host()));
        answer.acceptCertificate();
        return;
    }
    qCWarning(lcWeb, "%s refused: %s", qUtf8Printable(error.url().toDisplayString()),
              qUtf8Printable(error.description()));
    answer.rejectCertificate();
}

bool WebTrustGuard::refuses(const QUrl &url) const
{
    return url.scheme() == QStringLiteral("http") &&
           httpsOnlyHosts_.contains(url.host(), Qt::CaseInsensitive);
}

void WebTrustGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    if (!refuses(url))
        return;
    qCWarning(lcWeb, "%s refused: the host is reached by https only", qUtf8Printable(url.toDisplayString()));
    info.block(true);
}

} // namespace tarnwell::browsing
