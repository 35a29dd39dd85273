// Torrents sent to a BitTorrent client by its remote interface, against the real daemons
// (transmission-daemon, qbittorrent-nox) on loopback ports, with and without a log-in: the
// torrents arrive (their info-hashes listed by the client), a batch logs in once, the options
// reach the client, a wrong password and a client that is down are said in words, a redirect is
// not followed, and the password appears in no log line. The password keeper over a store that
// is there and one that is not (asked once per run).

#include "common/settings/settings_store.h"
#include "core/hand_off_settings.h"
#include "core/remote_hand_off.h"
#include "core/secret_store.h"
#include "core/transfer.h"
#include "memory_secret_store.h"
#include "remote_daemons.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace tarnwell::core;
using remote_test::makeTorrent;
using remote_test::MemorySecretStore;
using remote_test::RemoteDaemon;

// Exercises RemoteClient, PasswordKeeper, RemoteHandOff and the hand-off settings reader against
// daemons that RemoteDaemon starts on loopback, with torrents built by makeTorrent. A typical test
// builds a TransferManager over the shared network_, makes a RemoteClientConfig with configFor,
// calls send or test, and waits on the sent or tested signal. The RemoteReport from that signal
// carries an outcome and a sentence. Request paths seen through TransferManager::started are used
// to count log-ins. LogCapture gathers every message while it is alive, and the keeper tests use a
// MemorySecretStore with a prompt lambda that counts how often it is asked.
Q_DECLARE_METATYPE(RemoteDaemon::Kind)
Q_DECLARE_METATYPE(tarnwell::core::RemoteOutcome)

namespace {

// Limit in milliseconds for each signal wait and QTRY loop against a daemon.
constexpr int kWaitMs = 20000;
// The same user and password set up the daemon and the client; passwordInNoLogLine also searches
// the log for this password and for its Base64 form.
const QString kUser = u"tarn"_s;
const QString kPassword = u"s3cret-Pa55-w0rd"_s;

// Any kind other than Transmission becomes RemoteClientKind::QBittorrent. The empty defaults for
// user and password give a client with no log-in.
RemoteClientConfig configFor(RemoteDaemon::Kind kind, const QString &address, const QString &user = {},
                             const QString &password = {})
{
    RemoteClientConfig c;
    c.kind = kind == RemoteDaemon::Kind::Transmission ? RemoteClientKind::Transmission
                                                      : RemoteClientKind::QBittorrent;
    c.address = QUrl(address);
    c.user = user;
    c.password = password;
    return c;
}

// Every log line while it lives.
class LogCapture {
  public:
    // Clears the shared line list, so each capture starts empty. It turns on debug output for the
    // tarnwell categories, so the request logging is emitted, and keeps the previous handler so it
    // can be put back.
    LogCapture()
    {
        lines().clear();
        QLoggingCategory::setFilterRules(u"tarnwell.*.debug=true"_s);
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts the previous handler back and resets the filter rules; the captured lines stay in the
    // static list until the next capture clears them.
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules({});
    }
    // A function-local static list shared by every LogCapture, because a message handler is a
    // plain function and cannot reach an instance.
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }

  private:
    // Stores each message as "category: text", the form the "tarnwell.transfer: POST" check relies
    // on. A null category gives an empty prefix, and the message type is ignored.
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        lines() << QString::fromLatin1(context.category ? context.category : "") + u": "_s + text;
    }
    QtMessageHandler previous_;
};

} // namespace

class RemoteClientTest : public QObject {
    Q_OBJECT

  private slots:
    void batchArrivesOverOneLogIn_data();
    void batchArrivesOverOneLogIn();
    void optionsReachTheClient_data();
    void optionsReachTheClient();
    void wrongPasswordIsSaid_data();
    void wrongPasswordIsSaid();
    void testSaysWhatHappened_data();
    void testSaysWhatHappened();
    void clientDownIsSaid();
    void redirectIsNotFollowed();
    void passwordInNoLogLine();
    void keeperAsksOncePerRunWithoutStore();
    void keeperUsesTheStore();
    void handOffAsksOnceForABatch();
    void settingsAsTheFileHoldsThem_data();
    void settingsAsTheFileHoldsThem();

  private:
    // Shared by all tests; each test builds its own TransferManager over it.
    QNetworkAccessManager network_;
};

// logInPath is the request that begins a session. For Kind::Transmission this is the rpc path
// itself, which every other request also uses, so its count includes the adds.
void RemoteClientTest::batchArrivesOverOneLogIn_data()
{
    QTest::addColumn<RemoteDaemon::Kind>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("logInPath"); // the request that begins a session
    QTest::newRow("transmission, open")
        << RemoteDaemon::Kind::Transmission << QString() << u"/transmission/rpc"_s;
    QTest::newRow("transmission, log-in")
        << RemoteDaemon::Kind::Transmission << kUser << u"/transmission/rpc"_s;
    QTest::newRow("qbittorrent, open")
        << RemoteDaemon::Kind::QBittorrent << QString() << u"/api/v2/auth/login"_s;
    QTest::newRow("qbittorrent, log-in")
        << RemoteDaemon::Kind::QBittorrent << kUser << u"/api/v2/auth/login"_s;
}

void RemoteClientTest::batchArrivesOverOneLogIn()
{
    QFETCH(RemoteDaemon::Kind, kind);
    QFETCH(QString, user);
    QFETCH(QString, logInPath);
    // The daemon asks for a password only in the rows that name a user.
    RemoteDaemon daemon(kind, user, user.isEmpty() ? QString() : kPassword);
    QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));

    TransferManager transfers(&network_);
    QStringList paths;
    // Records the path of every request as it starts, including the handshake and the log-in.
    connect(&transfers, &TransferManager::started, this, [&paths](Transfer *t) { paths << t->url().path(); });
    // The client gets kPassword even in the open rows, where the daemon asks for none.
    RemoteClient client(transfers, configFor(kind, daemon.address(), user, kPassword));
    QSignalSpy sent(&client, &RemoteClient::sent);
    const auto a = makeTorrent("alpha");
    const auto b = makeTorrent("beta");
    const auto c = makeTorrent("gamma");
    // Three sends without waiting in between, so they form one batch that shares a session.
    client.send(u"alpha"_s, a.bytes);
    client.send(u"beta"_s, b.bytes);
    client.send(u"gamma"_s, c.bytes);
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, kWaitMs);
    for (int i = 0; i < 3; ++i) {
        const auto report = sent.at(i).at(1).value<RemoteReport>();
        // The sent signals come in the order of the sends, and the first argument is the name
        // given to send.
        QCOMPARE(sent.at(i).at(0).toString(), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s}.at(i)));
        QCOMPARE(report.outcome, RemoteOutcome::Added);
        QCOMPARE(report.text, u"sent to %1 at 127.0.0.1"_s.arg(remoteClientName(client.config().kind)));
    }
    const auto held = daemon.torrents();
    for (const auto &t : {a, b, c})
        QVERIFY2(held.contains(t.hash), qPrintable(t.hash));
    if (kind == RemoteDaemon::Kind::Transmission) {
        // Both lists are sorted before comparing, because the order of the listing is not the
        // order of the sends.
        QStringList listed = daemon.listedByTransmissionRemote();
        listed.sort();
        QStringList expected{a.hash, b.hash, c.hash};
        expected.sort();
        QCOMPARE(listed, expected);
        // One handshake (its 409), then one request a torrent.
        QCOMPARE(paths.count(logInPath), 4);
    } else {
        // The open qBittorrent daemon gets no log-in request at all; with a user it gets exactly
        // one for the whole batch.
        QCOMPARE(paths.count(logInPath), user.isEmpty() ? 0 : 1);
        QCOMPARE(paths.count(u"/api/v2/torrents/add"_s), 3);
    }

    // The same torrent again: the client has it, and says so its own way.
    client.send(u"alpha"_s, a.bytes);
    // The fourth report belongs to the repeated send of alpha.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 4, kWaitMs);
    const auto again = sent.at(3).at(1).value<RemoteReport>();
    // Kind::Transmission reports the duplicate as AlreadyThere; the other kind reports it as
    // Refused.
    if (kind == RemoteDaemon::Kind::Transmission)
        QCOMPARE(again.outcome, RemoteOutcome::AlreadyThere);
    else
        QCOMPARE(again.outcome, RemoteOutcome::Refused);
    // Still three torrents, so the duplicate was not added again.
    QCOMPARE(daemon.torrents().size(), 3);
}

void RemoteClientTest::optionsReachTheClient_data()
{
    QTest::addColumn<RemoteDaemon::Kind>("kind");
    QTest::newRow("transmission") << RemoteDaemon::Kind::Transmission;
    QTest::newRow("qbittorrent") << RemoteDaemon::Kind::QBittorrent;
}

// Two rounds against one daemon. The paused round sets a save path under "held" and a category;
// the running round uses "running" and no category.
void RemoteClientTest::optionsReachTheClient()
{
    QFETCH(RemoteDaemon::Kind, kind);
    RemoteDaemon daemon(kind, kUser, kPassword);
    QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
    TransferManager transfers(&network_);
    QTemporaryDir saveTo;
    for (const bool paused : {true, false}) {
        RemoteClientConfig config = configFor(kind, daemon.address(), kUser, kPassword);
        config.savePath = saveTo.filePath(paused ? u"held"_s : u"running"_s);
        config.category = paused ? u"linux-isos"_s : QString();
        config.paused = paused;
        // A new client for each config, both over the same TransferManager.
        RemoteClient client(transfers, config);
        QSignalSpy sent(&client, &RemoteClient::sent);
        const auto t = makeTorrent(paused ? "held" : "running");
        client.send(u"t"_s, t.bytes);
        QVERIFY(sent.wait(kWaitMs));
        QCOMPARE(sent.first().at(1).value<RemoteReport>().outcome, RemoteOutcome::Added);
        // The client checks the files it has of a new torrent before it starts or holds it.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.torrents().value(t.hash).settled, kWaitMs);
        // Read once the torrent has settled, so that paused reflects the daemon's final state.
        const auto held = daemon.torrents().value(t.hash);
        QCOMPARE(held.savePath, config.savePath);
        QCOMPARE(held.category, config.category);
        QCOMPARE(held.paused, paused);
    }
}

// Uses the same two daemon kinds.
void RemoteClientTest::wrongPasswordIsSaid_data()
{
    optionsReachTheClient_data();
}

// The daemon requires a log-in. Both a wrong password for the right user and a client with no user
// at all must come back as WrongPassword.
void RemoteClientTest::wrongPasswordIsSaid()
{
    QFETCH(RemoteDaemon::Kind, kind);
    RemoteDaemon daemon(kind, kUser, kPassword);
    QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
    TransferManager transfers(&network_);
    for (const QString &user : {kUser, QString()}) {
        RemoteClient client(transfers, configFor(kind, daemon.address(), user, u"not-it"_s));
        QSignalSpy sent(&client, &RemoteClient::sent);
        client.send(u"x"_s, makeTorrent("x").bytes);
        QVERIFY(sent.wait(kWaitMs));
        const auto report = sent.first().at(1).value<RemoteReport>();
        QCOMPARE(report.outcome, RemoteOutcome::WrongPassword);
        QCOMPARE(report.text, u"%1 at 127.0.0.1 refused the user name or password"_s.arg(
                                  remoteClientName(client.config().kind)));
    }
    // Neither attempt added a torrent.
    QVERIFY(daemon.torrents().isEmpty());
}

void RemoteClientTest::testSaysWhatHappened_data()
{
    QTest::addColumn<RemoteDaemon::Kind>("kind");
    QTest::addColumn<QString>("password");
    QTest::addColumn<RemoteOutcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("transmission, right")
        << RemoteDaemon::Kind::Transmission << kPassword << RemoteOutcome::Reachable
        << u"Transmission at 127.0.0.1 answers and accepts the log-in"_s;
    QTest::newRow("transmission, wrong")
        << RemoteDaemon::Kind::Transmission << u"nope"_s << RemoteOutcome::WrongPassword
        << u"Transmission at 127.0.0.1 refused the user name or password"_s;
    QTest::newRow("qbittorrent, right")
        << RemoteDaemon::Kind::QBittorrent << kPassword << RemoteOutcome::Reachable
        << u"qBittorrent at 127.0.0.1 answers and accepts the log-in"_s;
    QTest::newRow("qbittorrent, wrong")
        << RemoteDaemon::Kind::QBittorrent << u"nope"_s << RemoteOutcome::WrongPassword
        << u"qBittorrent at 127.0.0.1 refused the user name or password"_s;
}

// test() only checks reachability and the log-in; it reports through tested, whose single argument
// is the report. The Purpose::HandOffTest argument marks these requests.
void RemoteClientTest::testSaysWhatHappened()
{
    QFETCH(RemoteDaemon::Kind, kind);
    QFETCH(QString, password);
    QFETCH(RemoteOutcome, outcome);
    QFETCH(QString, text);
    RemoteDaemon daemon(kind, kUser, kPassword);
    QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
    TransferManager transfers(&network_);
    RemoteClient client(transfers, configFor(kind, daemon.address(), kUser, password), Purpose::HandOffTest);
    QSignalSpy tested(&client, &RemoteClient::tested);
    client.test();
    QVERIFY(tested.wait(kWaitMs));
    const auto report = tested.first().first().value<RemoteReport>();
    QCOMPARE(report.outcome, outcome);
    QCOMPARE(report.text, text);
}

void RemoteClientTest::clientDownIsSaid()
{
    TransferManager transfers(&network_);
    // A port from freePort on which nothing in this test listens, so each connection attempt
    // fails.
    const QString address = u"http://127.0.0.1:%1"_s.arg(remote_test::freePort());
    for (const auto kind : {RemoteDaemon::Kind::Transmission, RemoteDaemon::Kind::QBittorrent}) {
        RemoteClient client(transfers, configFor(kind, address, kUser, kPassword));
        QSignalSpy sent(&client, &RemoteClient::sent);
        client.send(u"x"_s, makeTorrent("x").bytes);
        QVERIFY(sent.wait(kWaitMs));
        const auto report = sent.first().at(1).value<RemoteReport>();
        QCOMPARE(report.outcome, RemoteOutcome::Unreachable);
        // Only the prefix is fixed; the reason after the colon is the network error text.
        QVERIFY2(report.text.startsWith(remoteClientName(client.config().kind) +
                                        u" at 127.0.0.1 cannot be reached: "_s),
                 qPrintable(report.text));
    }
    // An address that is not one: said before anything goes out.
    RemoteClient bad(transfers, configFor(RemoteDaemon::Kind::Transmission, u"ftp://nas.local"_s));
    QSignalSpy sent(&bad, &RemoteClient::sent);
    bad.send(u"x"_s, makeTorrent("x").bytes);
    // The report for a non-http address arrives inside send itself, so the count is checked
    // without waiting.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().at(1).value<RemoteReport>().text,
             u"The address must begin with http:// or https://."_s);
}

void RemoteClientTest::redirectIsNotFollowed()
{
    // A client address that sends the request on to another host: that host must see nothing,
    // least of all the password.
    QTcpServer elsewhere;
    QVERIFY(elsewhere.listen(QHostAddress(u"127.0.0.2"_s), 0));
    QTcpServer redirector;
    QVERIFY(redirector.listen(QHostAddress::LocalHost, 0));
    // Answers every connection with one 307 as soon as the end of the headers arrives.
    connect(&redirector, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = redirector.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [s, &elsewhere] {
            // Only the chunk just read is checked, and any body that follows is ignored.
            if (!s->readAll().contains("\r\n\r\n"))
                return;
            // A 307 keeps the method and the body, so following it would resend the torrent and
            // the log-in to the other host.
            s->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.2:" +
                     QByteArray::number(elsewhere.serverPort()) +
                     "/transmission/rpc\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
        });
    });
    TransferManager transfers(&network_);
    RemoteClient client(transfers,
                        configFor(RemoteDaemon::Kind::Transmission,
                                  u"http://127.0.0.1:%1"_s.arg(redirector.serverPort()), kUser, kPassword));
    QSignalSpy sent(&client, &RemoteClient::sent);
    client.send(u"x"_s, makeTorrent("x").bytes);
    QVERIFY(sent.wait(kWaitMs));
    const auto report = sent.first().at(1).value<RemoteReport>();
    // A redirect is reported as the address not being the client, and the reason is spelled out in
    // the report text.
    QCOMPARE(report.outcome, RemoteOutcome::NotTheClient);
    QCOMPARE(report.text, u"127.0.0.1 does not answer as Transmission does: it sends the request elsewhere "
                          "(HTTP status 307), which is not followed"_s);
    // A connection to the other host would still be waiting here, because that server never
    // accepts one.
    QVERIFY(!elsewhere.hasPendingConnections());
}

void RemoteClientTest::passwordInNoLogLine()
{
    // Each kind runs once with a wrong password and once with the right one, while the capture is
    // on.
    for (const auto kind : {RemoteDaemon::Kind::Transmission, RemoteDaemon::Kind::QBittorrent}) {
        RemoteDaemon daemon(kind, kUser, kPassword);
        QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
        TransferManager transfers(&network_);
        LogCapture log;
        for (const QString &password : {u"wrong-one"_s, kPassword}) {
            RemoteClient client(transfers, configFor(kind, daemon.address(), kUser, password));
            QSignalSpy sent(&client, &RemoteClient::sent);
            client.send(u"x"_s, makeTorrent("logged").bytes);
            QVERIFY(sent.wait(kWaitMs));
        }
        const QString all = LogCapture::lines().join(u'\n');
        // The requests are there, and nothing of the password.
        QVERIFY2(all.contains(u"tarnwell.transfer: POST http://127.0.0.1:%1/"_s.arg(daemon.port())),
                 qPrintable(all));
        // Searched without regard to case: both passwords, the Base64 of "user:password" used for
        // HTTP Basic credentials, the header name, and a form field named password.
        for (const QString &secret :
             {kPassword, u"wrong-one"_s, QString::fromLatin1((kUser + u':' + kPassword).toUtf8().toBase64()),
              u"Authorization"_s, u"password="_s})
            QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    }
}

void RemoteClientTest::keeperAsksOncePerRunWithoutStore()
{
    MemorySecretStore store;
    // With no store available, the keeper must rely on asking and on its memory for the run.
    store.available = false;
    int asked = 0;
    std::optional<QString> answer = u"typed"_s;
    // The prompt counts its calls, checks the account string it is given, and answers at once with
    // the current value of answer.
    PasswordKeeper keeper(store,
                          [&](const QString &account, std::function<void(std::optional<QString>)> give) {
                              ++asked;
                              QCOMPARE(account, u"transmission u@http://nas"_s);
                              give(answer);
                          });
    std::optional<QString> got;
    keeper.password(u"transmission u@http://nas"_s, [&](std::optional<QString> p) { got = p; });
    // The second request is served from the keeper's memory, so the prompt count stays at 1.
    keeper.password(u"transmission u@http://nas"_s, [&](std::optional<QString> p) { got = p; });
    QCOMPARE(asked, 1);
    QCOMPARE(got.value_or(u"<none>"_s), u"typed"_s);

    // Refused by the client: asked again; declined: nothing, and asked again the next time.
    keeper.forget(u"transmission u@http://nas"_s);
    answer.reset();
    keeper.password(u"transmission u@http://nas"_s, [&](std::optional<QString> p) { got = p; });
    QVERIFY(!got);
    keeper.password(u"transmission u@http://nas"_s, [&](std::optional<QString> p) { got = p; });
    QCOMPARE(asked, 3);

    // Given in the Preferences window: kept for the run, not asked.
    bool ok = false;
    QString said;
    // Even without a store, saving succeeds, and the callback gets the sentence telling the user
    // how long the password is kept.
    keeper.store(u"other"_s, u"given"_s, [&](bool o, const QString &t) {
        ok = o;
        said = t;
    });
    QVERIFY(ok);
    QCOMPARE(said,
             u"This desktop has no secret store: the password is kept until Tarnwell ends, and asked for "
             "again at the next start."_s);
    keeper.password(u"other"_s, [&](std::optional<QString> p) { got = p; });
    QCOMPARE(got.value_or(u"<none>"_s), u"given"_s);
    QCOMPARE(asked, 3);
}

// The store is left available, so the keeper reads from it and writes to it without prompting.
void RemoteClientTest::keeperUsesTheStore()
{
    MemorySecretStore store;
    int asked = 0;
    PasswordKeeper keeper(store, [&](const QString &, std::function<void(std::optional<QString>)> give) {
        ++asked;
        give(u"typed"_s);
    });
    bool ok = false;
    keeper.store(u"a"_s, u"kept"_s, [&](bool o, const QString &) { ok = o; });
    QVERIFY(ok);
    QCOMPARE(store.secrets.value(u"a"_s), u"kept"_s);
    std::optional<QString> got;
    keeper.password(u"a"_s, [&](std::optional<QString> p) { got = p; });
    QCOMPARE(got.value_or(u"<none>"_s), u"kept"_s);
    keeper.password(u"b"_s, [&](std::optional<QString> p) { got = p; });
    QCOMPARE(got.value_or(u"<none>"_s), QString());
    QCOMPARE(asked, 0);
}

void RemoteClientTest::handOffAsksOnceForABatch()
{
    RemoteDaemon daemon(RemoteDaemon::Kind::Transmission, kUser, kPassword);
    QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
    MemorySecretStore store;
    store.available = false;
    int asked = 0;
    PasswordKeeper keeper(store, [&](const QString &, std::function<void(std::optional<QString>)> give) {
        ++asked;
        // Answered later, as a dialog would be: the torrents wait for it.
        QTimer::singleShot(0, [give] { give(kPassword); });
    });
    TransferManager transfers(&network_);
    // The hand-off gets the password from the keeper, because the settings below name only the
    // user.
    RemoteHandOff handOff(transfers, keeper);
    HandOffSettings settings;
    settings.kind = HandOffKind::Transmission;
    settings.address = daemon.address();
    settings.user = kUser;
    handOff.setSettings(settings);
    // where() names the client kind and the host of the address.
    QCOMPARE(handOff.where(), u"Transmission at 127.0.0.1"_s);

    QTemporaryDir repository;
    QStringList files;
    QStringList hashes;
    // Writes two torrents as files, because the hand-off takes paths.
    for (const QByteArray name : {"one", "two"}) {
        const auto t = makeTorrent(name);
        files << repository.filePath(QString::fromLatin1(name) + u".torrent"_s);
        QFile f(files.back());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(t.bytes) == t.bytes.size());
        hashes << t.hash;
    }
    QSignalSpy finished(&handOff, &RemoteHandOff::finished);
    // Both hand-offs start before the prompt's answer arrives, so the second one must wait on the
    // same question.
    for (const QString &file : files)
        handOff.handOff(file);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
    QCOMPARE(asked, 1);
    for (int i = 0; i < 2; ++i) {
        // finished reports each file in the order it was handed off.
        QCOMPARE(finished.at(i).at(0).toString(), files.at(i));
        QCOMPARE(finished.at(i).at(1).value<RemoteReport>().outcome, RemoteOutcome::Added);
        // The torrent files remain on disk after they have been sent.
        QVERIFY(QFile::exists(files.at(i)));
    }
    const QStringList listed = daemon.listedByTransmissionRemote();
    for (const QString &hash : hashes)
        QVERIFY(listed.contains(hash));
}

void RemoteClientTest::settingsAsTheFileHoldsThem_data()
{
    // Kind and Paused are raw strings as the file would hold them; expectedKind is a HandOffKind
    // as an int. A null kind means nothing is written. Kind names are trimmed and compared without
    // regard to case, and an unknown kind falls back to Desktop. Only "1" and "true" in these rows
    // count as paused.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("paused");
    QTest::addColumn<int>("expectedKind"); // HandOffKind
    QTest::addColumn<bool>("expectedPaused");
    QTest::newRow("nothing written") << QString() << QString() << int(HandOffKind::Desktop) << false;
    QTest::newRow("transmission") << u"transmission"_s << u"1"_s << int(HandOffKind::Transmission) << true;
    QTest::newRow("any case, spaces")
        << u" QBittorrent "_s << u"true"_s << int(HandOffKind::QBittorrent) << true;
    QTest::newRow("unknown kind") << u"deluge"_s << u"0"_s << int(HandOffKind::Desktop) << false;
    QTest::newRow("paused, not a yes")
        << u"desktop"_s << u"yes please"_s << int(HandOffKind::Desktop) << false;
}

void RemoteClientTest::settingsAsTheFileHoldsThem()
{
    QFETCH(QString, kind);
    QFETCH(QString, paused);
    QFETCH(int, expectedKind);
    QFETCH(bool, expectedPaused);
    QTemporaryDir dir;
    tarnwell::settings::SettingsStore store(dir.filePath(u"settings.conf"_s));
    const QString key = u"Software\\Tarnwell\\HandOff"_s;
    // Only the QString() of the first row is null, so only that row leaves the file empty.
    if (!kind.isNull())
        QVERIFY(store.regWriteString(key, u"Kind"_s, kind) &&
                store.regWriteString(key, u"Paused"_s, paused) &&
                store.regWriteString(key, u"Address"_s, u"http://nas.local:9091"_s));
    const HandOffSettings read = readHandOffSettings(store);
    QCOMPARE(int(read.kind), expectedKind);
    QCOMPARE(read.paused, expectedPaused);

    // Written back and read again: the same, and the kind spelled as the file expects it.
    HandOffSettings changed = read;
    changed.user = u"tarn"_s;
    QVERIFY(writeHandOffSettings(store, changed));
    const HandOffSettings again = readHandOffSettings(store);
    QCOMPARE(int(again.kind), expectedKind);
    QCOMPARE(again.paused, expectedPaused);
    QCOMPARE(again.user, u"tarn"_s);
    // The address written only with the other rows must survive the round trip; the empty file
    // gives an empty address.
    QCOMPARE(again.address, kind.isNull() ? QString() : u"http://nas.local:9091"_s);
    const QStringList names{u"desktop"_s, u"transmission"_s, u"qbittorrent"_s};
    // The list is indexed by the HandOffKind value, so its order follows Desktop, Transmission,
    // QBittorrent as written.
    QCOMPARE(store.regReadString(key, u"Kind"_s), names.at(expectedKind));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(RemoteClientTest)
#include "tst_remote_client.moc"
