// Tarnwell and engine together, against the demo catalogue server: a successful Connect
// runs the update check once per run, Download stores the signed patch, closing Tarnwell
// starts tools/engine, and Next in engine applies the patch to the installation.
#include "common/settings/settings_store.h"
#include "core/catalog_client.h"
#include "core/patch_session.h"
#include "ui/main_window.h"
#include "ui/shell_app.h"
#include "ui/update_presenter.h"
#include "ui/update_window.h"

#include "demo_server_process.h"
#include "patch_fixtures.h"
#include "update_fixture.h"
#include "virtual_display.h"
#include "window_controls.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell;
using namespace tarnwell::core;
using namespace tarnwell::ui;
using namespace tarnwell::settings;
using namespace tarnwell::updatetest;
using tarnwell::testing::DemoServerProcess;
using tarnwell::testing::runProgram;

namespace {

// The process running this program file, found through /proc: engine is started detached,
// so its id is not handed back.
pid_t findProcess(const QString &programFile)
{
    const QString wanted = QFileInfo(programFile).canonicalFilePath();
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const pid_t pid = it.fileName().toInt(&number);
        if (number && QFileInfo(it.filePath() + u"/exe"_s).symLinkTarget() == wanted)
            return pid;
    }
    return 0;
}

// Gone or a zombie (a detached child is reaped by whoever adopted it, if anyone).
bool hasEnded(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

class HandoverTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir root_;
    std::unique_ptr<DemoServerProcess> server_;

    QString inst() const { return root_.filePath(u"inst"_s); }
    QString tools() const { return inst() + u"/tools"_s; }
    QString settingsFile() const { return root_.filePath(u"config/Tarnwell/settings.conf"_s); }

    protocol::Endpoints endpoints() const
    {
        protocol::Endpoints e;
        e.catalogHost = "127.0.0.1:" + std::to_string(server_->port());
        return e;
    }

    // Tarnwell as main() starts it, in the temporary installation, its client pointed at the
    // test server.
    struct Session {
        std::unique_ptr<TarnwellApp> app;

        core::ConnectionController &connection() const { return app->catalog()->connection(); }
        UpdateClient &update() const { return app->catalog()->update(); }
        UpdateWindow *window() const { return app->update()->window(); }
    };

    std::unique_ptr<Session> startSession()
    {
        ShellOptions o;
        o.programFolder = inst();
        o.settingsFile = settingsFile();
        o.instanceLockFile = root_.filePath(u"run/Tarnwell.lock"_s);
        o.messageTickMs = 50;
        o.torrentAssociated = [] { return true; };
        o.showWindow = false;
        o.client.endpoints = endpoints();
        auto s = std::make_unique<Session>();
        s->app = std::make_unique<TarnwellApp>(o);
        if (!s->app->start() || !s->app->catalog() || !s->app->update())
            return nullptr;
        return s;
    }

    static bool connectNow(Session &s)
    {
        QSignalSpy finished(&s.connection(), &core::ConnectionController::connectFinished);
        s.connection().connectToCatalog();
        return finished.wait(10000) && finished[0][0].toBool();
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        // engine finds the settings where Tarnwell writes them: the user's configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_.filePath(u"config"_s)));
        QVERIFY(QDir(root_.path()).mkpath(u"run"_s));
        QVERIFY(QDir(root_.path()).mkpath(u"new"_s));
        QVERIFY(QDir(root_.path()).mkpath(u"published"_s));
        QVERIFY(writeBytes(root_.filePath(u"new/readme.txt"_s), "new readme\n"));
        QVERIFY(writeBytes(root_.filePath(u"new/web.htm"_s), "<p>new help</p>\n"));

        // The patch: readme.txt into the installation folder, web.htm into help/.
        QProcess mk;
        mk.start(QStringLiteral(TARNWELL_MKPATCH),
                 {u"--version"_s, u"1.1"_s, u"--key"_s, testSecretKeyFile(), u"--out"_s,
                  root_.filePath(u"published/Tarnwell.upd"_s), root_.filePath(u"new/readme.txt"_s),
                  u"--folder-text"_s, u"\\help"_s, root_.filePath(u"new/web.htm"_s)});
        QVERIFY(mk.waitForFinished(30000));
        QCOMPARE(mk.exitCode(), 0);

        try {
            server_ = std::make_unique<DemoServerProcess>(
                std::vector<std::string>{"--update-version", "1.1", "--update-patch",
                                         root_.filePath(u"published/Tarnwell.upd"_s).toStdString()});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void init()
    {
        QDir(inst()).removeRecursively();
        QFile::remove(settingsFile());
        QVERIFY(QDir().mkpath(tools()));
        QVERIFY(QDir().mkpath(inst() + u"/help"_s));
        QVERIFY(writeBytes(inst() + u"/readme.txt"_s, "old readme\n"));
        QVERIFY(writeBytes(inst() + u"/help/web.htm"_s, "<p>old help</p>\n"));
        server_->reset();
        server_->clearRequests();
    }

    void programWiresTheCheckToConnect()
    {
        auto s = startSession();
        QVERIFY(s);

        QVERIFY(connectNow(*s));
        QTRY_VERIFY(s->window());
        QPointer<UpdateWindow> w = s->window();
        QCOMPARE(w->windowTitle(), u"Update Tarnwell to ver: 1.1"_s);
        QCOMPARE(s->app->form()->secondaryWindow(tarnwell::ui::SecondaryWindow::Update), w.data());
        QTest::mouseClick(tarnwell::testing::control<QPushButton>(w, "Command2"), Qt::LeftButton);
        QTRY_VERIFY(!w);

        s->connection().stop();
        QVERIFY(!s->connection().isConnected());
        QVERIFY(connectNow(*s));
        // The second Connect has run its update step already: no check was started.
        QVERIFY(s->update().checker().hasChecked());
        QVERIFY(!s->update().checker().isRunning());
        QVERIFY(!s->app->catalog()->transfers().inFlight(core::Purpose::UpdateCheck));
        QVERIFY(!s->window());
        QCOMPARE(server_->countRequests("GET /tarnfold/log.php"), 2);
        QCOMPARE(server_->countRequests("GET /tarnfold/update.php"), 1);
        s->connection().stop();
    }

    void openOfferClosesWithTheProgram()
    {
        auto s = startSession();
        QVERIFY(s);
        QVERIFY(connectNow(*s));
        QTRY_VERIFY(s->window());
        QPointer<UpdateWindow> w = s->window();
        QVERIFY(!s->app->form()->close()); // refused while connected
        QVERIFY(w && w->isVisible());
        s->connection().stop();
        QVERIFY(s->app->form()->close());
        QTRY_VERIFY(!w);
        QVERIFY(!s->update().isPatchPending());
        QCOMPARE(entries(tools()), QStringList());
    }

    // An apply cut short in its renames (engine ended by a crash or a power cut) is finished by
    // Tarnwell's next start before it records its own version: otherwise the version it records
    // would stand for files that are partly old, partly new, and nothing would repair them.
    void interruptedApplyIsFinishedBeforeTheVersionIsRecorded()
    {
        namespace patch = tarnwell::patch;
        QVERIFY(QFile::copy(root_.filePath(u"published/Tarnwell.upd"_s), tools() + u"/Tarnwell.upd"_s));
        QVERIFY(
            QFile::copy(root_.filePath(u"published/Tarnwell.upd.sig"_s), tools() + u"/Tarnwell.upd.sig"_s));
        // Cut after the first of its two files is in place.
        QVERIFY(patch::testing::killApplyAt(patch::testing::fs::path(tools().toStdString() + "/Tarnwell.upd"),
                                            inst().toStdString(), patch::journalPathIn(tools().toStdString()),
                                            patch::ApplyPhase::Commit, 1));
        QCOMPARE(readBytes(inst() + u"/readme.txt"_s), "new readme\n"_ba);
        QCOMPARE(readBytes(inst() + u"/help/web.htm"_s), "<p>old help</p>\n"_ba);
        settings::SettingsStore store(settingsFile());
        store.regWriteString(QString::fromLatin1(settings::kVerKey), u"string"_s, u"0.9"_s);

        // main() finishes the apply before the application starts: that records the patch's 1.1,
        // then the start records this program's own 1.0 over it (the other order would leave 1.1).
        core::recoverInterruptedApply(Installation(inst()), store);
        auto s = startSession();
        QVERIFY(s);
        QCOMPARE(readBytes(inst() + u"/readme.txt"_s), "new readme\n"_ba);
        QCOMPARE(readBytes(inst() + u"/help/web.htm"_s), "<p>new help</p>\n"_ba);
        QCOMPARE(store.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"1.0"_s);
        QCOMPARE(entries(tools()), QStringList());
        QCOMPARE(entries(inst()), (QStringList{u"help"_s, u"readme.txt"_s, u"tools"_s}));
        QCOMPARE(entries(inst() + u"/help"_s), QStringList{u"web.htm"_s});
    }

    void pendingPatchIsAppliedByEngineAtExit()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("needs Xvfb and xdotool to press Next in engine's window");

        QVERIFY(QFile::copy(QStringLiteral(TARNWELL_ENGINE), tools() + u"/engine"_s));
        QVERIFY(QFile::setPermissions(tools() + u"/engine"_s, QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ExeOwner | QFile::ReadGroup |
                                                                  QFile::ExeGroup));

        auto s = startSession();
        QVERIFY(s);
        settings::SettingsStore store(settingsFile());
        QCOMPARE(store.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"1.0"_s);
        QCOMPARE(store.regReadString(QString::fromLatin1(settings::kPathKey), u"String"_s), inst());

        // Connect offers 1.1; Download stores the signed patch.
        QVERIFY(connectNow(*s));
        QTRY_VERIFY(s->window());
        QTest::mouseClick(tarnwell::testing::control<QPushButton>(s->window(), "Command1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s->update().isPatchPending(), 15000);
        QCOMPARE(entries(tools()), (QStringList{u"Tarnwell.upd"_s, u"Tarnwell.upd.sig"_s, u"engine"_s}));
        s->connection().stop();

        tarnwell::testing::VirtualDisplay display;
        QVERIFY(display.start(u"1024x768x24"_s));
        const QByteArray oldPlatform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display.name().toLatin1());
        auto restore = qScopeGuard([&] {
            qputenv("QT_QPA_PLATFORM", oldPlatform);
            oldDisplay.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", oldDisplay);
        });

        // Closing Tarnwell starts tools/engine.
        QVERIFY(s->app->form()->close());
        pid_t engine = 0;
        QTRY_VERIFY_WITH_TIMEOUT((engine = findProcess(tools() + u"/engine"_s)) != 0, 10000);
        auto stopEngine = qScopeGuard([&] {
            if (!hasEnded(engine))
                ::kill(engine, SIGKILL);
        });

        // engine shows "Tarnwell Patcher"; Next (Space on its focused button) applies the patch,
        // then Return answers its closing message box.
        const QString pid = QString::number(engine);
        const QString patcher = runProgram(xdotool, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s,
                                                     pid, u"--name"_s, u"^Tarnwell Patcher$"_s})
                                    .value_or(QString())
                                    .section(u'\n', 0, 0);
        QVERIFY2(!patcher.isEmpty(), "engine's window did not appear");
        QVERIFY(runProgram(xdotool, {u"windowfocus"_s, u"--sync"_s, patcher}));
        QVERIFY(runProgram(xdotool, {u"key"_s, u"space"_s}));

        const bool ended = QTest::qWaitFor(
            [&] {
                if (hasEnded(engine))
                    return true;
                const QStringList windows =
                    runProgram(xdotool,
                               {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, pid, u"--name"_s, u".*"_s}, 3000)
                        .value_or(QString())
                        .split(u'\n', Qt::SkipEmptyParts);
                for (const QString &window : windows) {
                    if (window == patcher)
                        continue;
                    runProgram(xdotool, {u"windowfocus"_s, u"--sync"_s, window}, 3000);
                    runProgram(xdotool, {u"key"_s, u"Return"_s}, 3000);
                }
                return hasEnded(engine);
            },
            20000);
        QVERIFY2(ended, "engine did not end after Next and its message");

        QCOMPARE(store.regReadString(QString::fromLatin1(settings::kVerKey), u"String"_s), u"1.1"_s);
        QCOMPARE(readBytes(inst() + u"/readme.txt"_s), "new readme\n"_ba);
        QCOMPARE(readBytes(inst() + u"/help/web.htm"_s), "<p>new help</p>\n"_ba);
        QCOMPARE(entries(tools()), QStringList{u"engine"_s}); // the patch and its signature are gone
    }

    // The patcher started at exit gets our standard streams and nothing else we hold: here a
    // pipe and a file opened without close-on-exec, as the web engine and libraries leave them.
    void patcherAtExitHoldsOnlyTheStandardStreams()
    {
        // A stand-in engine: it writes its id and stays, holding what it was given.
        const QByteArray pidFile = QFile::encodeName(root_.filePath(u"engine.pid"_s));
        QFile::remove(QFile::decodeName(pidFile));
        QVERIFY(writeBytes(tools() + u"/engine"_s, "#!/bin/sh\necho $$ > '" + pidFile + ".part' && mv '" +
                                                       pidFile + ".part' '" + pidFile +
                                                       "'\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(tools() + u"/engine"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        auto s = startSession();
        QVERIFY(s);
        QVERIFY(connectNow(*s));
        QTRY_VERIFY(s->window());
        QTest::mouseClick(tarnwell::testing::control<QPushButton>(s->window(), "Command1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s->update().isPatchPending(), 15000);
        s->connection().stop();

        int leaked[2] = {-1, -1};
        QVERIFY(::pipe(leaked) == 0);
        const int file = ::open("/dev/null", O_RDONLY);
        QVERIFY(file >= 0);
        auto closeLeaked = qScopeGuard([&] {
            ::close(leaked[0]);
            ::close(leaked[1]);
            ::close(file);
        });
        QVERIFY(s->app->form()->close());
        // Its id, once it has become the sleep that holds what it was given.
        const auto waiting = [&] {
            const pid_t pid = pid_t(readBytes(QFile::decodeName(pidFile)).trimmed().toInt());
            return pid > 0 && QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget().endsWith(u"/sleep"_s)
                       ? pid
                       : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting() != 0, 10000);
        const pid_t engine = waiting();
        auto stopEngine = qScopeGuard([&] { ::kill(engine, SIGKILL); });
        QStringList held = QDir(u"/proc/%1/fd"_s.arg(engine))
                               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        std::sort(held.begin(), held.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        QCOMPARE(held, (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    }
};

QTEST_MAIN(HandoverTest)
#include "tst_update_handover.moc"
