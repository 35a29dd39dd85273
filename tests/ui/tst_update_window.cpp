// The update window `updat` with the update client it shows: the check that opens it, its
// Download and Cancel, its progress, and the patch download behind it, against the demo
// catalogue server on a loopback port, with real files in a temporary installation.
#include "core/update_client.h"

#include "common/clock.h"
#include "common/installation.h"
#include "core/transfer.h"
#include "ui/secondary_windows.h"
#include "ui/update_presenter.h"
#include "ui/update_window.h"

#include "demo_server_process.h"
#include "update_fixture.h"
#include "window_controls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell;
using namespace tarnwell::core;
using namespace tarnwell::ui;
using namespace tarnwell::updatetest;
using tarnwell::testing::control;
using tarnwell::testing::DemoServerProcess;

namespace {

// The only name the patch is stored under in the tools folder, whatever name the answer gives. It
// is also the name in the answer the server starts with.
constexpr char kPatchName[] = "Tarnwell.upd";
// Paths on the demo server for the update answer, the patch and its signature; tests set
// misbehaviour on them.
constexpr char kUpdateAnswerPath[] = "/tarnfold/update.php";
constexpr char kPatchPath[] = "/update/Tarnwell.upd";
constexpr char kSignaturePath[] = "/update/Tarnwell.upd.sig";

// The demo server's calls take std::string bodies.
std::string toStd(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// First argument of the first emission; the spy must hold at least one.
core::TransferResult resultOf(const QSignalSpy &finished)
{
    return finished.at(0).at(0).value<core::TransferResult>();
}

// The update client as the program builds it, without the rest of the program: its own
// transfer manager, the `updat` window on a manual clock, so no test waits for the progress bar.
struct Harness {
    // Settings for one Harness. progressIntervalMs defaults to 60 s, so the bar never moves unless
    // a test advances the manual clock.
    struct Setup {
        core::TransferSettings transfers;
        protocol::Endpoints endpoints; // no host: the test server
        int progressIntervalMs = 60000;
    };

    // Members are built in declaration order: network before transfers, transfers before client,
    // and clock and windows before wiring, so each reference handed on here points at a built
    // object. The client runs version "1.0", so only a newer answer is offered.
    Harness(const Installation &installation, const Setup &setup)
        : transfers(&network, setup.transfers), client(transfers, installation, u"1.0"_s, setup.endpoints),
          wiring(client, windows, clock, nullptr, setup.progressIntervalMs)
    {
    }

    // Null when no update window is open.
    UpdateWindow *window() const { return wiring.window(); }
    // The update check in flight, or null once it has ended or been cancelled.
    core::Transfer *check() const { return transfers.inFlight(core::Purpose::UpdateCheck); }
    // No reply left that could still bring an answer.
    bool quiet() const { return network.findChildren<QNetworkReply *>().isEmpty(); }

    QNetworkAccessManager network;
    core::TransferManager transfers;
    UpdateClient client;
    ManualClock clock;
    SecondaryWindows windows;
    UpdatePresenter wiring;
};

} // namespace

class UpdateTest : public QObject {
    Q_OBJECT

  private:
    // Patch files built once in initTestCase and shared by every test.
    QTemporaryDir fixtures_;
    std::unique_ptr<DemoServerProcess> server_;
    // Bytes of the good patch, its signature, and a signature of the same patch made with another
    // key.
    QByteArray patch_;
    QByteArray signature_;
    QByteArray otherKeySignature_;

    // A fresh installation folder for each test, made in init. installation_ refers to it and is
    // reset before the folder is removed in cleanup.
    std::unique_ptr<QTemporaryDir> install_;
    std::optional<Installation> installation_;

    // The installation's tools folder, where the patch is stored.
    QString tools() const { return install_->filePath(u"tools"_s); }

    protocol::Endpoints endpoints(int port) const
    {
        protocol::Endpoints e;
        e.catalogHost = "127.0.0.1:" + std::to_string(port);
        return e;
    }

    // When the Setup names no host, points the client at the shared server; tests pass their own
    // endpoints for another server or a closed port.
    std::unique_ptr<Harness> makeClient(Harness::Setup o = {})
    {
        if (o.endpoints.catalogHost.empty())
            o.endpoints = endpoints(server_->port());
        return std::make_unique<Harness>(*installation_, o);
    }

    // Short timeouts so failing tests end quickly: 1 s for the check and 2 s for the patch.
    static Harness::Setup quick()
    {
        Harness::Setup o;
        o.transfers.updateCheckTimeoutMs = 1000;
        o.transfers.patchTimeoutMs = 2000;
        o.progressIntervalMs = 60000;
        return o;
    }

    // Runs the check against the server's current answer and waits for its end.
    static bool check(Harness &h)
    {
        QSignalSpy ended(&h.client.checker(), &UpdateChecker::checkEnded);
        h.client.onConnected();
        // True only if the check ended exactly once within 5 s.
        return ended.wait(5000) && ended.size() == 1;
    }

    // Presses Download and waits for the outcome of the download.
    static bool download(Harness &h)
    {
        QSignalSpy ok(&h.client.download(), &PatchDownload::succeeded);
        QSignalSpy failed(&h.client.download(), &PatchDownload::failed);
        // "Command1" is the Download button.
        QTest::mouseClick(control<QPushButton>(h.window(), "Command1"), Qt::LeftButton);
        // Waits up to 10 s for either outcome; returns false if neither came.
        return QTest::qWaitFor([&] { return !ok.isEmpty() || !failed.isEmpty(); }, 10000);
    }

    // Deletions the window system would have run by now, so a QPointer tells whether the
    // window is really gone.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  private slots:
    void initTestCase()
    {
        QVERIFY(fixtures_.isValid());
        // 64 KiB of content, so that a cut-short answer really is short.
        QByteArray content(64 * 1024, '\0');
        // Consecutive bytes always differ (i * 7 + 3, wrapping at 256), so the content is not a
        // run of zeros.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + 3);
        QDir(fixtures_.path()).mkpath(u"good"_s);
        QDir(fixtures_.path()).mkpath(u"other"_s);
        QVERIFY(writeBytes(fixtures_.filePath(u"readme.txt"_s), content));
        const QString good = fixtures_.filePath(u"good/Tarnwell.upd"_s);
        const QString other = fixtures_.filePath(u"other/Tarnwell.upd"_s);
        // The same content is packed twice: once signed with the test key and once with another
        // key.
        QCOMPARE(makePatch(u"1.1"_s, testSecretKeyFile(), good, {fixtures_.filePath(u"readme.txt"_s)}),
                 QString());
        QVERIFY(writeOtherSecretKey(fixtures_.filePath(u"other.sec.hex"_s)));
        QCOMPARE(makePatch(u"1.1"_s, fixtures_.filePath(u"other.sec.hex"_s), other,
                           {fixtures_.filePath(u"readme.txt"_s)}),
                 QString());
        patch_ = readBytes(good);
        signature_ = readBytes(good + u".sig"_s);
        otherKeySignature_ = readBytes(other + u".sig"_s);
        // The patch is larger than its 64 KiB content.
        QVERIFY(patch_.size() > 64 * 1024);
        QCOMPARE(signature_.size(), 64);
        // Both patches are byte for byte the same and only their signatures differ, so
        // otherKeySignature_ is a well-formed signature from the wrong key.
        QCOMPARE(readBytes(other), patch_);
        QVERIFY(otherKeySignature_ != signature_);

        // The server offers version 1.1 with the good patch; if it fails to start, the whole test
        // case fails.
        try {
            server_ = std::make_unique<DemoServerProcess>(
                std::vector<std::string>{"--update-version", "1.1", "--update-patch", good.toStdString()});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    // The server's faults and request log are cleared so countRequests counts only this test's
    // requests, and the installation starts with an empty tools folder.
    void init()
    {
        server_->reset();
        server_->clearRequests();
        install_ = std::make_unique<QTemporaryDir>();
        QVERIFY(install_->isValid());
        QVERIFY(QDir(install_->path()).mkpath(u"tools"_s));
        installation_.emplace(install_->path());
        QCOMPARE(installation_->toolsFolder(), tools());
    }

    void cleanup()
    {
        // The Installation goes before the folder it refers to.
        installation_.reset();
        install_.reset();
    }

    void answerDecidesTheOffer_data()
    {
        // An answer is lines ended by CR: the version, then the patch name.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("patchName");

        QTest::newRow("higher version") << "1.1\rTarnwell.upd\r"_ba << true << u"1.1"_s << u"Tarnwell.upd"_s;
        // Versions are dotted numbers and only a newer one is offered (issue 11, item 2): these
        // two rows offered the update before.
        QTest::newRow("lower version") << "0.9\rTarnwell.upd\r"_ba << false << QString() << QString();
        // Versions compare by value, so "1.00" and "01.0" equal the running 1.0 and are not
        // offered.
        QTest::newRow("differs only in form") << "1.00\rp.upd\r"_ba << false << QString() << QString();
        QTest::newRow("leading zero, same version") << "01.0\rp.upd\r"_ba << false << QString() << QString();
        // Parts compare as numbers, so 1.0.1 and 1.10 are both newer than 1.0.
        QTest::newRow("1.0.1 is newer") << "1.0.1\rp.upd\r"_ba << true << u"1.0.1"_s << u"p.upd"_s;
        QTest::newRow("10 is newer than 9") << "1.10\rp.upd\r"_ba << true << u"1.10"_s << u"p.upd"_s;
        // Anything but a dotted number, even one with a leading blank, offers nothing.
        QTest::newRow("no dotted number") << "1.1 beta\rp.upd\r"_ba << false << QString() << QString();
        QTest::newRow("blank around the number") << " 1.1\rp.upd\r"_ba << false << QString() << QString();
        QTest::newRow("later lines ignored")
            << "2.0\rTarnwell.upd\rmore\r"_ba << true << u"2.0"_s << u"Tarnwell.upd"_s;
        // Only CR splits lines, so the LF stays in the name.
        QTest::newRow("CR LF: the name starts with LF")
            << "1.1\r\nTarnwell.upd\r\n"_ba << true << u"1.1"_s << u"\nTarnwell.upd"_s;
        // The name's bytes are read as Windows-1252, so 0xE9 becomes é.
        QTest::newRow("Windows-1252 name")
            << "1.1\rneu\xe9.upd\r"_ba << true << u"1.1"_s << u"neu\u00e9.upd"_s;
        QTest::newRow("same version") << "1.0\rTarnwell.upd\r"_ba << false << QString() << QString();
        // Without a CR after the name there is no offer.
        QTest::newRow("one line") << "1.1\r"_ba << false << QString() << QString();
        QTest::newRow("no CR") << "1.1"_ba << false << QString() << QString();
        QTest::newRow("name not ended") << "1.1\rTarnwell.upd"_ba << false << QString() << QString();
        QTest::newRow("CR LF, one line") << "1.1\r\n"_ba << false << QString() << QString();
        QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    }

    void answerDecidesTheOffer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, offered);
        QFETCH(QString, version);
        QFETCH(QString, patchName);

        server_->misbehaveBody(kUpdateAnswerPath, toStd(answer));
        auto h = makeClient(quick());
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QSignalSpy created(&h->windows, &SecondaryWindows::created);
        QVERIFY(check(*h));

        QVERIFY(h->client.checker().hasChecked());
        // No answer, offered or not, brings a message.
        QCOMPARE(messages.size(), 0);
        QCOMPARE(bool(h->window()), offered);
        QCOMPARE(created.size(), offered ? 1 : 0);
        QCOMPARE(h->client.offeredVersion(), version);
        QCOMPARE(h->client.offeredPatch(), patchName);
        if (offered) {
            QVERIFY(h->window()->isVisible());
            QCOMPARE(h->window()->windowTitle(), u"Update Tarnwell to ver: "_s + version);
        }
        // One request per check, whatever the answer.
        QCOMPARE(server_->countRequests("GET /tarnfold/update.php"), 1);
    }

    void failedCheckIsSilent_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<core::TransferError>("error");
        // Each fault ends the check with its own TransferError.
        QTest::newRow("HTTP 500") << u"status500"_s << core::TransferError::HttpStatus;
        QTest::newRow("time-out") << u"delay"_s << core::TransferError::Timeout;
        QTest::newRow("no server") << u"refused"_s << core::TransferError::Network;
    }

    void failedCheckIsSilent()
    {
        QFETCH(QString, fault);
        QFETCH(core::TransferError, error);
        auto o = quick();
        // 300 ms is shorter than the server's 1500 ms delay, so the time-out fires first.
        o.transfers.updateCheckTimeoutMs = 300;
        if (fault == u"refused"_s) {
            // A port that was free a moment ago: nobody listens there now.
            QTcpServer closed;
            // Binds a free loopback port and then closes it, so connecting there is refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            o.endpoints = endpoints(closed.serverPort());
            closed.close();
        } else {
            // HTTP 500 or a delayed answer, with 1500 as the argument.
            server_->misbehave(kUpdateAnswerPath, fault.toStdString(), 1500);
        }
        auto h = makeClient(o);
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QSignalSpy ended(&h->client.checker(), &UpdateChecker::checkEnded);
        h->client.onConnected();
        // The check transfer exists as soon as onConnected returns, so the spy can be set on it.
        QVERIFY(h->check());
        QSignalSpy finished(h->check(), &core::Transfer::finished);
        QVERIFY(ended.wait(5000));
        // The fault ended the check (for the delay, the time-out and not the late answer, which
        // would have offered 1.1), and no reply is left to bring anything later.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(resultOf(finished).error, error);
        // The finished transfer is no longer in flight.
        QVERIFY(!h->check());
        QTRY_VERIFY(h->quiet());

        QCOMPARE(ended.size(), 1);
        QVERIFY(h->client.checker().hasChecked());
        QVERIFY(!h->window());
        QCOMPARE(h->client.offeredVersion(), QString());
        // A failed check is silent: no window, no offer and no message.
        QCOMPARE(messages.size(), 0);
    }

    void checkRunsOncePerRun()
    {
        server_->misbehave(kUpdateAnswerPath, "delay", 300);
        auto h = makeClient(quick());
        QSignalSpy ended(&h->client.checker(), &UpdateChecker::checkEnded);
        h->client.onConnected();
        QVERIFY(h->client.checker().hasChecked()); // set before the answer is in
        QVERIFY(ended.wait(5000));
        QVERIFY(h->window());
        // "Command2" is Cancel, which closes the window.
        QTest::mouseClick(control<QPushButton>(h->window(), "Command2"), Qt::LeftButton);
        QTRY_VERIFY(!h->window());

        // Stop, then Connect again in the same run: no second request is even started.
        h->transfers.cancelCatalogue();
        // hasChecked is already set, so this Connect starts nothing.
        h->client.onConnected();
        QVERIFY(!h->check());
        QVERIFY(!h->client.checker().isRunning());
        QCOMPARE(ended.size(), 1);
        QVERIFY(!h->window());
        QCOMPARE(server_->countRequests("GET /tarnfold/update.php"), 1);
    }

    void answerAfterStopOrEndChangesNothing()
    {
        // A 500 ms delay keeps the answer out while Stop is pressed.
        server_->misbehave(kUpdateAnswerPath, "delay", 500);
        {
            auto h = makeClient(quick());
            QSignalSpy ended(&h->client.checker(), &UpdateChecker::checkEnded);
            h->client.onConnected();
            QTRY_COMPARE(server_->countRequests("GET /tarnfold/update.php"), 1); // under way
            core::Transfer *t = h->check();
            QVERIFY(t);
            // Stop emits cancelled at once; finished never comes.
            QSignalSpy cancelled(t, &core::Transfer::cancelled);
            QSignalSpy finished(t, &core::Transfer::finished);
            h->transfers.cancelCatalogue(); // Stop
            QCOMPARE(cancelled.size(), 1);
            QVERIFY(!h->check());
            // The reply is gone, so the answer has nowhere to land.
            QTRY_VERIFY(h->quiet());
            QVERIFY(!h->client.checker().isRunning());
            QCOMPARE(finished.size(), 0);
            QCOMPARE(ended.size(), 0);
            QVERIFY(!h->window());
            QCOMPARE(h->client.offeredVersion(), QString());
        }
        // The client going away while its answer is under way: the answer still comes in
        // through the transfer manager, and lands on nobody.
        QNetworkAccessManager network;
        core::TransferManager transfers(&network, quick().transfers);
        auto gone =
            std::make_unique<UpdateClient>(transfers, *installation_, u"1.0"_s, endpoints(server_->port()));
        gone->onConnected();
        // Two requests, counting the one from the block above; the log is cleared only in init.
        QTRY_COMPARE(server_->countRequests("GET /tarnfold/update.php"), 2);
        QVERIFY(gone->checker().isRunning());
        core::Transfer *t = transfers.inFlight(core::Purpose::UpdateCheck);
        QVERIFY(t);
        QSignalSpy finished(t, &core::Transfer::finished);
        // The client is destroyed while its transfer is still under way.
        gone.reset();
        QVERIFY(finished.wait(5000));
        QVERIFY(resultOf(finished).ok());
        // The answer the server was started with: 1.1 and the fixed patch name.
        QCOMPARE(resultOf(finished).body, "1.1\rTarnwell.upd\r"_ba);
    }

    void windowOffersTheUpdate()
    {
        // 2.0 is newer than 1.0, so this answer opens the window.
        server_->misbehaveBody(kUpdateAnswerPath, "2.0\rTarnwell.upd\r");
        auto h = makeClient(quick());
        QSignalSpy created(&h->windows, &SecondaryWindows::created);
        QVERIFY(check(*h));
        QPointer<UpdateWindow> w = h->window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(created.size(), 1);
        // created carries the window's kind and the widget itself.
        QCOMPARE(created[0][0].value<SecondaryWindow>(), SecondaryWindow::Update);
        QCOMPARE(created[0][1].value<QWidget *>(), w.data());
        QCOMPARE(h->client.offeredPatch(), QString::fromLatin1(kPatchName));

        QCOMPARE(w->objectName(), u"updat"_s);
        QCOMPARE(w->windowTitle(), u"Update Tarnwell to ver: 2.0"_s);
        QVERIFY(!w->isModal());
        const Qt::WindowFlags flags = w->windowFlags();
        // CustomizeWindowHint without WindowCloseButtonHint: the window asks for no close button.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Fixed size.
        QCOMPARE(w->minimumSize(), w->maximumSize());

        // The text is compared exactly, CR LF line breaks included.
        QCOMPARE(control<QLabel>(w, "Label1")->text(),
                 u"Has been relased the new version of the software,\r\n"
                 u"have been resolved various bug and problems\r\n"
                 u"we advise you to download the new version."_s);
        QVERIFY(control<QLabel>(w, "Label1")->font().bold());
        QVERIFY(!control<QLabel>(w, "Image1")->pixmap().isNull());
        // The image sits above the text.
        QVERIFY(control<QLabel>(w, "Image1")->geometry().top() <
                control<QLabel>(w, "Label1")->geometry().top());
        // The patch name is the client's, never on show.
        for (const QLabel *label : w->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(QLatin1String(kPatchName)), qPrintable(label->objectName()));
        // The bar stays hidden until Download is pressed, and its ticker is idle with the 60 s
        // interval from Setup.
        QVERIFY(!control<QProgressBar>(w, "sbarra")->isVisible());
        QCOMPARE(control<QProgressBar>(w, "sbarra")->value(), 0);
        QCOMPARE(control<QProgressBar>(w, "sbarra")->maximum(), 100);
        QCOMPARE(control<Ticker>(w, "timersbarra")->interval(), 60000);
        QVERIFY(!control<Ticker>(w, "timersbarra")->isActive());
        QCOMPARE(control<QPushButton>(w, "Command1")->text(), u"Download"_s);
        QCOMPARE(control<QPushButton>(w, "Command2")->text(), u"Cancel"_s);
        QVERIFY(control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(control<QPushButton>(w, "Command2")->isEnabled());

        // Neither the window system's close (close box, Alt+F4: a spontaneous close event)
        // nor Escape closes it.
        QCloseEvent byWindowSystem;
        // Marked spontaneous, as the window system sends it; calling event() directly lets the
        // test read whether it was accepted. A close() from code, as in
        // closingDuringADownloadLeavesNothing, is accepted.
        QSpontaneKeyEvent::setSpontaneous(&byWindowSystem);
        static_cast<QObject *>(w.data())->event(&byWindowSystem);
        QVERIFY(!byWindowSystem.isAccepted());
        runDeferredDeletes();
        QVERIFY2(w && w->isVisible(), "closed by the window system");
        QCOMPARE(h->window(), w.data());
        QTest::keyClick(w, Qt::Key_Escape);
        runDeferredDeletes();
        QVERIFY2(w && w->isVisible(), "closed by Escape");
        QCOMPARE(h->window(), w.data());

        // A second offer reuses the open window.
        emit h->client.checker().offerUpdate(u"2.1"_s, u"b.upd"_s);
        QCOMPARE(h->window(), w.data());
        QCOMPARE(created.size(), 1);
        QCOMPARE(w->windowTitle(), u"Update Tarnwell to ver: 2.1"_s);
        QCOMPARE(h->client.offeredPatch(), u"b.upd"_s);

        // Cancel closes and deletes the window without starting a download.
        QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
        QTRY_VERIFY(!w);
        QVERIFY(!h->window());
        QVERIFY(!h->client.isPatchPending());
        // countRequests matches by prefix, so this counts every request under /update/.
        QCOMPARE(server_->countRequests("GET /update/"), 0);
    }

    void downloadStoresTheVerifiedPatch()
    {
        // An older, longer file under the name is replaced whole.
        QVERIFY(writeBytes(tools() + u"/Tarnwell.upd"_s, QByteArray(patch_.size() + 5000, 'o')));
        auto h = makeClient(quick());
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QSignalSpy pending(&h->client, &UpdateClient::patchPendingChanged);
        QVERIFY(check(*h));
        QPointer<UpdateWindow> w = h->window();
        QVERIFY(w);
        // Recorded inside the succeeded handler, before the window closes; -1 and true would show
        // that the handler never ran.
        int barAtEnd = -1;
        bool tickerAtEnd = true;
        connect(&h->client.download(), &PatchDownload::succeeded, this, [&] {
            barAtEnd = control<QProgressBar>(w, "sbarra")->value();
            tickerAtEnd = control<Ticker>(w, "timersbarra")->isActive();
        });

        // A 300 ms delay keeps the download open while the busy state is checked.
        server_->misbehave(kPatchPath, "delay", 300);
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        // During the download both buttons are disabled, and the bar and its ticker run.
        QVERIFY(!control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(!control<QPushButton>(w, "Command2")->isEnabled());
        QVERIFY(control<QProgressBar>(w, "sbarra")->isVisible());
        QVERIFY(control<Ticker>(w, "timersbarra")->isActive());
        QCOMPARE(control<QLabel>(w, "Label1")->text(), u"Contact server and download patch please wait..."_s);

        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
        QCOMPARE(
            messages[0][0].toString(),
            u"Download patch successfull,\r\nthe patch be applied when it will come closed the program"_s);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Success);
        // The patch is pending, announced once by patchPendingChanged(true).
        QVERIFY(h->client.isPatchPending());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0][0].toBool(), true);
        // Success sets the bar to 100 and stops the ticker before the window closes.
        QCOMPARE(barAtEnd, 100);
        QVERIFY(!tickerAtEnd);
        QTRY_VERIFY(!w);
        QVERIFY(!h->window());

        // The old, longer file is gone: its 5000 extra bytes did not survive, and no other file
        // was left.
        QCOMPARE(entries(tools()), (QStringList{u"Tarnwell.upd"_s, u"Tarnwell.upd.sig"_s}));
        QCOMPARE(readBytes(tools() + u"/Tarnwell.upd"_s), patch_);
        QCOMPARE(readBytes(tools() + u"/Tarnwell.upd.sig"_s), signature_);
        // Matching by prefix, this count includes the .sig request as well.
        QCOMPARE(server_->countRequests("GET /update/Tarnwell.upd"), 2); // the patch and its .sig
        QCOMPARE(server_->countRequests("GET /update/Tarnwell.upd.sig"), 1);
    }

    // Whatever the answer names the patch, it is fetched from that address and stored as
    // tools/Tarnwell.upd and tools/Tarnwell.upd.sig, the only names the patcher reads: a validly
    // signed patch named "engine" once overwrote the patcher itself (issue 11, item 1).
    void patchIsStoredUnderItsFixedName_data()
    {
        // Names that would clash with files in tools, including the patcher and the signature.
        QTest::addColumn<QString>("name");
        QTest::newRow("the patcher's name") << u"engine"_s;
        QTest::newRow("the torrent maker's name") << u"Vururevirever"_s;
        QTest::newRow("the signature's name") << u"Tarnwell.upd.sig"_s;
        QTest::newRow("any other name") << u"p.upd"_s;
    }

    void patchIsStoredUnderItsFixedName()
    {
        QFETCH(QString, name);
        // A folder per name, keyed by its hash, so each row's patch is served under exactly that
        // name.
        const QString folder = fixtures_.filePath(u"named-"_s + QString::number(qHash(name)));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(makePatch(u"1.1"_s, testSecretKeyFile(), folder + u'/' + name,
                           {fixtures_.filePath(u"readme.txt"_s)}),
                 QString());
        // A server of its own, offering 1.1 under the row's name.
        std::unique_ptr<DemoServerProcess> server;
        try {
            server = std::make_unique<DemoServerProcess>(std::vector<std::string>{
                "--update-version", "1.1", "--update-patch", (folder + u'/' + name).toStdString()});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        const QByteArray engine = "#!/bin/sh\n# the patcher\n";
        const QByteArray maker = "#!/bin/sh\n# the torrent maker\n";
        // Files already in tools that the download must leave untouched.
        QVERIFY(writeBytes(tools() + u"/engine"_s, engine));
        QVERIFY(writeBytes(tools() + u"/Vururevirever"_s, maker));

        auto o = quick();
        o.endpoints = endpoints(server->port());
        auto h = makeClient(o);
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QVERIFY(check(*h));
        QCOMPARE(h->client.offeredPatch(), name);
        QVERIFY(download(*h));

        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Success);
        QVERIFY(h->client.isPatchPending());
        // Only the two fixed names were added, and engine and Vururevirever keep their bytes.
        QCOMPARE(entries(tools()),
                 (QStringList{u"Tarnwell.upd"_s, u"Tarnwell.upd.sig"_s, u"Vururevirever"_s, u"engine"_s}));
        QCOMPARE(readBytes(tools() + u"/engine"_s), engine);
        QCOMPARE(readBytes(tools() + u"/Vururevirever"_s), maker);
        // Stored under the fixed name, with the bytes served under the row's name.
        QCOMPARE(readBytes(tools() + u"/Tarnwell.upd"_s), readBytes(folder + u'/' + name));
        QCOMPARE(readBytes(tools() + u"/Tarnwell.upd.sig"_s), readBytes(folder + u'/' + name + u".sig"_s));
        // Fetched from the address the answer names.
        QCOMPARE(server->countRequests("GET /update/" + name.toStdString()), 2);
        // The patch count of 2 above includes this one .sig request, since matching is by prefix.
        QCOMPARE(server->countRequests("GET /update/" + name.toStdString() + ".sig"), 1);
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
        // One bit of byte 10 of the signature is flipped.
        QByteArray flipped = signature_;
        flipped[10] = char(flipped[10] ^ 0x01);
        QByteArray altered = patch_;
        // One bit (0x20) of the patch's middle byte is flipped, so the signature no longer
        // matches.
        altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x20);

        QTest::newRow("patch HTTP 500")
            << patch << u"status500"_s << 0LL << QByteArray() << 0LL << F::Transfer;
        // 2500 ms is longer than the 1000 ms patch timeout set in the test.
        QTest::newRow("patch time-out")
            << patch << u"delay"_s << 2500LL << QByteArray() << 0LL << F::Transfer;
        QTest::newRow("patch cut short")
            << patch << u"truncate"_s << 1000LL << QByteArray() << 0LL << F::Truncated;
        // A cap one byte below the patch size.
        QTest::newRow("patch over the limit")
            << patch << u"none"_s << 0LL << QByteArray() << qint64(patch_.size() - 1) << F::TooLarge;
        QTest::newRow("patch changed after signing")
            << patch << u"body"_s << 0LL << altered << 0LL << F::BadSignature;
        // The published signature file is deleted and written back once the download has ended.
        QTest::newRow("signature missing")
            << sig << u"remove"_s << 0LL << QByteArray() << 0LL << F::SignatureMissing;
        QTest::newRow("signature HTTP 500")
            << sig << u"status500"_s << 0LL << QByteArray() << 0LL << F::SignatureMissing;
        QTest::newRow("signed with another key")
            << sig << u"body"_s << 0LL << otherKeySignature_ << 0LL << F::BadSignature;
        QTest::newRow("signature one bit off")
            << sig << u"body"_s << 0LL << flipped << 0LL << F::BadSignature;
        // 63 bytes, 65 bytes and an empty signature all fail verification rather than count as
        // missing.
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

        // The signature file the server publishes from its data folder.
        const QString published =
            QString::fromStdString((server_->dataDir() / "update").string()) + u"/Tarnwell.upd.sig"_s;
        if (mode == u"remove"_s)
            QVERIFY(QFile::remove(published));
        else if (mode == u"body"_s)
            server_->misbehaveBody(path.toStdString(), toStd(body));
        else if (mode != u"none"_s)
            server_->misbehave(path.toStdString(), mode.toStdString(), arg);

        auto o = quick();
        o.transfers.patchTimeoutMs = 1000;
        // Only rows with a positive value set a cap; the others keep the default.
        if (maxPatchBytes > 0)
            o.transfers.patchCapBytes = maxPatchBytes;
        auto h = makeClient(o);
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QSignalSpy failed(&h->client.download(), &PatchDownload::failed);
        QVERIFY(check(*h));
        QPointer<UpdateWindow> w = h->window();
        QVERIFY(w);
        const bool ended = download(*h);
        // Written back before QVERIFY(ended), which could return early and leave later tests
        // without a signature.
        if (mode == u"remove"_s)
            QVERIFY(writeBytes(published, signature_));
        QVERIFY(ended);

        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), failure);
        QCOMPARE(messages.size(), 1);
        // Every failure gives the same text.
        QCOMPARE(messages[0][0].toString(), u"Error server has timed out, retry again later..."_s);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Error);
        // On failure the window stays, both buttons come back, the bar stays visible and its
        // ticker stops, so Download can be pressed again.
        QVERIFY(w && w->isVisible());
        QVERIFY(control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(control<QPushButton>(w, "Command2")->isEnabled());
        QVERIFY(control<QProgressBar>(w, "sbarra")->isVisible());
        QVERIFY(!control<Ticker>(w, "timersbarra")->isActive());
        QVERIFY(!h->client.isPatchPending());
        // Nothing is stored: tools stays empty and the installation holds only tools.
        QCOMPARE(entries(tools()), QStringList());
        QCOMPARE(entries(install_->path()), QStringList{u"tools"_s});
    }

    void missingToolsFolderFails()
    {
        // The tools folder is removed before the client is built.
        QVERIFY(QDir(tools()).removeRecursively());
        auto h = makeClient(quick());
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QSignalSpy failed(&h->client.download(), &PatchDownload::failed);
        QVERIFY(check(*h));
        QVERIFY(download(*h));
        // A Storage failure, with the same error message as the other failures.
        QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), PatchDownload::Failure::Storage);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), u"Error server has timed out, retry again later..."_s);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Error);
        QVERIFY(control<QPushButton>(h->window(), "Command1")->isEnabled());
        QVERIFY(!h->client.isPatchPending());
        QCOMPARE(entries(install_->path()), QStringList()); // not created on the way
    }

    void failedDownloadCanBeRetried()
    {
        auto o = quick();
        // A 500 ms patch timeout and a progress step every 40 ms.
        o.transfers.patchTimeoutMs = 500;
        o.progressIntervalMs = 40;
        auto h = makeClient(o);
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QVERIFY(check(*h));
        QPointer<UpdateWindow> w = h->window();

        // A 2000 ms delay runs past the 500 ms timeout, so the first try fails.
        server_->misbehave(kPatchPath, "delay", 2000);
        QSignalSpy failed(&h->client.download(), &PatchDownload::failed);
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        // Three 40 ms steps of 5 put the bar at 15.
        h->clock.advance(3 * 40);
        QCOMPARE(control<QProgressBar>(w, "sbarra")->value(), 15);
        QVERIFY(failed.wait(10000));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Error);
        // Ten more steps after the failure leave the bar where it was, because the failure stopped
        // the ticker.
        h->clock.advance(10 * 40);
        QCOMPARE(control<QProgressBar>(w, "sbarra")->value(), 15); // stays where it was

        server_->reset(); // the server is fine again
        // Download is pressed again in the same window.
        QVERIFY(download(*h));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][1].value<core::MessageKind>(), core::MessageKind::Success);
        QVERIFY(h->client.isPatchPending());
        QTRY_VERIFY(!w);
        QCOMPARE(readBytes(tools() + u"/Tarnwell.upd"_s), patch_);

        const auto seen = server_->requests();
        QStringList patchRequests;
        for (const auto &line : seen)
            if (line.starts_with("GET /update/"))
                patchRequests << QString::fromStdString(line);
        // The failed try never asked for the signature; the second try fetched the patch, then its
        // signature.
        QCOMPARE(patchRequests, (QStringList{u"GET /update/Tarnwell.upd"_s, u"GET /update/Tarnwell.upd"_s,
                                             u"GET /update/Tarnwell.upd.sig"_s}));
    }

    void patchNameMustBeAPlainFileName_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<PatchDownload::Failure>("failure");
        using F = PatchDownload::Failure;
        // A name with a folder part, a lone dot or two dots, or no name at all is refused before
        // any request.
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
        server_->misbehaveBody(kUpdateAnswerPath, toStd(answer));
        auto h = makeClient(quick());
        QSignalSpy messages(&h->client, &UpdateClient::message);
        QSignalSpy failed(&h->client.download(), &PatchDownload::failed);
        QVERIFY(check(*h));
        QVERIFY(h->window());
        QVERIFY(download(*h));

        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].value<PatchDownload::Failure>(), failure);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].value<core::MessageKind>(), core::MessageKind::Error);
        QVERIFY(control<QPushButton>(h->window(), "Command1")->isEnabled());
        QVERIFY(!h->client.isPatchPending());
        // No request for a refused name, and one for the CR LF row.
        QCOMPARE(server_->countRequests("GET /update/"),
                 failure == PatchDownload::Failure::UnsafeName ? 0 : 1);
        QCOMPARE(entries(tools()), QStringList());
        QCOMPARE(entries(install_->path()), QStringList{u"tools"_s});
    }

    void progressStepsByFiveUpTo100()
    {
        auto o = quick();
        // A step every 10 ms.
        o.progressIntervalMs = 10;
        auto h = makeClient(o);
        QVERIFY(check(*h));
        UpdateWindow *w = h->window();
        QSignalSpy values(control<QProgressBar>(w, "sbarra"), &QProgressBar::valueChanged);

        QSignalSpy stored(&h->client.download(), &PatchDownload::succeeded);
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        // 9 ms is short of the first step.
        h->clock.advance(9);
        QCOMPARE(values.size(), 0); // not before the first step
        // 1 + 180 ms brings the total to 190 ms: 19 steps, the bar at 95 and the ticker still
        // running.
        h->clock.advance(1 + 18 * 10);
        QVERIFY(control<Ticker>(w, "timersbarra")->isActive());
        // The 20th step reaches 100 and stops the ticker.
        h->clock.advance(10);
        QVERIFY(!control<Ticker>(w, "timersbarra")->isActive()); // stops at 100, before the answer
        QVERIFY(h->client.download().isRunning());
        QList<int> seen;
        for (const auto &v : values)
            seen << v[0].toInt();
        QList<int> expected;
        // Expected values are 5, 10, ..., 100: twenty in all.
        for (int v = 5; v <= 100; v += 5)
            expected << v;
        QCOMPARE(seen, expected);
        // Further time changes nothing.
        h->clock.advance(10 * 10);
        QCOMPARE(control<QProgressBar>(w, "sbarra")->value(), 100);
        QCOMPARE(values.size(), expected.size());
        QVERIFY(stored.wait(5000));
        QVERIFY(h->client.isPatchPending());
    }

    void closingDuringADownloadLeavesNothing()
    {
        auto h = makeClient(quick());
        QVERIFY(check(*h));
        QPointer<UpdateWindow> w = h->window();
        QSignalSpy messages(&h->client, &UpdateClient::message);

        // An 800 ms delay keeps the patch request open while the window is closed.
        server_->misbehave(kPatchPath, "delay", 800);
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        QVERIFY(h->client.download().isRunning());
        // Waits until the server has received the patch request.
        QTRY_COMPARE(server_->countRequests("GET /update/Tarnwell.upd"), 1); // under way
        core::Transfer *t = h->transfers.inFlight(core::Purpose::Patch);
        QVERIFY(t);
        QSignalSpy cancelled(t, &core::Transfer::cancelled);
        QSignalSpy finished(t, &core::Transfer::finished);
        // close() returns true: this close is accepted, unlike the window system's.
        QVERIFY(w->close()); // as the main window does at exit
        QTRY_VERIFY(!w);
        QVERIFY(!h->client.download().isRunning());
        // Closing cancels the patch transfer: cancelled once, finished never, no message and
        // nothing stored.
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!h->transfers.inFlight(core::Purpose::Patch));
        // No reply is left to bring the patch later.
        QTRY_VERIFY(h->quiet());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(messages.size(), 0);
        QVERIFY(!h->client.isPatchPending());
        QCOMPARE(entries(tools()), QStringList());
    }
};

QTEST_MAIN(UpdateTest)
#include "tst_update_window.moc"
