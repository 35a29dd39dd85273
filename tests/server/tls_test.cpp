// HTTPS with --tls-cert and --tls-key: the same routes and bytes, handshakes that fail reach no
// route, and unusable certificate options stop the start.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "demo_server_process.h"
#include "run_program.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

class Tls : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so it writes into the string's buffer; a null
        // return fails SetUp.
        std::string pattern = (fs::temp_directory_path() / "tarnwell-tls-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir_ = pattern;
        makeCertificate("good", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
        // "other" has its own key pair, so a client trusting only it rejects a server that
        // presents "good".
        makeCertificate("other", "127.0.0.1", "IP:127.0.0.1");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A self-signed certificate and its key, good for a day.
    void makeCertificate(const std::string &name, const std::string &commonName, const std::string &altNames)
    {
        // -nodes leaves the key unencrypted so the server can load it without a passphrase, and a
        // nonzero exit fails the test with openssl's output.
        const auto run =
            runProgram({TARNWELL_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=" + commonName,
                        "-addext", "subjectAltName=" + altNames, "-keyout", key(name), "-out", cert(name)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::string cert(const std::string &name) const { return (dir_ / (name + ".crt")).string(); }
    std::string key(const std::string &name) const { return (dir_ / (name + ".key")).string(); }

    std::vector<std::string> tlsArgs(const std::string &name) const
    {
        // Every TLS server in these tests starts with --no-seed, using the cert and key from the
        // fixture folder.
        return {"--no-seed", "--tls-cert", cert(name), "--tls-key", key(name)};
    }

    // A client that trusts only the certificate `trusted`.
    std::unique_ptr<httplib::SSLClient> client(const DemoServerProcess &server,
                                               const std::string &trusted) const
    {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
        c->set_ca_cert_path(cert(trusted).c_str());
        c->enable_server_certificate_verification(true);
        // The timeouts bound how long a failed or stalled connection can hold a test.
        c->set_connection_timeout(5);
        c->set_read_timeout(20);
        return c;
    }

    fs::path dir_;
};

TEST_F(Tls, ServesTheSameRoutesAndBytesOverHttps)
{
    DemoServerProcess server(tlsArgs("good"));
    auto c = client(server, "good");
    const auto update = toAnswer(c->Get("/tarnfold/update.php"));
    EXPECT_EQ(update.status, 200);
    EXPECT_EQ(update.body, "1.0\rTarnwell.upd\r");
    EXPECT_EQ(update.contentType, "text/plain; charset=windows-1252");
    EXPECT_EQ(toAnswer(c->Get("/tarnfold/log.php?id=abc123&client=Tarnwell")).body, "ok\r");
    EXPECT_EQ(toAnswer(c->Get("/tarnfold/list.php?id=abc123&client=Tarnwell")).body, "1\rempty\r");
    EXPECT_EQ(toAnswer(c->Get("/nothing")).status, 404);
    const auto posted = toAnswer(
        c->Post("/admin/misbehave?path=/x&mode=body", std::string(100000, 'b'), "application/octet-stream"));
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(toAnswer(c->Get("/x")).body, std::string(100000, 'b'));
}

// What the next issue needs to prove: a client that refuses the server, or speaks no TLS, never
// reaches a route. The request log (GET /admin/requests) lists every routed request.
TEST_F(Tls, HandshakesThatFailReachNoRoute)
{
    DemoServerProcess server(tlsArgs("good"));
    auto good = client(server, "good");
    ASSERT_EQ(toAnswer(good->Post("/admin/requests/clear", "", "text/plain")).status, 200);

    auto distrustful = client(server, "other");
    // The client's verification fails, so no answer arrives and the test expects status 0.
    EXPECT_EQ(toAnswer(distrustful->Get("/tarnfold/update.php")).status, 0);
    // A plain HTTP client on the TLS port sends no handshake, and it must get no answer either.
    httplib::Client plain("127.0.0.1", server.port());
    plain.set_read_timeout(20);
    EXPECT_EQ(toAnswer(plain.Get("/tarnfold/update.php")).status, 0);

    // The log was cleared above, so an empty log shows that neither failed attempt was routed. The
    // next request then shows that routed requests do appear.
    EXPECT_EQ(toAnswer(good->Get("/admin/requests")).body, "");
    ASSERT_EQ(toAnswer(good->Get("/tarnfold/update.php")).status, 200);
    EXPECT_EQ(toAnswer(good->Get("/admin/requests")).body, "GET /tarnfold/update.php\n");
}

TEST_F(Tls, UnusableCertificateOptionsStopTheStart)
{
    {
        // An existing file whose content is not PEM.
        std::ofstream(dir_ / "not.pem") << "not a certificate\n";
    }
    const std::string notPem = (dir_ / "not.pem").string();
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    // None of these option sets can give a working certificate and key pair, so constructing the
    // server must throw for each one.
    const std::vector<Case> cases = {
        {"a certificate without its key", {"--tls-cert", cert("good")}},
        {"a key without its certificate", {"--tls-key", key("good")}},
        {"no such certificate", {"--tls-cert", (dir_ / "missing.crt").string(), "--tls-key", key("good")}},
        {"a certificate that is not one", {"--tls-cert", notPem, "--tls-key", key("good")}},
        {"the key of another certificate", {"--tls-cert", cert("good"), "--tls-key", key("other")}},
    };
    for (const auto &c : cases)
        EXPECT_THROW(DemoServerProcess{c.args}, std::runtime_error) << c.name;
}

} // namespace
} // namespace tarnwell::testing
