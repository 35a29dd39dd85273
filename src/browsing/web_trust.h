// Whom the web views trust, on the same terms as the client core's requests: a page whose
// certificate the engine does not know is shown only when it chains to the extra authorities,
// for that host; every other certificate error refuses the page, with no question asked; and no
// page request goes by http to a host the catalogue reaches by https.
#pragma once

#include "browsing/web_module.h"

#include <QByteArray>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>

class QUrl;
class QWebEngineCertificateError;

namespace tarnwell::browsing {

class WebTrustGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    explicit WebTrustGuard(QObject *parent = nullptr);

    void setTrust(const WebTrust &trust);
    // From now on no certificate error is accepted; the hosts stay https only.
    void forgetAuthorities() { extraAuthorities_.clear(); }

    // Accepts the certificate or rejects it, now.
    void decide(const QWebEngineCertificateError &error) const;

    // An http request to a host the catalogue reaches by https.
    bool refuses(const QUrl &url) const;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

  private:
    bool accepts(const QWebEngineCertificateError &error) const;

    QByteArray extraAuthorities_; // PEM
    QStringList httpsOnlyHosts_;
};

} // namespace tarnwell::browsing
