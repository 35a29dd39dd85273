// The real Tarnwell, started as a user would start it: as root (a container, a fresh machine),
// without the web engine's sandbox switch in its environment, against the demo catalogue server
// on the compiled-in address; Connect is pressed in its window on an X server of the test's own.
#include "demo_server_process.h"
#include "patch/patch_journal.h"
#include "patch_fixtures.h"
#include "virtual_display.h"

#include <tarnwell_config.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using tarnwell::testing::DemoServerProcess;
using tarnwell::testing::runProgram;

namespace {

bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A program Tarnwell starts, standing in for the real one: it writes its process id to pidFile
// and stays, as a BitTorrent client or a file manager does, holding what it was given.
bool writeStandIn(const QString &script, const QString &pidFile)
{
    const QByteArray pid = QFile::encodeName(pidFile);
    return writeText(script, "#!/bin/sh\necho $$ > '" + pid + ".part' && mv '" + pid + ".part' '" + pid +
                                 "'\nexec sleep 600\n") &&
           QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

pid_t pidIn(const QString &pidFile)
{
    QFile f(pidFile);
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

// The program file a process runs, empty once it has ended.
QString programOf(pid_t pid)
{
    return QFileInfo(u"/proc/%1/exe"_s.arg(pid)).canonicalFilePath();
}

// The stand-in has written its id and become the sleep that holds what it was given.
bool standInWaits(const QString &pidFile)
{
    const pid_t pid = pidIn(pidFile);
    return pid > 0 && programOf(pid).endsWith(u"/sleep"_s);
}

// The descriptors a process holds, by number, with what each leads to.
QMap<int, QString> descriptorsOf(pid_t pid)
{
    QMap<int, QString> out;
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    for (const QString &name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[4096];
        const ssize_t size =
            ::readlink(QFile::encodeName(fds.filePath(name)).constData(), target, sizeof target);
        out.insert(name.toInt(), size < 0 ? QString() : QString::fromLocal8Bit(target, size));
    }
    return out;
}

QString describe(const QMap<int, QString> &descriptors)
{
    QStringList lines;
    for (auto it = descriptors.begin(); it != descriptors.end(); ++it)
        lines << u"%1 -> %2"_s.arg(it.key()).arg(it.value());
    return u"%1 descriptors:\n"_s.arg(descriptors.size()) + lines.join(u'\n');
}

// Every process below root, children of children included.
QList<pid_t> descendantsOf(pid_t root)
{
    QHash<pid_t, pid_t> parentOf;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, pid_t(fields[1].toInt()));
    }
    QList<pid_t> out;
    for (auto it = parentOf.begin(); it != parentOf.end(); ++it) {
        for (pid_t up = it.value(); up > 1; up = parentOf.value(up, 0)) {
            if (up == root) {
                out << it.key();
                break;
            }
        }
    }
    return out;
}

// Ends the processes a test started through Tarnwell, however the test ends.
struct KillAtEnd {
    QList<pid_t> pids;
    KillAtEnd() = default;
    KillAtEnd(const KillAtEnd &) = delete;
    KillAtEnd &operator=(const KillAtEnd &) = delete;
    ~KillAtEnd()
    {
        for (const pid_t pid : pids)
            if (pid > 0)
                ::kill(pid, SIGKILL);
    }
};

// A network of this test's own, its loopback up: the compiled-in port is free there whatever
// else runs on the machine, and nothing leaves it.
bool ownNetwork()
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

// The real Tarnwell of the build on an X server of its own, installed in a temporary folder,
// with a user whose desktop opens ".torrent" files, against the demo server on the compiled-in
// address in a network of the test's own. Failures are described in failure.
class TarnwellOnItsDisplay {
  public:
    QString failure;
    QProcess process;
    // The command line of the desktop's ".torrent" handler, as a desktop entry gives it.
    QByteArray torrentHandler = "/bin/true %f";

    // Why this machine cannot run it; empty when it can.
    QString skipReason()
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            return u"needs Xvfb and xdotool to press Connect in Tarnwell's window"_s;
        const QString host = QString::fromLatin1(tarnwell::config::CatalogHost);
        if (!host.startsWith(u"127.0.0.1:"_s))
            return u"built for another catalogue than a local demo server"_s;
        if (!ownNetwork())
            return u"no network namespace of the test's own (the demo server's fixed port needs one): run as root"_s;
        try {
            server_ = std::make_unique<DemoServerProcess>(
                std::vector<std::string>{"--port", host.section(u':', 1).toStdString()});
        } catch (const std::exception &e) {
            return u"the demo server can't listen on the compiled-in address: "_s +
                   QString::fromLatin1(e.what());
        }
        return {};
    }

    // Starts Tarnwell, the environment adjusted by adjust, and waits for its window.
    bool start(const std::function<void(QProcessEnvironment &)> &adjust)
    {
        if (!root_.isValid())
            return fail(u"no temporary folder"_s);
        const QString inst = root_.filePath(u"inst"_s);
        for (const QString &folder :
             {inst + u"/tools"_s, inst + u"/help"_s, inst + u"/repository"_s, root_.filePath(u"home"_s),
              root_.filePath(u"config"_s), root_.filePath(u"data/applications"_s), root_.filePath(u"cache"_s),
              root_.filePath(u"runtime"_s)})
            if (!QDir().mkpath(folder))
                return fail(u"cannot make "_s + folder);
        bool ok = QFile::setPermissions(root_.filePath(u"runtime"_s),
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
                  QFile::copy(QStringLiteral(TARNWELL_PROGRAM), inst + u"/Tarnwell"_s) &&
                  QFile::setPermissions(inst + u"/Tarnwell"_s,
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef TARNWELL_WEB_MODULE
        ok = ok && QDir().mkpath(inst + u"/lib"_s) &&
             QFile::copy(QStringLiteral(TARNWELL_WEB_MODULE),
                         inst + u"/lib/"_s + QFileInfo(QStringLiteral(TARNWELL_WEB_MODULE)).fileName());
#endif
        ok = ok &&
             writeText(root_.filePath(u"data/applications/tarnwell-test-bt.desktop"_s),
                       "[Desktop Entry]\nType=Application\nName=BitTorrent client\nExec=" + torrentHandler +
                           "\nMimeType=application/x-bittorrent;\n") &&
             writeText(root_.filePath(u"config/mimeapps.list"_s),
                       "[Default Applications]\napplication/x-bittorrent=tarnwell-test-bt.desktop\n");
        if (!ok)
            return fail(u"cannot install Tarnwell in "_s + inst);

        if (!display_.start(u"1024x768x24"_s))
            return fail(u"no X server"_s);
        qputenv("DISPLAY", display_.name().toLatin1()); // for xdotool

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, root_.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, root_.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, root_.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, root_.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, root_.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"DISPLAY"_s, display_.name());
        adjust(env);
        process.setProcessEnvironment(env);
        process.start(inst + u"/Tarnwell"_s, {});
        if (!process.waitForStarted(10000))
            return fail(u"Tarnwell did not start"_s);

        return findWindow() || fail(u"Tarnwell's window did not appear"_s);
    }

    // Finds Tarnwell's main window again; the first web view gives it a new native window.
    bool findWindow()
    {
        window_ = runProgram(u"xdotool"_s,
                             {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s,
                              QString::number(process.processId()), u"--name"_s, u"^Tarnwell"_s},
                             30000)
                      .value_or(QString())
                      .section(u'\n', 0, 0);
        return !window_.isEmpty();
    }

    // Presses Connect and waits for the log-in and the banner's page (the web engine starts for
    // it). False when Tarnwell ended on the way or nothing came.
    bool connect()
    {
        // Connect is the toolbar's first button, under the menu bar.
        bool loggedIn = false;
        for (const int y : {45, 38, 55, 30, 65}) {
            // Fails when the program ends under the click, which the checks below report.
            runProgram(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, window_, u"24"_s, QString::number(y),
                                      u"click"_s, u"1"_s});
            if (QTest::qWaitFor([&] { return server_->countRequests("GET /tarnfold/log.php") > 0; }, 3000)) {
                loggedIn = true;
                break;
            }
        }
        if (process.state() != QProcess::Running)
            return fail(u"Tarnwell ended at Connect, status %1:\n"_s.arg(process.exitCode()) + errors());
        if (!loggedIn)
            return fail(u"Connect could not be pressed"_s);
        const bool banner =
            QTest::qWaitFor([&] { return server_->countRequests("GET /index_new.php") > 0; }, 30000);
        if (process.state() != QProcess::Running)
            return fail(u"Tarnwell ended at Connect, status %1:\n"_s.arg(process.exitCode()) + errors());
        return banner || fail(u"the banner was not loaded"_s);
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // Runs xdotool on Tarnwell's window: "mousemove --window WINDOW ..." and the like.
    bool xdotool(const QStringList &arguments)
    {
        QStringList withWindow = arguments;
        withWindow.replaceInStrings(u"WINDOW"_s, window_);
        return runProgram(u"xdotool"_s, withWindow).has_value();
    }

    // A path under the test's folder ("inst/tools/...", "home/...").
    QString path(const QString &relative) const
    {
        return root_.filePath(relative);
    }

    // Everything Tarnwell wrote to its error output so far.
    QString errors()
    {
        errors_ += QString::fromLocal8Bit(process.readAllStandardError());
        return errors_;
    }

    ~TarnwellOnItsDisplay()
    {
        stop();
    }

  private:
    bool fail(const QString &why)
    {
        failure = why;
        return false;
    }

    std::unique_ptr<DemoServerProcess> server_;
    QTemporaryDir root_;
    tarnwell::testing::VirtualDisplay display_;
    QString window_;
    QString errors_;
};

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
        QVERIFY(writeText(inst + u"/readme.txt"_s, "old readme\n"));
        // The new "Tarnwell": a script that says it ran, with the arguments it was given.
        const QString marker = root.filePath(u"new-program-ran"_s);
        const std::string script = "#!/bin/sh\necho \"$@\" > '" + marker.toStdString() + "'\n";
        const std::string bytes = patch::testing::patchBytes(
            "1.1", {{"Tarnwell", "readme.txt", "", "new readme\n"}, {"Tarnwell", "Tarnwell", "", script}});
        const QString patchFile = inst + u"/tools/Tarnwell.upd"_s;
        QVERIFY(writeText(patchFile, QByteArray::fromStdString(bytes)));
        // Cut after the readme, before the program.
        QVERIFY(patch::testing::killApplyAt(patchFile.toStdString(), inst.toStdString(),
                                            patch::journalPathIn((inst + u"/tools"_s).toStdString()),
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
            !QFile::exists(QString::fromStdString(patch::journalPathIn((inst + u"/tools"_s).toStdString()))));
        QVERIFY(!QFile::exists(patchFile));
        QFile settings(root.filePath(u"config/Tarnwell/settings.conf"_s));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("[Software\\Tarnwell\\ver]\nstring=1.1\n"));
    }

    void asRootWithoutTheSandboxSwitchConnects()
    {
        if (::geteuid() != 0)
            QSKIP("runs only as root: the web engine refuses root only");
        TarnwellOnItsDisplay run;
        if (const QString skip = run.skipReason(); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(run.start([](QProcessEnvironment &env) {
            env.remove(u"QTWEBENGINE_CHROMIUM_FLAGS"_s); // what the test command sets: not here
            env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
        }),
                 qPrintable(run.failure));
        QVERIFY2(run.connect(), qPrintable(run.failure));

        run.stop();
        int warnings = 0;
        for (const QString &line : run.errors().split(u'\n'))
            warnings += line.contains(u"sandbox"_s, Qt::CaseInsensitive) && line.startsWith(u"Tarnwell"_s);
        QVERIFY2(warnings == 1, qPrintable(run.errors()));
    }

    // Up to Connect, Tarnwell loads no OpenGL driver (the web engine's shared context is made
    // when the web views are first needed) and, with no session bus, has none started for it;
    // at Connect the banner's web view gets its OpenGL.
    void startLoadsNoOpenGlAndStartsNoSessionBus()
    {
        TarnwellOnItsDisplay run;
        if (const QString skip = run.skipReason(); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        // A dbus-launch that only leaves a mark, found before any real one.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString mark = bin.filePath(u"dbus-launch-ran"_s);
        QVERIFY(
            writeText(bin.filePath(u"dbus-launch"_s), "#!/bin/sh\ntouch '" + mark.toUtf8() + "'\nexit 1\n"));
        QVERIFY(QFile::setPermissions(bin.filePath(u"dbus-launch"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(run.start([&](QProcessEnvironment &env) {
            env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
            env.insert(u"PATH"_s, bin.path() + u':' + env.value(u"PATH"_s));
        }),
                 qPrintable(run.failure));

        const auto openGlMapped = [&] {
            QFile maps(u"/proc/%1/maps"_s.arg(run.process.processId()));
            if (!maps.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = maps.readAll();
            return text.contains("libGLX_mesa") || text.contains("_dri.so");
        };
        QVERIFY2(!openGlMapped(), "an OpenGL driver is loaded before Connect");
        QVERIFY2(!QFile::exists(mark), "a session bus was started through dbus-launch");

        QVERIFY2(run.connect(), qPrintable(run.failure));
        QVERIFY2(QTest::qWaitFor(openGlMapped, 10000), "the banner's web view has no OpenGL");
        QVERIFY2(!QFile::exists(mark), "a session bus was started through dbus-launch");
    }

    // With the web engine running, what Tarnwell starts (the ".torrent" handler through the
    // desktop's opener at a double-click, the torrent maker at Create Torrent) holds only our
    // standard streams: no socket, map or file of the engine's. Once Tarnwell has ended, none of
    // the engine's processes is left while those programs run on.
    void startedProgramsHoldOnlyTheStandardStreams()
    {
        TarnwellOnItsDisplay run;
        if (const QString skip = run.skipReason(); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        const QString handlerPid = run.path(u"handler.pid"_s);
        const QString makerPid = run.path(u"maker.pid"_s);
        QVERIFY(writeStandIn(run.path(u"handler.sh"_s), handlerPid));
        run.torrentHandler = QFile::encodeName(run.path(u"handler.sh"_s)) + " %f";
        QVERIFY2(run.start([](QProcessEnvironment &) {}), qPrintable(run.failure));
        QVERIFY(writeStandIn(run.path(u"inst/tools/Vururevirever"_s), makerPid));
        QVERIFY2(run.connect(), qPrintable(run.failure));
        KillAtEnd started;
        QVERIFY(run.findWindow());

        // A double-click on the first row of the catalogue, under the tabs and the headers.
        bool handedOff = false;
        for (int attempt = 0; attempt < 20 && !handedOff; ++attempt) {
            run.xdotool({u"mousemove"_s, u"--window"_s, u"WINDOW"_s, u"120"_s, u"161"_s, u"click"_s,
                         u"--repeat"_s, u"2"_s, u"--delay"_s, u"100"_s, u"1"_s});
            handedOff = QTest::qWaitFor([&] { return standInWaits(handlerPid); }, 1000);
        }
        QVERIFY2(handedOff, "the double-click reached no \".torrent\" handler");
        started.pids << pidIn(handlerPid);
        QVERIFY(run.xdotool({u"windowfocus"_s, u"--sync"_s, u"WINDOW"_s}));
        QVERIFY(run.xdotool({u"key"_s, u"alt+t"_s, u"c"_s}));
        QVERIFY2(QTest::qWaitFor([&] { return standInWaits(makerPid); }, 15000),
                 "Create Torrent started no maker");
        started.pids << pidIn(makerPid);

        const QMap<int, QString> handlerHolds = descriptorsOf(started.pids[0]);
        const QMap<int, QString> makerHolds = descriptorsOf(started.pids[1]);
        qInfo().noquote() << "the handler's" << describe(handlerHolds);
        qInfo().noquote() << "the maker's" << describe(makerHolds);

        // The web engine's processes, by their program file and their descent from Tarnwell.
        const QString engine =
            QFileInfo(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u"/QtWebEngineProcess"_s)
                .canonicalFilePath();
        QList<pid_t> engineProcesses;
        for (const pid_t pid : descendantsOf(pid_t(run.process.processId())))
            if (programOf(pid) == engine)
                engineProcesses << pid;
        QVERIFY2(!engineProcesses.isEmpty(), "no web engine process under Tarnwell");

        run.process.terminate();
        QVERIFY(run.process.waitForFinished(15000));
        const auto engineLeft = [&] {
            QList<pid_t> left;
            for (const pid_t pid : engineProcesses)
                if (programOf(pid) == engine)
                    left << pid;
            return left;
        };
        const bool allEnded = QTest::qWaitFor([&] { return engineLeft().isEmpty(); }, 15000);
        const qsizetype left = engineLeft().size();
        qInfo() << "web engine processes under Tarnwell:" << engineProcesses.size()
                << "left after it ended:" << left;

        const QList<int> standardStreams{0, 1, 2};
        QVERIFY2(handlerHolds.keys() == standardStreams, qPrintable(describe(handlerHolds)));
        QVERIFY2(makerHolds.keys() == standardStreams, qPrintable(describe(makerHolds)));
        QVERIFY2(allEnded && left == 0,
                 qPrintable(u"%1 of the web engine's %2 processes outlived Tarnwell"_s.arg(left).arg(
                     engineProcesses.size())));
        QVERIFY2(!programOf(started.pids[0]).isEmpty() && !programOf(started.pids[1]).isEmpty(),
                 "a started program ended with Tarnwell");
    }
};

QTEST_GUILESS_MAIN(ProgramRunTest)
#include "tst_program_run.moc"
