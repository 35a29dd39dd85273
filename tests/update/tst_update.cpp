// The update check, the window `updat` and the patch download against the demo catalogue
// server on a loopback port, with real files in a temporary installation.
#include "update/update_client.h"

#include "demo_server_process.h"
#include "update_fixture.h"

#include <QCloseEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell;
using namespace tarnwell::updatetest;
using tarnwell::testing::DemoServerProcess;

namespace {

constexpr char kPatchName[] = "Tarnwell.upd";
// Path of the update check's answer on the demo server; its body is version, CR, patch name, CR.
constexpr char kUpdateAnswerPath[] = "/tarnfold/update.php";
// Path of the patch file the server publishes; the download fetches it first.
constexpr char kPatchPath[] = "/update/Tarnwell.upd";
// Path of the detached signature, fetched only after the patch has arrived (see the request order
// checked in failedDownloadCanBeRetried).
constexpr char kSignaturePath[] = "/update/Tarnwell.upd.sig";

// Counts the logged request lines that begin with prefix. It is a prefix match, so "GET
// /update/Tarnwell.upd" also counts the ".sig" request; that is why downloadStoresTheVerifiedPatch
// expects 2 for it.
int CountRequests(DemoServerProcess &server, const std::string &prefix)
{
    const auto seen = server.requests();
    return int(std::count_if(seen.begin(), seen.end(),
                             [&](const std::string &line) { return line.starts_with(prefix); }));
}

// Converts bytes for the server's std::string API; QByteArray::toStdString keeps the full size, so
// embedded zero bytes survive.
std::string Std(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

// One demo server runs for the whole test case. Each test function gets a fresh installation
// folder, network manager and AppState from init().
class UpdateTest : public QObject {
    Q_OBJECT

  private:
    // Holds the readme content, the good and other-key patches and the other secret key. The
    // server is started with the good patch's path inside it, so it must live as long as server_.
    QTemporaryDir fixtures_;
    // Started once in initTestCase. init() restores its normal behaviour and empties its request
    // log before every test.
    std::unique_ptr<DemoServerProcess> server_;
    // The exact bytes the server publishes, compared against what lands in tools().
    QByteArray patch_;
    QByteArray signature_;
    // A well-formed signature of the same patch bytes made with a different key; initTestCase
    // checks both properties.
    QByteArray otherKeySignature_;

    // Recreated in init() so each test starts with an empty tools folder.
    std::unique_ptr<QTemporaryDir> install_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<AppState> state_;

    // The folder the download writes into. init() creates it; missingToolsFolderFails deletes it.
    QString tools() const { return install_->filePath(u"tools"_s); }

    // Only CatalogHost is set, to the loopback address and port; every other endpoint keeps its
    // default.
    protocol::Endpoints endpoints(int port) const
    {
        protocol::Endpoints e;
        e.CatalogHost = "127.0.0.1:" + std::to_string(port);
        return e;
    }

    // Options that still carry the compiled-in catalog host are pointed at the demo server. A test
    // that set its own endpoints, such as the "no server" row, keeps them.
    std::unique_ptr<UpdateClient> makeClient(UpdateClientOptions o = {})
    {
        if (o.endpoints.CatalogHost == protocol::Endpoints::Compiled().CatalogHost)
            o.endpoints = endpoints(server_->port());
        return std::make_unique<UpdateClient>(*state_, *network_, o);
    }

    // Short time-outs keep the failure tests fast. The 60 s progress interval keeps the bar's
    // timer from ticking in ordinary tests; tests that watch the bar lower it.
    static UpdateClientOptions quick()
    {
        UpdateClientOptions o;
        o.checkTimeoutMs = 1000;
        o.downloadTimeoutMs = 2000;
        o.progressIntervalMs = 60000;
        return o;
    }

    // Runs the check against the server's current answer and waits for its end.
    static bool check(UpdateClient &client)
    {
        // The spy must exist before onConnected, in case checkEnded comes early. True only for
        // exactly one checkEnded within 5 s.
        QSignalSpy ended(&client.checker(), &UpdateChecker::checkEnded);
        client.onConnected();
        return ended.wait(5000) && ended.size() == 1;
    }

    // Presses Download and waits for the outcome of the download.
    static bool download(UpdateClient &client)
    {
        // Both outcomes are spied before the click; Command1 is the Download button. The result
        // only says that one of them fired within 10 s, not which one.
        QSignalSpy ok(&client.download(), &PatchDownload::succeeded);
        QSignalSpy failed(&client.download(), &PatchDownload::failed);
        QTest::mouseClick(client.window()->Command1, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !ok.isEmpty() || !failed.isEmpty(); }, 10000);
    }

  private slots:
    void initTestCase()
    {
        // Builds all fixtures and starts the server. The _data functions below read patch_ and
        // signature_, which QtTest fills here before any data function runs.
        QVERIFY(fixtures_.isValid());
        // 64 KiB of content, so that a cut-short answer really is short.
        QByteArray content(64 * 1024, '\0');
        // A varying pattern (byte i holds i*7+3, truncated to char) means a cut-short or altered
        // transfer really changes the data.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + 3);
        QDir(fixtures_.path()).mkpath(u"good"_s);
        QDir(fixtures_.path()).mkpath(u"other"_s);
        QVERIFY(WriteBytes(fixtures_.filePath(u"readme.txt"_s), content));
        const QString good = fixtures_.filePath(u"good/Tarnwell.upd"_s);
        const QString other = fixtures_.filePath(u"other/Tarnwell.upd"_s);
        // MakePatch returns an empty string on success and writes the .sig beside the patch;
        // readme.txt is the only packaged file.
        QCOMPARE(MakePatch(u"1.1"_s, TestSecretKeyFile(), good, {fixtures_.filePath(u"readme.txt"_s)}),
                 QString());
        QVERIFY(WriteOtherSecretKey(fixtures_.filePath(u"other.sec.hex"_s)));
        // Same version and content but another secret key. The checks below show the patch bytes
        // come out identical and only the signature differs.
        QCOMPARE(MakePatch(u"1.1"_s, fixtures_.filePath(u"other.sec.hex"_s), other,
                           {fixtures_.filePath(u"readme.txt"_s)}),
                 QString());
        patch_ = ReadBytes(good);
        signature_ = ReadBytes(good + u".sig"_s);
        otherKeySignature_ = ReadBytes(other + u".sig"_s);
        QVERIFY(patch_.size() > 64 * 1024);
        // Signatures are exactly 64 bytes; the too-short and too-long rows later build on this
        // size.
        QCOMPARE(signature_.size(), 64);
        QCOMPARE(ReadBytes(other), patch_);
        QVERIFY(otherKeySignature_ != signature_);

        try {
            // The server answers version 1.1 and serves the good patch. A failed start throws, and
            // QFAIL turns that into a test failure instead of an abort.
            server_ = std::make_unique<DemoServerProcess>(
                std::vector<std::string>{"--update-version", "1.1", "--update-patch", good.toStdString()});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void init()
    {
        // Undoes any misbehave or misbehaveBody left over from the previous test, and empties the
        // request log so the counts start at zero.
        server_->reset();
        server_->clearRequests();
        install_ = std::make_unique<QTemporaryDir>();
        QVERIFY(install_->isValid());
        QVERIFY(QDir(install_->path()).mkpath(u"tools"_s));
        network_ = std::make_unique<QNetworkAccessManager>();
        state_ = std::make_unique<AppState>();
        // Version 1.0 against the server's 1.1 makes the default answer an offer.
        state_->AppVersion = u"1.0"_s;
        // The program folder is the temporary root; tools() lies beneath it, and the tests check
        // that nothing else appears there.
        state_->ProgramFolder = install_->path();
    }

    void cleanup()
    {
        // Deleting install_ removes every downloaded file, so no test sees another's output.
        network_.reset();
        install_.reset();
    }

    void answerDecidesTheOffer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("patchName");

        // The offer depends on the version text differing from AppVersion, not on being higher:
        // 0.9 and 1.00 are both offered against 1.0.
        QTest::newRow("higher version") << "1.1\rTarnwell.upd\r"_ba << true << u"1.1"_s << u"Tarnwell.upd"_s;
        QTest::newRow("lower version") << "0.9\rTarnwell.upd\r"_ba << true << u"0.9"_s << u"Tarnwell.upd"_s;
        QTest::newRow("differs only in form") << "1.00\rp.upd\r"_ba << true << u"1.00"_s << u"p.upd"_s;
        // Only the first two CR-ended lines are read; the rest is ignored.
        QTest::newRow("later lines ignored")
            << "2.0\rTarnwell.upd\rmore\r"_ba << true << u"2.0"_s << u"Tarnwell.upd"_s;
        // Only CR ends a line, so in CR LF text the LF opens the second line and becomes the
        // name's first character.
        QTest::newRow("CR LF: the name starts with LF")
            << "1.1\r\nTarnwell.upd\r\n"_ba << true << u"1.1"_s << u"\nTarnwell.upd"_s;
        // The name's bytes are read as Windows-1252, so byte E9 becomes U+00E9.
        QTest::newRow("Windows-1252 name")
            << "1.1\rneu\xe9.upd\r"_ba << true << u"1.1"_s << u"neu\u00e9.upd"_s;
        QTest::newRow("same version") << "1.0\rTarnwell.upd\r"_ba << false << QString() << QString();
        // An offer needs a version and a name, each ended by CR; the rows below each miss one of
        // these.
        QTest::newRow("one line") << "1.1\r"_ba << false << QString() << QString();
        QTest::newRow("no CR") << "1.1"_ba << false << QString() << QString();
        QTest::newRow("name not ended") << "1.1\rTarnwell.upd"_ba << false << QString() << QString();
        // After "1.1\r" only "\n" is left, with no CR to end it, so there is no name.
        QTest::newRow("CR LF, one line") << "1.1\r\n"_ba << false << QString() << QString();
        QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    }

    void answerDecidesTheOffer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, offered);
        QFETCH(QString, version);
        QFETCH(QString, patchName);

        // Replaces the answer body for this path only; the patch and signature are still served
        // normally.
        server_->misbehaveBody(kUpdateAnswerPath, Std(answer));
        auto client = makeClient(quick());
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QSignalSpy created(client.get(), &UpdateClient::windowCreated);
        QVERIFY(check(*client));

        // The check counts as done whatever the answer was.
        QVERIFY(state_->UpdateChecked);
        // The check itself never produces a message: it either opens the window or does nothing.
        QCOMPARE(messages.size(), 0);
        QCOMPARE(bool(client->window()), offered);
        QCOMPARE(created.size(), offered ? 1 : 0);
        if (offered) {
            QVERIFY(client->window()->isVisible());
            QCOMPARE(client->window()->windowTitle(), u"Update Tarnwell to ver: "_s + version);
            QCOMPARE(client->window()->Label3->text(), patchName);
        }
        // Exactly one request, so a bad answer is not retried.
        QCOMPARE(CountRequests(*server_, "GET /tarnfold/update.php"), 1);
    }

    void failedCheckIsSilent_data()
    {
        QTest::addColumn<QString>("fault");
        // "status500" and "delay" are server faults; "refused" instead points the client at a
        // separate local port.
        QTest::newRow("HTTP 500") << u"status500"_s;
        QTest::newRow("time-out") << u"delay"_s;
        QTest::newRow("no server") << u"refused"_s;
    }

    void failedCheckIsSilent()
    {
        QFETCH(QString, fault);
        auto o = quick();
        // A 300 ms time-out against a 1500 ms delay, so only the time-out can end the "delay" row
        // in time.
        o.checkTimeoutMs = 300;
        if (fault == u"refused"_s) {
            // The listener gets its own loopback port, away from the demo server, and lives only
            // for this row.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            o.endpoints = endpoints(closed.serverPort());
        } else {
            server_->misbehave(kUpdateAnswerPath, fault.toStdString(), 1500);
        }
        auto client = makeClient(o);
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(check(*client));
        // Under 1400 ms shows the time-out ended the check, not the late answer.
        QVERIFY(clock.elapsed() < 1400); // the time-out ended it, not the late answer
        // In the delay row, waiting for the late answer to arrive shows it opens no window after
        // the check has ended.
        QTest::qWait(fault == u"delay"_s ? 1500 : 100);

        QVERIFY(state_->UpdateChecked);
        QVERIFY(!client->window());
        QCOMPARE(messages.size(), 0);
    }

    void checkRunsOncePerRun()
    {
        // A 300 ms delay keeps the answer out long enough to check the flag while the request is
        // still under way.
        server_->misbehave(kUpdateAnswerPath, "delay", 300);
        auto client = makeClient(quick());
        QSignalSpy ended(&client->checker(), &UpdateChecker::checkEnded);
        client->onConnected();
        // onConnected sets UpdateChecked at once, and that is what stops a second check.
        QVERIFY(state_->UpdateChecked); // set before the answer is in
        QVERIFY(ended.wait(5000));
        QVERIFY(client->window());
        // Command2 is Cancel; it closes and deletes the window.
        QTest::mouseClick(client->window()->Command2, Qt::LeftButton);
        QTRY_VERIFY(!client->window());

        // Stop, then Connect again in the same run.
        client->onStopped();
        client->onConnected();
        // 800 ms is well past the 300 ms delay, so a second request would have ended by now.
        QTest::qWait(800);
        QCOMPARE(ended.size(), 1);
        QVERIFY(!client->window());
        QCOMPARE(CountRequests(*server_, "GET /tarnfold/update.php"), 1);
    }

    void answerAfterStopOrEndChangesNothing()
    {
        // 500 ms delay; both parts below wait 900 ms, so the late answer arrives after the stop or
        // after the client is gone.
        server_->misbehave(kUpdateAnswerPath, "delay", 500);
        {
            auto client = makeClient(quick());
            QSignalSpy ended(&client->checker(), &UpdateChecker::checkEnded);
            client->onConnected();
            QTRY_COMPARE(CountRequests(*server_, "GET /tarnfold/update.php"), 1); // under way
            // Stopping while the request is under way: the later answer must end no check and open
            // no window.
            client->onStopped();
            QTest::qWait(900);
            QCOMPARE(ended.size(), 0);
            QVERIFY(!client->window());
        }
        // The program moving on while the answer is under way.
        AppState other;
        other.AppVersion = u"1.0"_s;
        auto o = quick();
        o.endpoints = endpoints(server_->port());
        auto gone = std::make_unique<UpdateClient>(other, *network_, o);
        gone->onConnected();
        // 2, because the first part's request is still in the log.
        QTRY_COMPARE(CountRequests(*server_, "GET /tarnfold/update.php"), 2);
        QVERIFY(gone->checker().isRunning());
        // Destroying the client with its request in flight. The test passes if the late answer
        // then does nothing.
        gone.reset();
        QTest::qWait(900);
    }

    void windowOffersTheUpdate()
    {
        auto client = makeClient(quick());
        QSignalSpy created(client.get(), &UpdateClient::windowCreated);
        // Opens the window directly, without any check or server answer.
        client->OfferUpdate(u"2.0"_s, u"Tarnwell.upd"_s);
        QPointer<UpdateWindow> w = client->window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(created.size(), 1);
        // windowCreated carries the window itself as a QWidget pointer.
        QCOMPARE(created[0][0].value<QWidget *>(), w.data());

        QCOMPARE(w->objectName(), u"updat"_s);
        QCOMPARE(w->windowTitle(), u"Update Tarnwell to ver: 2.0"_s);
        // Not modal and fixed in size, with no close, minimise or maximise buttons on its title
        // bar.
        QVERIFY(!w->isModal());
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->minimumSize(), w->maximumSize());

        // Compared verbatim, including its CR LF breaks.
        QCOMPARE(w->Label1->text(), u"Has been relased the new version of the software,\r\n"
                                    u"have been resolved various bug and problems\r\n"
                                    u"we advise you to download the new version."_s);
        QVERIFY(w->Label1->font().bold());
        QVERIFY(!w->Image1->pixmap().isNull());
        // The image sits above the text.
        QVERIFY(w->Image1->geometry().top() < w->Label1->geometry().top());
        // The patch name is held in the hidden Label3, which is where the download reads it from.
        QVERIFY(!w->Label3->isVisible());
        QCOMPARE(w->Label3->text(), u"Tarnwell.upd"_s);
        // Before any download the bar is hidden, at 0 of 100, and its timer is idle.
        QVERIFY(!w->sbarra->isVisible());
        QCOMPARE(w->sbarra->value(), 0);
        QCOMPARE(w->sbarra->maximum(), 100);
        QCOMPARE(w->timersbarra->interval(), 60000);
        QVERIFY(!w->timersbarra->isActive());
        QCOMPARE(w->Command1->text(), u"Download"_s);
        QCOMPARE(w->Command2->text(), u"Cancel"_s);
        QVERIFY(w->Command1->isEnabled());
        QVERIFY(w->Command2->isEnabled());

        // Neither the window system's close (close box, Alt+F4: a spontaneous close event)
        // nor Escape closes it.
        QCloseEvent byWindowSystem;
        // Marking the event spontaneous makes it look like it came from the window system. Calling
        // event() through a QObject pointer reaches the widget's protected override directly; the
        // window must ignore it.
        QSpontaneKeyEvent::setSpontaneous(&byWindowSystem);
        static_cast<QObject *>(w.data())->event(&byWindowSystem);
        QVERIFY(!byWindowSystem.isAccepted());
        QTest::qWait(50);
        QVERIFY2(w && w->isVisible(), "closed by the window system");
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY2(w && w->isVisible(), "closed by Escape");

        // A second offer reuses the open window.
        client->OfferUpdate(u"2.1"_s, u"b.upd"_s);
        // A second offer keeps the same object and only updates it; no new windowCreated is
        // emitted.
        QCOMPARE(client->window(), w.data());
        QCOMPARE(created.size(), 1);
        QCOMPARE(w->windowTitle(), u"Update Tarnwell to ver: 2.1"_s);

        QTest::mouseClick(w->Command2, Qt::LeftButton);
        // Cancel deletes the window, sets no pending patch and makes no patch request.
        QTRY_VERIFY(!w);
        QVERIFY(!state_->PatchPending);
        QCOMPARE(CountRequests(*server_, "GET /update/"), 0);
    }

    void downloadStoresTheVerifiedPatch()
    {
        // An older, longer file under the name is replaced whole.
        QVERIFY(WriteBytes(tools() + u"/Tarnwell.upd"_s, QByteArray(patch_.size() + 5000, 'o')));
        auto client = makeClient(quick());
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QVERIFY(check(*client));
        QPointer<UpdateWindow> w = client->window();
        QVERIFY(w);
        int barAtEnd = -1;
        bool timerAtEnd = true;
        // Records the bar and its timer at the moment of success, before the window closes.
        connect(&client->download(), &PatchDownload::succeeded, this, [&] {
            barAtEnd = w->sbarra->value();
            timerAtEnd = w->timersbarra->isActive();
        });

        // A 300 ms delay keeps the download running long enough to check the busy state just after
        // the click.
        server_->misbehave(kPatchPath, "delay", 300);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        // While downloading, both buttons are disabled, the bar is shown and ticking, and the text
        // changes.
        QVERIFY(!w->Command1->isEnabled());
        QVERIFY(!w->Command2->isEnabled());
        QVERIFY(w->sbarra->isVisible());
        QVERIFY(w->timersbarra->isActive());
        QCOMPARE(w->Label1->text(), u"Contact server and download patch please wait..."_s);

        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
        QCOMPARE(
            messages[0][0].toString(),
            u"Download patch successfull,\r\nthe patch be applied when it will come closed the program"_s);
        // The second argument is 3 for this success message and 1 for the failure messages in the
        // tests below.
        QCOMPARE(messages[0][1].toInt(), 3);
        QVERIFY(state_->PatchPending);
        // 100 at success although the 60 s timer never ticked, so success sets the bar itself.
        QCOMPARE(barAtEnd, 100);
        QVERIFY(!timerAtEnd);
        QTRY_VERIFY(!w);
        QVERIFY(!client->window());

        // Only the patch and its signature, with nothing left over from the download.
        QCOMPARE(Entries(tools()), (QStringList{u"Tarnwell.upd"_s, u"Tarnwell.upd.sig"_s}));
        QCOMPARE(ReadBytes(tools() + u"/Tarnwell.upd"_s), patch_);
        QCOMPARE(ReadBytes(tools() + u"/Tarnwell.upd.sig"_s), signature_);
        QCOMPARE(CountRequests(*server_, "GET /update/Tarnwell.upd"), 2); // the patch and its .sig
        QCOMPARE(CountRequests(*server_, "GET /update/Tarnwell.upd.sig"), 1);
    }

    void failedDownloadLeavesNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode"); // a server fault, "body", or "remove"
        QTest::addColumn<qint64>("arg");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("maxPatchBytes");
        QTest::addColumn<PatchDownload::Failure>("failure");

        const QString patch = QString::fromLatin1(kPatchPath);
        const QString sig = QString::fromLatin1(kSignaturePath);
        using F = PatchDownload::Failure;
        // Flips the lowest bit of byte 10, so the length and form stay valid.
        QByteArray flipped = signature_;
        flipped[10] = char(flipped[10] ^ 0x01);
        QByteArray altered = patch_;
        // Flips one bit in the middle of the patch, leaving its size and signature unchanged.
        altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x20);

        QTest::newRow("patch HTTP 500")
            << patch << u"status500"_s << 0LL << QByteArray() << 0LL << F::Transfer;
        // 2500 ms delay against the 1000 ms download time-out set in the test.
        QTest::newRow("patch time-out")
            << patch << u"delay"_s << 2500LL << QByteArray() << 0LL << F::Transfer;
        QTest::newRow("patch cut short")
            << patch << u"truncate"_s << 1000LL << QByteArray() << 0LL << F::Truncated;
        // A limit one byte below the patch's size must reject a patch that is otherwise valid.
        QTest::newRow("patch over the limit")
            << patch << u"none"_s << 0LL << QByteArray() << qint64(patch_.size() - 1) << F::TooLarge;
        QTest::newRow("patch changed after signing")
            << patch << u"body"_s << 0LL << altered << 0LL << F::BadSignature;
        // The published .sig file is deleted. A 500 on the signature gives the same failure.
        QTest::newRow("signature missing")
            << sig << u"remove"_s << 0LL << QByteArray() << 0LL << F::SignatureMissing;
        QTest::newRow("signature HTTP 500")
            << sig << u"status500"_s << 0LL << QByteArray() << 0LL << F::SignatureMissing;
        QTest::newRow("signed with another key")
            << sig << u"body"_s << 0LL << otherKeySignature_ << 0LL << F::BadSignature;
        QTest::newRow("signature one bit off")
            << sig << u"body"_s << 0LL << flipped << 0LL << F::BadSignature;
        // 63 and 65 bytes, next to the 64 checked in initTestCase.
        QTest::newRow("signature too short")
            << sig << u"body"_s << 0LL << signature_.left(63) << 0LL << F::BadSignature;
        QTest::newRow("signature too long")
            << sig << u"body"_s << 0LL << (signature_ + "x"_ba) << 0LL << F::BadSignature;
        QTest::newRow("signature empty") << sig << u"body"_s << 0LL << QByteArray() << 0LL << F::BadSignature;
    }

    void failedDownloadLeavesNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        QFETCH(qint64, arg);
        QFETCH(QByteArray, body);
        QFETCH(qint64, maxPatchBytes);
        QFETCH(PatchDownload::Failure, failure);

        // The .sig file the server publishes from its data folder. The server outlives each test,
        // so a deletion here has to be undone.
        const QString published =
            QString::fromStdString((server_->dataDir() / "update").string()) + u"/Tarnwell.upd.sig"_s;
        if (mode == u"remove"_s)
            QVERIFY(QFile::remove(published));
        else if (mode == u"body"_s)
            server_->misbehaveBody(path.toStdString(), Std(body));
        else if (mode != u"none"_s)
            server_->misbehave(path.toStdString(), mode.toStdString(), arg);

        auto o = quick();
        o.downloadTimeoutMs = 1000;
        // 0 in the row keeps the default limit.
        if (maxPatchBytes > 0)
            o.maxPatchBytes = maxPatchBytes;
        auto client = makeClient(o);
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QSignalSpy failed(&client->download(), &PatchDownload::failed);
        QVERIFY(check(*client));
        QPointer<UpdateWindow> w = client->window();
        QVERIFY(w);
        const bool ended = download(*client);
        if (mode == u"remove"_s)
            QVERIFY(WriteBytes(published, signature_));
        QVERIFY(ended);

        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), failure);
        QCOMPARE(messages.size(), 1);
        // Every failure gives the same message with argument 1.
        QCOMPARE(messages[0][0].toString(), u"Error server has timed out, retry again later..."_s);
        QCOMPARE(messages[0][1].toInt(), 1);
        // After a failure the window stays open and ready for another try: buttons enabled, bar
        // still shown, timer stopped.
        QVERIFY(w && w->isVisible());
        QVERIFY(w->Command1->isEnabled());
        QVERIFY(w->Command2->isEnabled());
        QVERIFY(w->sbarra->isVisible());
        QVERIFY(!w->timersbarra->isActive());
        QVERIFY(!state_->PatchPending);
        QCOMPARE(Entries(tools()), QStringList());
        // Nothing is written into tools() or beside it, whatever stage failed.
        QCOMPARE(Entries(install_->path()), QStringList{u"tools"_s});
    }

    void missingToolsFolderFails()
    {
        // With tools() gone, the download fails with Storage.
        QVERIFY(QDir(tools()).removeRecursively());
        auto client = makeClient(quick());
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QSignalSpy failed(&client->download(), &PatchDownload::failed);
        QVERIFY(check(*client));
        QVERIFY(download(*client));
        QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), PatchDownload::Failure::Storage);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), u"Error server has timed out, retry again later..."_s);
        QCOMPARE(messages[0][1].toInt(), 1);
        QVERIFY(client->window()->Command1->isEnabled());
        QVERIFY(!state_->PatchPending);
        // An empty root shows the download did not create the missing folder.
        QCOMPARE(Entries(install_->path()), QStringList()); // not created on the way
    }

    void failedDownloadCanBeRetried()
    {
        auto o = quick();
        o.downloadTimeoutMs = 500;
        // Ticks every 40 ms against a 500 ms time-out on a 2000 ms delay, so the bar is partway
        // when the download fails.
        o.progressIntervalMs = 40;
        auto client = makeClient(o);
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QVERIFY(check(*client));
        QPointer<UpdateWindow> w = client->window();

        server_->misbehave(kPatchPath, "delay", 2000);
        QVERIFY(download(*client));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].toInt(), 1);
        const int reached = w->sbarra->value();
        // Partway and on a step of 5.
        QVERIFY2(reached > 0 && reached < 100 && reached % 5 == 0, QByteArray::number(reached));
        QTest::qWait(200);
        // After a failure the bar no longer moves.
        QCOMPARE(w->sbarra->value(), reached); // stays where it was

        // Normal serving again; the same window's second press must succeed.
        server_->reset(); // the server is fine again
        QVERIFY(download(*client));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][1].toInt(), 3);
        QVERIFY(state_->PatchPending);
        QTRY_VERIFY(!w);
        QCOMPARE(ReadBytes(tools() + u"/Tarnwell.upd"_s), patch_);

        const auto seen = server_->requests();
        QStringList patchRequests;
        for (const auto &line : seen)
            if (line.starts_with("GET /update/"))
                patchRequests << QString::fromStdString(line);
        // The failed try fetched only the patch; the signature was asked for once, after the
        // retried patch arrived.
        QCOMPARE(patchRequests, (QStringList{u"GET /update/Tarnwell.upd"_s, u"GET /update/Tarnwell.upd"_s,
                                             u"GET /update/Tarnwell.upd.sig"_s}));
    }

    void patchNameMustBeAPlainFileName_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<PatchDownload::Failure>("failure");
        using F = PatchDownload::Failure;
        // Names with a path separator or a dot folder are rejected before any request is made (0
        // requests below).
        QTest::newRow("parent folder") << "1.1\r../x\r"_ba << F::UnsafeName;
        QTest::newRow("subfolder") << "1.1\ra/b\r"_ba << F::UnsafeName;
        QTest::newRow("backslash") << "1.1\ra\\b\r"_ba << F::UnsafeName;
        QTest::newRow("dot dot") << "1.1\r..\r"_ba << F::UnsafeName;
        QTest::newRow("dot") << "1.1\r.\r"_ba << F::UnsafeName;
        QTest::newRow("empty") << "1.1\r\r"_ba << F::UnsafeName;
        // A plain name, but not the server's: its request fails.
        QTest::newRow("CR LF ends") << "1.1\r\nTarnwell.upd\r\n"_ba << F::Transfer;
    }

    void patchNameMustBeAPlainFileName()
    {
        QFETCH(QByteArray, answer);
        QFETCH(PatchDownload::Failure, failure);
        server_->misbehaveBody(kUpdateAnswerPath, Std(answer));
        auto client = makeClient(quick());
        QSignalSpy messages(client.get(), &UpdateClient::message);
        QSignalSpy failed(&client->download(), &PatchDownload::failed);
        QVERIFY(check(*client));
        QVERIFY(client->window());
        QVERIFY(download(*client));

        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), failure);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].toInt(), 1);
        QVERIFY(client->window()->Command1->isEnabled());
        QVERIFY(!state_->PatchPending);
        QCOMPARE(CountRequests(*server_, "GET /update/"),
                 failure == PatchDownload::Failure::UnsafeName ? 0 : 1);
        QCOMPARE(Entries(tools()), QStringList());
        QCOMPARE(Entries(install_->path()), QStringList{u"tools"_s});
    }

    void progressStepsByFiveUpTo100()
    {
        auto o = quick();
        // Every 10 ms the bar gains 5, so it reaches 100 in 20 steps long before the 1200 ms
        // delayed answer.
        o.progressIntervalMs = 10;
        auto client = makeClient(o);
        QVERIFY(check(*client));
        UpdateWindow *w = client->window();
        QSignalSpy values(w->sbarra, &QProgressBar::valueChanged);

        server_->misbehave(kPatchPath, "delay", 1200);
        QSignalSpy stored(&client->download(), &PatchDownload::succeeded);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        // The timer stops by itself at 100 while the download is still running.
        QTRY_VERIFY_WITH_TIMEOUT(!w->timersbarra->isActive(), 1000); // before the answer
        QVERIFY(client->download().isRunning());
        QList<int> seen;
        for (const auto &v : values)
            seen << v[0].toInt();
        QList<int> expected;
        for (int v = 5; v <= 100; v += 5)
            expected << v;
        QCOMPARE(seen, expected);
        QTest::qWait(100);
        // The bar stays at 100 while the answer is still outstanding.
        QCOMPARE(w->sbarra->value(), 100);
        QVERIFY(stored.wait(5000));
        QVERIFY(state_->PatchPending);
    }

    void closingDuringADownloadLeavesNothing()
    {
        auto client = makeClient(quick());
        QVERIFY(check(*client));
        QPointer<UpdateWindow> w = client->window();
        QSignalSpy messages(client.get(), &UpdateClient::message);

        // An 800 ms delay keeps the download under way when the window is closed.
        server_->misbehave(kPatchPath, "delay", 800);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        QVERIFY(client->download().isRunning());
        QTest::qWait(100);
        // Closing deletes the window and stops its download.
        QVERIFY(w->close()); // as the main window does at exit
        QTRY_VERIFY(!w);
        QVERIFY(!client->download().isRunning());
        // 1200 ms lets the delayed answer arrive; it must give no message, no pending patch and no
        // files.
        QTest::qWait(1200);
        QCOMPARE(messages.size(), 0);
        QVERIFY(!state_->PatchPending);
        QCOMPARE(Entries(tools()), QStringList());
    }
};

QTEST_MAIN(UpdateTest)
#include "tst_update.moc"
