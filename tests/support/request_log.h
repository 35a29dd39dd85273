// Reading what a test server was asked: the demo server's request log, and a GET over TLS that
// trusts exactly the server's own certificate, for reading the log of a server the client under
// test must refuse.
#pragma once

#include "demo_server_process.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

namespace tarnwell::testing {

// Requests the server saw whose target starts with prefix, targets as sent.
inline QStringList requestsTo(DemoServerProcess &server, const std::string &prefix)
{
    QStringList out;
    for (const std::string &r : server.requests()) {
        const auto space = r.find(' ');
        if (space != std::string::npos && r.compare(space + 1, prefix.size(), prefix) == 0)
            out << QString::fromStdString(r.substr(space + 1));
    }
    return out;
}

// The body of a GET of url that accepts only the certificate in certificateFile, whatever its
// errors; "(failed: why)" when there is no whole answer within timeoutMs.
inline QByteArray getTrusting(const QString &url, const QString &certificateFile, int timeoutMs = 15000)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    const QList<QSslCertificate> expected = QSslCertificate::fromPath(certificateFile);
    QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [reply, expected](const QList<QSslError> &errors) {
            if (!expected.isEmpty() && reply->sslConfiguration().peerCertificate() == expected.first())
                reply->ignoreSslErrors(errors);
        });
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(timeoutMs) || reply->error() != QNetworkReply::NoError)
        return "(failed: " + reply->errorString().toUtf8() + ')';
    QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace tarnwell::testing
