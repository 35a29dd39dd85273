// The one rule of whom Tarnwell talks to and how, for every request of the core: https is verified against
// the system's authorities plus the extra CA file, with the host name checked, and nothing lets through a
// certificate that does not verify; no redirect leads from https to http; plain http goes to this computer
// only, unless the build allows clear text.
#pragma once

#include "core/client_options.h"
#include "core/trust_problem.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>

#include <optional>

namespace tarnwell::core {

class TransportSecurity {
  public:
    explicit TransportSecurity(const TransportOptions &options = {});

    // What every request carries: the system's authorities and the extra ones, the peer verified,
    // TLS 1.2 or later.
    const QSslConfiguration &configuration() const { return configuration_; }
    const QList<QSslCertificate> &extraAuthorities() const { return extra_; }
    bool allowsCleartext() const { return allowCleartext_; }

    // Why a request to url must not go out; nothing when it may.
    std::optional<TrustProblem> refusal(const QUrl &url) const;
    // Why a redirect must not be followed: never from https to anything else, and never to an
    // address refusal() refuses.
    std::optional<TrustProblem> redirectRefusal(const QUrl &from, const QUrl &to) const;

    // What the user is told of a certificate's errors: the one that says most.
    static TrustProblem problemOf(const QList<QSslError> &errors);
    // An address of this computer: a loopback address, or the name localhost.
    static bool isLoopback(const QString &host);

  private:
    QList<QSslCertificate> extra_;
    QSslConfiguration configuration_;
    bool allowCleartext_;
};

} // namespace tarnwell::core
