// HTTPS through the client core against the demo server on loopback, with certificates made
// here by openssl: Connect, a torrent and a signed patch over a verified connection; every bad
// certificate refused before any request reaches the server, with nothing written; no redirect
// from https to http; the rule of trust itself for plain http and redirects.

#include "core/transport_security.h"
#include "core_fixture.h"
#include "redirecting_tls_server.h"
#include "test_certificates.h"
#include "update_fixture.h"

#include <QNetworkReply>
#include <QSslKey>
#include <QSslSocket>

using namespace core_test;
using tarnwell::testing::DemoServerProcess;
using tarnwell::testing::getTrusting;
using tarnwell::testing::RedirectingTlsServer;
using Outcome = TorrentFetchController::Outcome;

// Drives the client core over HTTPS against a demo server process, and checks TransportSecurity's
// rule of trust directly. initTestCase must run first: it fills the certificate folder that
// cert(), caFile() and tlsServer() read, and it builds the signed patch that the first test
// serves. Each test that talks to a server builds a Client or a TransferManager that trusts only
// the extra CA file, or no extra file, and spies on trustRefused. It then checks outcomes, the
// files written, and the server's own request log, fetched with getTrusting. Each _data table
// feeds the QFETCH columns of the test with the same name.
Q_DECLARE_METATYPE(tarnwell::core::TrustProblem)

namespace {

// Upper bound in milliseconds for every signal wait and qWaitFor below; a transfer that has not
// ended by then fails the test.
constexpr int kWaitMs = 15000;

} // namespace

// Each private slot is one test; the certificate and patch folders live as long as the test
// object, so every test sees what initTestCase made.
class HttpsTest : public QObject {
    Q_OBJECT

    QTemporaryDir certificates_;
    // Holds the readme and the patch built from it; patchFile_ is set in initTestCase and handed
    // to the server in connectFetchAndPatchOverHttps.
    QTemporaryDir patches_;
    QString patchFile_;

    // Turns a short name such as "good" into its .pem path in the certificate folder, so the data
    // rows name certificates without paths.
    QString cert(const QString &name) const { return certificates_.filePath(name + u".pem"_s); }
    QString caFile() const { return cert(u"ca"_s); }

    // Starts a demo server that serves TLS with the given certificate. Every certificate is paired
    // with the same leaf.key, and the TLS flags are appended after any arguments the caller
    // passes, such as the update options.
    std::unique_ptr<DemoServerProcess> tlsServer(const QString &certificate,
                                                 std::vector<std::string> extra = {})
    {
        extra.insert(extra.end(), {"--tls-cert", certificate.toStdString(), "--tls-key",
                                   certificates_.filePath(u"leaf.key"_s).toStdString()});
        return std::make_unique<DemoServerProcess>(extra);
    }

    // Settings whose transport adds caFile to the trusted authorities; the "CA not given" row
    // passes an empty path here.
    static TransferSettings trusting(const QString &caFile)
    {
        TransferSettings settings;
        settings.transport.extraCaFile = caFile;
        return settings;
    }

    static std::string httpsHost(const DemoServerProcess &server)
    {
        return "https://127.0.0.1:" + std::to_string(server.port());
    }

  private slots:
    // The empty QString comparisons mean that makeCertificates and makePatch returned no error
    // text. The patch is version 1.1, is signed with the test secret key, and holds one 4096-byte
    // readme.
    void initTestCase()
    {
        // Lets trustRefused arguments caught by QSignalSpy be read back with
        // value<TrustProblem>().
        qRegisterMetaType<TrustProblem>();
        QVERIFY(certificates_.isValid() && patches_.isValid());
        QCOMPARE(tarnwell::testing::makeCertificates(certificates_.path()), QString());
        const QString readme = patches_.filePath(u"readme.txt"_s);
        QVERIFY(tarnwell::updatetest::writeBytes(readme, QByteArray(4096, 'r')));
        patchFile_ = patches_.filePath(u"Tarnwell.upd"_s);
        QCOMPARE(tarnwell::updatetest::makePatch(u"1.1"_s, tarnwell::updatetest::testSecretKeyFile(),
                                                 patchFile_, {readme}),
                 QString());
    }

    // The catalogue, a torrent and the update, each over https to a server whose certificate
    // chains to the extra CA file only.
    void connectFetchAndPatchOverHttps()
    {
        // The server offers version 1.1 with the patch from initTestCase, so the update check
        // below has something to offer.
        auto server = tlsServer(cert(u"good"_s),
                                {"--update-version", "1.1", "--update-patch", patchFile_.toStdString()});
        Client c(httpsHost(*server), trusting(caFile()));
        QSignalSpy refused(&c.client->transfers(), &TransferManager::trustRefused);
        QSignalSpy offered(&c.client->update(), &UpdateClient::offered);
        // The patch download writes into the tools folder, so the folder has to exist before
        // startDownload.
        QVERIFY(QDir().mkpath(c.client->installation().toolsFolder()));

        QVERIFY(c.connectAndWait());
        QVERIFY(c.isConnected());
        QVERIFY(!c.names().isEmpty());

        QStringList handedOff;
        // Replaces the real hand-off with one that only records the path, so the test can read the
        // stored torrent.
        c.client->torrents().setHandOff([&handedOff](const QString &path) { handedOff << path; });
        QSignalSpy fetched(&c.client->torrents(), &TorrentFetchController::finished);
        // Takes the first catalogue row that Connect filled in; the names check above ensures
        // there is at least one.
        const tarnwell::protocol::TorrentRecord record = c.client->pages().catalogRows().at(0).record;
        c.client->torrents().openTorrent(record);
        QVERIFY(fetched.wait(kWaitMs));
        QCOMPARE(fetched.first().first().value<Outcome>(), Outcome::HandedOff);
        QCOMPARE(handedOff.size(), 1);
        // Fetches the same torrent URL outside the client, trusting the good certificate, to have
        // bytes to compare with. A bencoded torrent begins with 'd'.
        const QByteArray sent = getTrusting(
            QString::fromStdString(c.client->endpoints().torrentUrl(record.id, record.serverFileName)),
            cert(u"good"_s));
        QVERIFY(sent.startsWith('d'));
        QCOMPARE(tarnwell::updatetest::readBytes(handedOff.first()), sent);

        // The offer may already have arrived before the wait began, so a non-empty spy passes as
        // well.
        QVERIFY(offered.wait(kWaitMs) || !offered.isEmpty());
        QSignalSpy stored(&c.client->update(), &UpdateClient::downloadSucceeded);
        QSignalSpy failed(&c.client->update(), &UpdateClient::downloadFailed);
        c.client->update().startDownload();
        // Waits for either outcome, so a failed download shows up in the next check instead of as
        // a timeout.
        QVERIFY(QTest::qWaitFor([&] { return !stored.isEmpty() || !failed.isEmpty(); }, kWaitMs));
        QCOMPARE(failed.size(), 0);
        QVERIFY(c.client->update().isPatchPending());
        QCOMPARE(refused.size(), 0);

        // The requests really went over TLS: the same port refuses plain http.
        QVERIFY(server->get("/tarnfold/update.php").status == 0);
    }

    // Each row pairs a certificate with whether the CA is trusted and the problem expected; the
    // last row uses the good certificate, so the missing CA is the only fault.
    void badCertificateRefused_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("withCa");
        QTest::addColumn<TrustProblem>("problem");
        QTest::newRow("another host's") << u"other"_s << true << TrustProblem::WrongHost;
        QTest::newRow("expired") << u"expired"_s << true << TrustProblem::Expired;
        QTest::newRow("self-signed") << u"self"_s << true << TrustProblem::SelfSigned;
        QTest::newRow("CA not given") << u"good"_s << false << TrustProblem::UnknownIssuer;
    }

    // Connect, a torrent and the patch all fail as a failed request does; the refusal names
    // the host and the reason; nothing is written and no request reaches the server.
    void badCertificateRefused()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, withCa);
        QFETCH(TrustProblem, problem);
        auto server = tlsServer(cert(certificate));
        Client c(httpsHost(*server), trusting(withCa ? caFile() : QString()));
        QSignalSpy refused(&c.client->transfers(), &TransferManager::trustRefused);
        // The folder the patch is written to first: a refused download must leave it as it was.
        QVERIFY(QDir().mkpath(c.client->installation().toolsFolder()));
        // A snapshot of the program folder, compared after all three refused attempts.
        const QStringList before = filesBelow(c.programDir.path());

        // connectAndWait returns once Connect has ended, even when it failed, so isConnected tells
        // the refusal apart.
        QVERIFY(c.connectAndWait());
        QVERIFY(!c.isConnected());

        QSignalSpy fetched(&c.client->torrents(), &TorrentFetchController::finished);
        // A record with id 7 that is made up for the test; the request is refused before it could
        // reach the server.
        c.client->torrents().openTorrent({7, "Seven[127.0.0.1].torrent", "", 0, 0, 0});
        QVERIFY(fetched.wait(kWaitMs));
        QCOMPARE(fetched.first().first().value<Outcome>(), Outcome::RequestFailed);

        QSignalSpy patchFailed(&c.client->update().download(), &PatchDownload::failed);
        // Starts the patch download directly, with no update offer first.
        c.client->update().download().start(u"Tarnwell.upd"_s);
        QVERIFY(patchFailed.wait(kWaitMs));

        QCOMPARE(filesBelow(c.programDir.path()), before);
        // At least one refusal comes from each of Connect, the torrent and the patch; more are
        // accepted.
        QVERIFY(refused.size() >= 3);
        for (const QList<QVariant> &r : refused) {
            QCOMPARE(r.at(0).toUrl().host(), u"127.0.0.1"_s);
            QCOMPARE(r.at(0).toUrl().port(), server->port());
            QCOMPARE(r.at(1).value<TrustProblem>(), problem);
        }
        // Reads the server's request log while trusting the very certificate it presents, so this
        // fetch is not refused the way the client's requests are.
        const QByteArray log =
            getTrusting(u"https://127.0.0.1:%1/admin/requests"_s.arg(server->port()), cert(certificate));
        QVERIFY2(!log.contains("tarnfold") && !log.contains("download.php") && !log.contains("/update/"),
                 log.constData());
        // A log text beginning with "(failed" would let the contains checks above pass without a
        // real log.
        QVERIFY2(!log.startsWith("(failed"), log.constData());
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("toHttp");
        QTest::newRow("https to http") << true;
        QTest::newRow("https to https") << false;
    }

    // A redirect from https to http is refused before anything goes to the http address;
    // one that stays on https is followed.
    void redirects()
    {
        QFETCH(bool, toHttp);
        // A request for /to/ followed by an address is answered with a redirect to that address,
        // as the URL built below relies on.
        RedirectingTlsServer tls(cert(u"good"_s), certificates_.filePath(u"leaf.key"_s));
        QVERIFY(tls.isListening());
        // Counts every connection to the http address; a refused downgrade must leave the count at
        // 0.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        int plainConnections = 0;
        connect(&plain, &QTcpServer::newConnection, this, [&plainConnections] { ++plainConnections; });
        const QString target =
            toHttp ? u"http://127.0.0.1:%1/landed"_s.arg(plain.serverPort()) : tls.origin() + u"/landed"_s;

        QNetworkAccessManager network;
        // A bare TransferManager, without Client, so the result of a single page fetch can be
        // inspected.
        TransferManager transfers(&network, trusting(caFile()));
        QSignalSpy refused(&transfers, &TransferManager::trustRefused);
        Transfer *t = transfers.fetchText(Purpose::Page, QUrl(tls.origin() + u"/to/"_s + target));
        QSignalSpy finished(t, &Transfer::finished);
        QVERIFY(finished.wait(kWaitMs));
        const auto result = finished.first().first().value<TransferResult>();
        if (toHttp) {
            QCOMPARE(result.error, TransferError::Insecure);
            QCOMPARE(result.trustProblem, std::optional(TrustProblem::Downgrade));
            QCOMPARE(result.refusedAddress, QUrl(target));
            QCOMPARE(refused.size(), 1);
            QCOMPARE(plainConnections, 0);
        } else {
            QCOMPARE(result.error, TransferError::None);
            QCOMPARE(result.body, QByteArray("landed"));
            QCOMPARE(refused.size(), 0);
        }
    }

    // Plain http leaves only for this computer unless the build allows clear text; a redirect
    // never leaves https and obeys the same rule.
    void ruleOfTrust_data()
    {
        // Rows with an empty "from" test refusal() of a first address; the others test
        // redirectRefusal(from, to). Loopback covers the whole 127/8 range, ::1, and "localhost"
        // in any case, but not a name that only begins with "localhost". ftp is refused even when
        // clear text is allowed. Going from https to http is a Downgrade even to loopback and even
        // when clear text is allowed.
        QTest::addColumn<bool>("allowCleartext");
        QTest::addColumn<QString>("from"); // empty: a first address
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("problem"); // -1: allowed
        const int allowed = -1;
        const int clear = int(TrustProblem::ClearText);
        const int down = int(TrustProblem::Downgrade);
        QTest::newRow("https anywhere") << false << u""_s << u"https://cat.example/x"_s << allowed;
        QTest::newRow("http to 127.0.0.1") << false << u""_s << u"http://127.0.0.1:8642/x"_s << allowed;
        QTest::newRow("http to 127.8.9.10") << false << u""_s << u"http://127.8.9.10/x"_s << allowed;
        QTest::newRow("http to ::1") << false << u""_s << u"http://[::1]:8642/x"_s << allowed;
        QTest::newRow("http to localhost") << false << u""_s << u"HTTP://LocalHost/x"_s << allowed;
        QTest::newRow("http elsewhere") << false << u""_s << u"http://cat.example/x"_s << clear;
        QTest::newRow("http to a LAN address") << false << u""_s << u"http://192.168.1.2/x"_s << clear;
        QTest::newRow("localhost as a subdomain")
            << false << u""_s << u"http://localhost.example/x"_s << clear;
        QTest::newRow("http elsewhere, allowed") << true << u""_s << u"http://cat.example/x"_s << allowed;
        QTest::newRow("ftp") << true << u""_s << u"ftp://127.0.0.1/x"_s << clear;
        QTest::newRow("redirect https to http")
            << true << u"https://cat.example/"_s << u"http://cat.example/"_s << down;
        QTest::newRow("redirect https to loopback http")
            << false << u"https://127.0.0.1/"_s << u"http://127.0.0.1/"_s << down;
        QTest::newRow("redirect loopback http to http elsewhere")
            << false << u"http://127.0.0.1/"_s << u"http://cat.example/"_s << clear;
        QTest::newRow("redirect http to https")
            << false << u"http://127.0.0.1/"_s << u"https://cat.example/"_s << allowed;
    }

    void ruleOfTrust()
    {
        QFETCH(bool, allowCleartext);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, problem);
        // The first option is the CA file, which is empty here; the second allows clear text.
        const TransportSecurity security(TransportOptions{{}, allowCleartext});
        const auto got =
            from.isEmpty() ? security.refusal(QUrl(to)) : security.redirectRefusal(QUrl(from), QUrl(to));
        // No refusal maps to -1, the table's value for allowed.
        QCOMPARE(got ? int(*got) : -1, problem);
    }

    // Refused before it goes out, yet ended the way every failure ends: after the caller connected.
    void clearTextRequestNeverLeaves()
    {
        QNetworkAccessManager network;
        // Default settings do not allow clear text, so http to a host other than this computer is
        // refused.
        TransferManager transfers(&network, TransferSettings{});
        QSignalSpy refused(&transfers, &TransferManager::trustRefused);
        Transfer *t = transfers.fetchText(Purpose::Login, QUrl(u"http://cat.example/tarnfold/log.php"_s));
        // The transfer still reports running just after fetchText, so its finished signal comes
        // later and reaches the spy connected on the next line.
        QVERIFY(t->isRunning());
        QSignalSpy finished(t, &Transfer::finished);
        QVERIFY(finished.wait(kWaitMs));
        const auto result = finished.first().first().value<TransferResult>();
        QCOMPARE(result.error, TransferError::Insecure);
        QCOMPARE(result.trustProblem, std::optional(TrustProblem::ClearText));
        QCOMPARE(refused.size(), 1);
        // The manager parents every reply it creates, so no child reply means no request was ever
        // made.
        QVERIFY(network.findChildren<QNetworkReply *>().isEmpty());
    }

    // An extra CA file adds to the system's authorities; it does not replace them.
    void extraAuthoritiesKeepTheSystemOnes()
    {
        const TransportSecurity plain;
        const TransportSecurity extra(TransportOptions{caFile(), false});
        const auto system = QSslConfiguration::systemCaCertificates();
        // The CA file holds exactly one certificate.
        QCOMPARE(extra.extraAuthorities().size(), 1);
        QVERIFY(extra.configuration().caCertificates().contains(extra.extraAuthorities().first()));
        for (const QSslCertificate &c : system)
            QVERIFY(extra.configuration().caCertificates().contains(c));
        // An instance without the extra file lacks it, so the extra authority belongs to that
        // configuration and is not added to a shared default.
        QVERIFY(!plain.configuration().caCertificates().contains(extra.extraAuthorities().first()));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(HttpsTest)
#include "tst_https.moc"
