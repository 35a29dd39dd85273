// A TLS peer for the HTTPS tests that redirects wherever its path says.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>

namespace tarnwell::testing {

// A TLS peer with the good certificate whose every answer is a 302 to the Location its path
// names: /to/<address>.
class RedirectingTlsServer : public QTcpServer {
  public:
    // An unreadable certificate file gives a null certificate through value(0), and a key file
    // that cannot be opened leaves key_ null; the key is read as an EC key. Listening on port 0
    // lets the system pick the port that origin() reports.
    RedirectingTlsServer(const QString &certificateFile, const QString &keyFile)
        : certificate_(QSslCertificate::fromPath(certificateFile).value(0))
    {
        QFile key(keyFile);
        if (key.open(QIODevice::ReadOnly))
            key_ = QSslKey(&key, QSsl::Ec);
        listen(QHostAddress::LocalHost, 0);
    }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

  protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        // Each readyRead is answered on its own from the bytes read in it, and the socket is then
        // closed.
        connect(socket, &QSslSocket::readyRead, socket, [socket] {
            const QByteArray head = socket->readAll();
            const QByteArray target = head.mid(4, head.indexOf(' ', 4) - 4);
            if (target == "/landed") {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nlanded");
            } else {
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + target.mid(4) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
            socket->disconnectFromHost();
        });
        // Each socket is parented to the server and freed by deleteLater once its peer
        // disconnects.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

  private:
    QSslCertificate certificate_;
    QSslKey key_;
};

} // namespace tarnwell::testing
