// The real Tarnwell, started as a user would start it: as root (a container, a fresh machine),
// without the web engine's sandbox switch in its environment, against the demo catalogue server
// on the compiled-in address; Connect is pressed in its window on an X server of the test's own.
#include "demo_server_process.h"
#include "engine/patch/patch_journal.h"
#include "patch_fixtures.h"
#include "virtual_display.h"

#include <tarnwell_config.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <optional>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using tarnwell::testing::DemoServerProcess;
using tarnwell::testing::RunProgram;

namespace {

int CountRequests(DemoServerProcess &server, const std::string &prefix)
{
    int n = 0;
    for (const auto &line : server.requests())
        n += line.starts_with(prefix) ? 1 : 0;
    return n;
}

bool WriteText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A network of this test's own, its loopback up: the compiled-in port is free there whatever
// else runs on the machine, and nothing leaves it.
bool OwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

} // namespace

class ProgramRunTest : public QObject {
    Q_OBJECT

  private slots:
    // An update cut short before it put the new Tarnwell in place is finished by the next start
    // of the old one, which then hands over to the new one, so the version recorded at start is
    // that of the program the files now hold.
    void startAfterAnInterruptedUpdateRunsTheNewProgram()
    {
        namespace patch = tarnwell::patch;
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString inst = root.filePath(u"inst"_s);
        QVERIFY(QDir().mkpath(inst + u"/tools"_s));
        QVERIFY(QDir().mkpath(root.filePath(u"config"_s)));
        QVERIFY(QFile::copy(QStringLiteral(TARNWELL_PROGRAM), inst + u"/Tarnwell"_s));
        QVERIFY(QFile::setPermissions(inst + u"/Tarnwell"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(WriteText(inst + u"/readme.txt"_s, "old readme\n"));
        // The new "Tarnwell": a script that says it ran, with the arguments it was given.
        const QString marker = root.filePath(u"new-program-ran"_s);
        const std::string script = "#!/bin/sh\necho \"$@\" > '" + marker.toStdString() + "'\n";
        const std::string bytes = patch::testing::PatchBytes(
            "1.1", {{"Tarnwell", "readme.txt", "", "new readme\n"}, {"Tarnwell", "Tarnwell", "", script}});
        const QString patchFile = inst + u"/tools/Tarnwell.upd"_s;
        QVERIFY(WriteText(patchFile, QByteArray::fromStdString(bytes)));
        // Cut after the readme, before the program.
        QVERIFY(patch::testing::KillApplyAt(patchFile.toStdString(), inst.toStdString(),
                                            patch::JournalPathIn((inst + u"/tools"_s).toStdString()),
                                            patch::ApplyPhase::Commit, 1));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess tarnwell;
        tarnwell.setProcessEnvironment(env);
        tarnwell.start(inst + u"/Tarnwell"_s, {u"--given"_s});
        const bool ended = tarnwell.waitForFinished(30000);
        if (!ended)
            tarnwell.kill();
        QVERIFY2(ended, "the old program kept running");
        QCOMPARE(tarnwell.exitCode(), 0);
        QFile ran(marker);
        QVERIFY2(ran.open(QIODevice::ReadOnly), "the new program did not run");
        QCOMPARE(ran.readAll(), "--given\n"_ba);
        QFile readme(inst + u"/readme.txt"_s);
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QCOMPARE(readme.readAll(), "new readme\n"_ba);
        QVERIFY(
            !QFile::exists(QString::fromStdString(patch::JournalPathIn((inst + u"/tools"_s).toStdString()))));
        QVERIFY(!QFile::exists(patchFile));
        QFile settings(root.filePath(u"config/Tarnwell/settings.conf"_s));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("[Software\\Tarnwell\\ver]\nstring=1.1\n"));
    }

    void asRootWithoutTheSandboxSwitchConnects()
    {
        if (::geteuid() != 0)
            QSKIP("runs only as root: the web engine refuses root only");
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("needs Xvfb and xdotool to press Connect in Tarnwell's window");
        const QString host = QString::fromLatin1(tarnwell::config::CatalogHost);
        if (!host.startsWith(u"127.0.0.1:"_s))
            QSKIP("built for another catalogue than a local demo server");
        QVERIFY2(OwnNetwork(), "no network namespace of the test's own");

        std::unique_ptr<DemoServerProcess> server;
        try {
            server = std::make_unique<DemoServerProcess>(
                std::vector<std::string>{"--port", host.section(u':', 1).toStdString()});
        } catch (const std::exception &e) {
            QSKIP(qPrintable(u"the demo server can't listen on the compiled-in address: "_s +
                             QString::fromLatin1(e.what())));
        }

        // An installation of its own, and a user whose desktop opens ".torrent" files.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString inst = root.filePath(u"inst"_s);
        for (const QString &folder : {u"tools"_s, u"help"_s, u"repository"_s, u"home"_s, u"config"_s,
                                      u"data/applications"_s, u"cache"_s, u"runtime"_s})
            QVERIFY(QDir().mkpath(folder.startsWith(u"tools"_s) || folder.startsWith(u"help"_s) ||
                                          folder.startsWith(u"repository"_s)
                                      ? inst + u'/' + folder
                                      : root.filePath(folder)));
        QVERIFY(QFile::setPermissions(root.filePath(u"runtime"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::copy(QStringLiteral(TARNWELL_PROGRAM), inst + u"/Tarnwell"_s));
        QVERIFY(QFile::setPermissions(inst + u"/Tarnwell"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#ifdef TARNWELL_WEB_MODULE
        QVERIFY(QDir().mkpath(inst + u"/lib"_s));
        QVERIFY(QFile::copy(QStringLiteral(TARNWELL_WEB_MODULE),
                            inst + u"/lib/"_s + QFileInfo(QStringLiteral(TARNWELL_WEB_MODULE)).fileName()));
#endif
        QVERIFY(WriteText(root.filePath(u"data/applications/tarnwell-test-bt.desktop"_s),
                          "[Desktop Entry]\nType=Application\nName=BitTorrent client\nExec=/bin/true %f\n"
                          "MimeType=application/x-bittorrent;\n"));
        QVERIFY(WriteText(root.filePath(u"config/mimeapps.list"_s),
                          "[Default Applications]\napplication/x-bittorrent=tarnwell-test-bt.desktop\n"));

        tarnwell::testing::VirtualDisplay display;
        QVERIFY(display.start(u"1024x768x24"_s));
        qputenv("DISPLAY", display.name().toLatin1()); // for xdotool

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"QTWEBENGINE_CHROMIUM_FLAGS"_s); // what the test command sets: not here
        env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
        env.insert(u"HOME"_s, root.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, root.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"DISPLAY"_s, display.name());
        QProcess tarnwell;
        tarnwell.setProcessEnvironment(env);
        tarnwell.start(inst + u"/Tarnwell"_s, {});
        QVERIFY(tarnwell.waitForStarted(10000));
        auto stop = qScopeGuard([&] {
            tarnwell.kill();
            tarnwell.waitForFinished(10000);
        });

        const QString pid = QString::number(tarnwell.processId());
        const QString window = RunProgram(u"xdotool"_s,
                                          {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s, pid,
                                           u"--name"_s, u"^Tarnwell"_s},
                                          30000)
                                   .value_or(QString())
                                   .section(u'\n', 0, 0);
        QVERIFY2(!window.isEmpty(), "Tarnwell's window did not appear");

        // Connect is the toolbar's first button, under the menu bar.
        bool loggedIn = false;
        for (const int y : {45, 38, 55, 30, 65}) {
            // Fails when the program ends under the click, which the checks below report.
            RunProgram(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, window, u"24"_s, QString::number(y),
                                      u"click"_s, u"1"_s});
            if (QTest::qWaitFor([&] { return CountRequests(*server, "GET /tarnfold/log.php") > 0; }, 3000)) {
                loggedIn = true;
                break;
            }
        }
        QString err;
        const auto errors = [&] { return err += QString::fromLocal8Bit(tarnwell.readAllStandardError()); };
        QVERIFY2(
            tarnwell.state() == QProcess::Running,
            qPrintable(u"Tarnwell ended at Connect, status %1:\n"_s.arg(tarnwell.exitCode()) + errors()));
        QVERIFY2(loggedIn, "Connect could not be pressed");

        // Connect shows the banner: the web engine starts for it, and as root it would have
        // ended the program with status 1 without its sandbox switch.
        const bool banner =
            QTest::qWaitFor([&] { return CountRequests(*server, "GET /index_new.php") > 0; }, 30000);
        QVERIFY2(
            tarnwell.state() == QProcess::Running,
            qPrintable(u"Tarnwell ended at Connect, status %1:\n"_s.arg(tarnwell.exitCode()) + errors()));
        QVERIFY2(banner, "the banner was not loaded");

        tarnwell.kill();
        tarnwell.waitForFinished(10000);
        errors();
        int warnings = 0;
        for (const QString &line : err.split(u'\n'))
            warnings += line.contains(u"sandbox"_s, Qt::CaseInsensitive) && line.startsWith(u"Tarnwell"_s);
        QVERIFY2(warnings == 1, qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(ProgramRunTest)
#include "tst_program_run.moc"
