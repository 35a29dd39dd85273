// The web views' trust against the demo server over TLS on loopback, with certificates made here
// by openssl: a page whose certificate chains to the extra authorities loads; any other
// certificate refuses the page before a request reaches the server, with no question asked; and
// no page request goes by http to a host the catalogue reaches by https.

#include "browsing_fixture.h"
#include "core/transport_security.h"
#include "redirecting_tls_server.h"
#include "request_log.h"
#include "test_certificates.h"
#include "ui/shell_app.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>

using namespace browsing_test;
using tarnwell::browsing::LoadEnd;
using tarnwell::testing::DemoServerProcess;
using tarnwell::testing::getTrusting;

Q_DECLARE_METATYPE(tarnwell::browsing::LoadEnd)

namespace {

Endpoints httpsEndpoints(int port, const std::string &name = "127.0.0.1")
{
    const std::string host = "https://" + name + ":" + std::to_string(port);
    return Endpoints{host, host, host, host, kBannerSiteId};
}

// How the program hands the core's reading of the extra CA file to the web views.
QByteArray extraAuthorities(const QString &caFile)
{
    QByteArray pem;
    const tarnwell::core::TransportSecurity security(tarnwell::core::TransportOptions{caFile, false});
    for (const QSslCertificate &authority : security.extraAuthorities())
        pem += authority.toPem();
    return pem;
}

// Navigates the news page to url and waits for the end of that load, wherever redirects took it.
LoadEnd loadNews(tarnwell::ui::WebPages &pages, const QUrl &url)
{
    QSignalSpy ended(&pages.newsPage(), &tarnwell::ui::WebSlot::loadEnded);
    pages.newsPage().navigate(url);
    const auto end = [&]() -> std::optional<LoadEnd> {
        for (const QList<QVariant> &e : ended)
            if (e.at(0).value<LoadEnd>() != LoadEnd::Stopped)
                return e.at(0).value<LoadEnd>();
        return std::nullopt;
    };
    (void)QTest::qWaitFor([&] { return end().has_value(); }, kLoadTimeoutMs);
    return end().value_or(LoadEnd::Stopped);
}

} // namespace

class TestWebTrust : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString folder_;

    QString file(const QString &name) const { return dir_.filePath(name); }

    std::unique_ptr<DemoServerProcess> tlsServer(const QString &certificate) const
    {
        return std::make_unique<DemoServerProcess>(
            std::vector<std::string>{"--tls-cert", file(certificate + u".pem"_s).toStdString(), "--tls-key",
                                     file(u"leaf.key"_s).toStdString()});
    }

  private slots:
    void initTestCase()
    {
        qRegisterMetaType<LoadEnd>();
        QVERIFY(dir_.isValid());
        QCOMPARE(tarnwell::testing::makeCertificates(dir_.path()), QString());
        folder_ = dir_.filePath(u"program"_s);
        QVERIFY(makeProgramFolder(folder_));
    }

    void certificates_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("withCa");
        QTest::addColumn<bool>("loads");
        // First: the engine remembers a certificate accepted for a host until the program ends.
        QTest::newRow("CA not given") << u"good"_s << false << false;
        QTest::newRow("issued by the extra CA") << u"good"_s << true << true;
        QTest::newRow("another host's") << u"other"_s << true << false;
        QTest::newRow("expired") << u"expired"_s << true << false;
        QTest::newRow("self-signed") << u"self"_s << true << false;
    }

    // A page over https loads only when its certificate chains to the extra authorities for its
    // host; a refused one fails the load and its request never reaches the server.
    void certificates()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, withCa);
        QFETCH(bool, loads);
        auto server = tlsServer(certificate);
        const Endpoints ep = httpsEndpoints(server->port());
        Window w(folder_, ep);
        w.pages->module().setExtraAuthorities(withCa ? extraAuthorities(file(u"ca.pem"_s)) : QByteArray());

        const QUrl news = url(ep.newsUrl());
        QCOMPARE(loadNews(*w.pages, news), loads ? LoadEnd::Succeeded : LoadEnd::Failed);

        const QByteArray log = getTrusting(u"https://127.0.0.1:%1/admin/requests"_s.arg(server->port()),
                                           file(certificate + u".pem"_s), kLoadTimeoutMs);
        QVERIFY2(!log.startsWith("(failed"), log.constData());
        QCOMPARE(log.contains("/list_news_1.html"), loads);
    }

    // With the catalogue on https, an http page of the same host is blocked before it leaves,
    // whatever port it names; another host by http still loads.
    void noClearTextToTheCatalogueHost()
    {
        auto secure = tlsServer(u"good"_s);
        DemoServerProcess plain;
        Window w(folder_, httpsEndpoints(secure->port()));
        w.pages->module().setExtraAuthorities(extraAuthorities(file(u"ca.pem"_s)));

        const QUrl sameHost(u"http://127.0.0.1:%1/list_news_1.html"_s.arg(plain.port()));
        QCOMPARE(loadNews(*w.pages, sameHost), LoadEnd::Failed);
        QCOMPARE(plain.countRequests("GET /list_news_1.html"), 0);

        const QUrl otherHost(u"http://localhost:%1/list_news_1.html?other"_s.arg(plain.port()));
        QCOMPARE(loadNews(*w.pages, otherHost), LoadEnd::Succeeded);
        QCOMPARE(plain.countRequests("GET /list_news_1.html?other"), 1);
    }

    // A redirect from the https catalogue host down to http is refused; one that stays on https
    // is followed.
    void noRedirectDownToHttp()
    {
        tarnwell::testing::RedirectingTlsServer tls(file(u"good.pem"_s), file(u"leaf.key"_s));
        QVERIFY(tls.isListening());
        DemoServerProcess plain;
        Window w(folder_, httpsEndpoints(tls.serverPort()));
        w.pages->module().setExtraAuthorities(extraAuthorities(file(u"ca.pem"_s)));

        QCOMPARE(loadNews(*w.pages, QUrl(tls.origin() + u"/to/"_s + tls.origin() + u"/landed"_s)),
                 LoadEnd::Succeeded);
        QCOMPARE(pageText(w.view(u"corva"_s)), u"landed"_s);

        const QString down = u"http://127.0.0.1:%1/list_news_1.html"_s.arg(plain.port());
        QCOMPARE(loadNews(*w.pages, QUrl(tls.origin() + u"/to/"_s + down)), LoadEnd::Failed);
        QCOMPARE(plain.countRequests("GET /list_news_1.html"), 0);
    }

    // The program gives its views the extra CA file its core reads. By the name localhost: the
    // engine would take 127.0.0.1's certificate as accepted above.
    void theProgramTrustsItsExtraCaFile()
    {
        auto server = tlsServer(u"good"_s);
        tarnwell::ui::ShellOptions options = appOptions(folder_, dir_.path(), u"program"_s);
        options.client.endpoints = httpsEndpoints(server->port(), "localhost");
        options.client.transfers.transport.extraCaFile = file(u"ca.pem"_s);
        tarnwell::ui::TarnwellApp app(options);
        QVERIFY(app.start());

        const QUrl news = url(options.client.endpoints.newsUrl());
        QCOMPARE(loadNews(*app.webPages(), news), LoadEnd::Succeeded);
    }
};

QTEST_MAIN(TestWebTrust)
#include "tst_web_trust.moc"
