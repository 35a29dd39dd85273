// Starting other programs: what a started program gets of ours (descriptors, session, signals,
// its arguments), that it is reaped when it ends, and what the desktop's opener is given.
#include "common/processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 15000;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size() &&
           f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The descriptor numbers a process holds, in order.
QList<int> descriptorsOf(pid_t pid)
{
    QList<int> out;
    const QStringList names =
        QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QString &name : names)
        out << name.toInt();
    std::sort(out.begin(), out.end());
    return out;
}

// The signals of a line of /proc/PID/status ("SigIgn", "SigBlk"), by number, but those the C
// library keeps for itself below SIGRTMIN, which its posix_spawn leaves ignored in the child
// and no program can use.
QList<int> signalsIn(pid_t pid, const QByteArray &name)
{
    for (const QByteArray &line : readAll(u"/proc/%1/status"_s.arg(pid)).split('\n')) {
        if (!line.startsWith(name + ':'))
            continue;
        bool ok = false;
        const quint64 mask = line.mid(name.size() + 1).trimmed().toULongLong(&ok, 16);
        if (!ok)
            return {-1};
        QList<int> out;
        for (int signal = 1; signal <= 64; ++signal)
            if ((mask >> (signal - 1) & 1U) != 0 && (signal < 32 || signal >= SIGRTMIN))
                out << signal;
        return out;
    }
    return {-1};
}

// The session of a process: the sixth field of /proc/PID/stat, counted after the name.
pid_t sessionOf(pid_t pid)
{
    const QByteArray stat = readAll(u"/proc/%1/stat"_s.arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? pid_t(fields[3].toInt()) : 0;
}

// Gone, not waiting as a zombie for a parent to reap it.
bool isGone(pid_t pid)
{
    return !QFile::exists(u"/proc/%1"_s.arg(pid));
}

} // namespace

class ProcessesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // What web engines and libraries open without close-on-exec (here a pipe and a file), a
    // blocked signal and an ignored SIGPIPE of the starting thread stay with us; the program
    // runs in a session of its own, and once it ends it is not left as a zombie.
    void aStartedProgramGetsOnlyTheStandardStreams()
    {
        int leak[2] = {-1, -1};
        QVERIFY(::pipe(leak) == 0);
        const int file = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC
        QVERIFY(file >= 0);
        sigset_t blocked;
        sigset_t before;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
        const auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);

        const QString pidFile = dir_.filePath(u"started.pid"_s);
        const bool started = tarnwell::startDetached(
            u"/bin/sh"_s,
            {u"-c"_s, u"echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 60"_s, pidFile});

        std::signal(SIGPIPE, pipeBefore);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(leak[0]);
        ::close(leak[1]);
        ::close(file);
        QVERIFY(started);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), kWaitMs);
        const pid_t pid = readAll(pidFile).trimmed().toInt();
        QVERIFY(pid > 0);

        const QList<int> held = descriptorsOf(pid);
        const QList<int> ignored = signalsIn(pid, "SigIgn");
        const QList<int> blockedThere = signalsIn(pid, "SigBlk");
        const pid_t session = sessionOf(pid);
        ::kill(pid, SIGKILL);
        QCOMPARE(held, (QList<int>{0, 1, 2}));
        QCOMPARE(ignored, QList<int>());
        QCOMPARE(blockedThere, QList<int>());
        QCOMPARE(session, pid);
        QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), kWaitMs);
    }

    void argumentsArriveAsGiven()
    {
        const QString out = dir_.filePath(u"arguments.txt"_s);
        const QStringList given{u"two words"_s, u"Café \"quoted\" 'single' $HOME"_s, QString(), u"-x"_s};
        QVERIFY(tarnwell::startDetached(u"/bin/sh"_s, QStringList{u"-c"_s,
                                                                  u"printf '[%s]\\n' \"$@\" > \"$0.part\" && "
                                                                  u"mv \"$0.part\" \"$0\""_s,
                                                                  out} +
                                                          given));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), kWaitMs);
        QCOMPARE(QString::fromUtf8(readAll(out)),
                 u"[two words]\n[Café \"quoted\" 'single' $HOME]\n[]\n[-x]\n"_s);
    }

    void aProgramThatCannotStartIsReported_data()
    {
        QTest::addColumn<QString>("program");
        const QString plain = dir_.filePath(u"not-executable"_s);
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ntouch \"$0.ran\"\n");
        f.close();
        QTest::newRow("missing") << dir_.filePath(u"no-such-program"_s);
        QTest::newRow("not executable") << plain;
        QTest::newRow("a folder") << dir_.path();
    }

    void aProgramThatCannotStartIsReported()
    {
        QFETCH(QString, program);
        QVERIFY(!tarnwell::startDetached(program, {u"argument"_s}));
        QVERIFY(!QFile::exists(program + u".ran"_s));
    }

    // xdg-open gets a local file as its path, a web address as it is sent; it is the first one
    // on the PATH, as a shell would find it.
    void theDesktopOpenerGetsThePathOrTheAddress_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("argument");
        const QString file = dir_.filePath(u"Два файла [1].torrent"_s);
        QTest::newRow("file") << QUrl::fromLocalFile(file) << file;
        QTest::newRow("folder") << QUrl::fromLocalFile(dir_.path()) << dir_.path();
        QTest::newRow("address") << QUrl(u"https://example.org/get client?a=1&b=ü#top"_s)
                                 << u"https://example.org/get%20client?a=1&b=%C3%BC#top"_s;
    }

    void theDesktopOpenerGetsThePathOrTheAddress()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, argument);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString out = bin.filePath(u"opened.txt"_s);
        QVERIFY(writeScript(bin.filePath(u"xdg-open"_s),
                            "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + QFile::encodeName(out) + "'\n"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        const bool opened = tarnwell::openWithDesktop(url);
        qputenv("PATH", path);
        QVERIFY(opened);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readAll(out)), u'[' + argument + u"]\n"_s, kWaitMs);
    }

    void withoutXdgOpenNothingOpens()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(empty.path()));
        const bool opened = tarnwell::openWithDesktop(QUrl::fromLocalFile(dir_.path()));
        qputenv("PATH", path);
        QVERIFY(!opened);
    }
};

QTEST_GUILESS_MAIN(ProcessesTest)
#include "tst_processes.moc"
