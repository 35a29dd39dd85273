// What the user is told when Tarnwell refuses a host: through the whole program against the demo
// server over TLS with a certificate made here, and the once-per-host rule of the message.

#include "app_fixture.h"
#include "core/transfer.h"
#include "test_certificates.h"
#include "ui/trust_presenter.h"

#include <QAbstractButton>
#include <QNetworkAccessManager>

using namespace app_test;
using tarnwell::core::TrustProblem;
using tarnwell::testing::DemoServerProcess;

class TrustMessagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir certificates_;

  private slots:
    void initTestCase()
    {
        QVERIFY(certificates_.isValid());
        QCOMPARE(tarnwell::testing::makeCertificates(certificates_.path()), QString());
    }

    // Connect to a catalogue whose certificate has expired: the message window names the host
    // and the reason, with nothing to press but OK. The next Connect to the same host says
    // only what a failed Connect says.
    void expiredCertificateToldOnce()
    {
        DemoServerProcess server({"--tls-cert", certificates_.filePath(u"expired.pem"_s).toStdString(),
                                  "--tls-key", certificates_.filePath(u"leaf.key"_s).toStdString()});
        tarnwell::core::TransferSettings settings;
        settings.transport.extraCaFile = certificates_.filePath(u"ca.pem"_s);
        CatalogApp a(server.port(), settings, true, quietDesktop(), [&server](tarnwell::ui::ShellOptions &o) {
            o.client.endpoints = endpointsFor(server.port(), "https://");
        });
        QVERIFY(a.ok());

        QVERIFY(!a.connectToServer());
        const QString host = u"127.0.0.1:%1"_s.arg(server.port());
        QCOMPARE(a.messageText(),
                 u"The secure connection to %1 was refused: its certificate has expired."_s.arg(host));
        const tarnwell::ui::MessageWindow *w = a.app->messages().window();
        QCOMPARE(w->findChildren<QAbstractButton *>().size(), 1);
        QVERIFY(a.messagePicture("stop"));

        a.closeMessage();
        QVERIFY(!a.connectToServer());
        QCOMPARE(a.messageText(), u"The connection to Internet is not active, retry..."_s);
    }

    // One message per host, each naming its own host; every reason in words of its own.
    void oncePerHostWithItsReason()
    {
        QNetworkAccessManager network;
        tarnwell::core::TransferManager transfers(&network, tarnwell::core::TransferSettings{});
        tarnwell::ui::TrustPresenter presenter(transfers);
        QSignalSpy messages(&presenter, &tarnwell::ui::TrustPresenter::message);
        for (const char *address : {"http://a.example/one", "http://a.example/two", "http://b.example:81/"}) {
            QSignalSpy finished(
                transfers.fetchText(tarnwell::core::Purpose::Page, QUrl(QString::fromLatin1(address))),
                &tarnwell::core::Transfer::finished);
            QVERIFY(finished.wait(kWaitMs));
        }
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages.at(0).at(0).toString().startsWith(u"a.example is not secure"_s));
        QVERIFY(messages.at(1).at(0).toString().startsWith(u"b.example:81 is not secure"_s));
        QCOMPARE(messages.at(0).at(1).value<tarnwell::core::MessageKind>(),
                 tarnwell::core::MessageKind::Error);

        QSet<QString> texts;
        for (TrustProblem p :
             {TrustProblem::Expired, TrustProblem::NotYetValid, TrustProblem::WrongHost,
              TrustProblem::UnknownIssuer, TrustProblem::SelfSigned, TrustProblem::Revoked,
              TrustProblem::Unverifiable, TrustProblem::Downgrade, TrustProblem::ClearText}) {
            const QString text = tarnwell::ui::trustRefusalText(QUrl(u"https://cat.example:8443/x"_s), p);
            QVERIFY2(text.contains(u"cat.example:8443"_s), qPrintable(text));
            texts.insert(text);
        }
        QCOMPARE(texts.size(), 9);
    }
};

QTEST_MAIN(TrustMessagesTest)
#include "tst_trust_messages.moc"
