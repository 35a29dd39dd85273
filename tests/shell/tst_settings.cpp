// The settings store and the installation identity, against real files in a temporary folder.
// The test binary doubles as the second process: "--write" and "--read" run one store
// operation and exit, so persistence and two simultaneous writers are checked across processes.

#include "tst_settings.h"

#include "common/settings/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::settings;
using namespace Qt::StringLiterals;

namespace {

const QString kAlphabet = u"0123456789ABCDEFGHILMNOPQRSTUVZYWKJXabcdefghilmnopqrstuvzywkjx"_s;
const QString kVer = QString::fromLatin1(settings::kVerKey);
const QString kPath = QString::fromLatin1(settings::kPathKey);
const QString kId = QString::fromLatin1(settings::kIdKey);

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool isFreshId(const QString &id)
{
    if (id.size() != 40)
        return false;
    for (QChar c : id)
        if (!kAlphabet.contains(c))
            return false;
    return true;
}

// A start of Tarnwell as the program makes it: the identity read first, the writes after.
QString startOnce(settings::SettingsStore &store)
{
    const settings::StartupIdentity identity = settings::readStartupIdentity(store);
    settings::recordStartup(store, u"1.0"_s, u"/opt/tarnwell"_s, identity);
    return identity.installId;
}

QProcess *startChild(const QStringList &args)
{
    auto *p = new QProcess;
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments(args);
    p->start();
    return p;
}

} // namespace

void SettingsTest::init()
{
    QVERIFY(dir_.isValid());
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
}

void SettingsTest::defaultFileIsUnderTheUsersConfigFolder()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             u"/Tarnwell/settings.conf"_s;
    QCOMPARE(settings::SettingsStore::defaultFilePath(), expected);
    QCOMPARE(settings::SettingsStore().filePath(), expected);
    QStandardPaths::setTestModeEnabled(false);
}

void SettingsTest::namesCompareWithoutCase_data()
{
    QTest::addColumn<QString>("writeKey");
    QTest::addColumn<QString>("writeName");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QString>("readName");
    QTest::addColumn<bool>("found");
    QTest::newRow("string then String") << kVer << u"string"_s << kVer << u"String"_s << true;
    QTest::newRow("String then string") << kId << u"String"_s << kId << u"string"_s << true;
    QTest::newRow("key path in other case")
        << kPath << u"string"_s << u"SOFTWARE\\tarnwell\\PATH"_s << u"STRING"_s << true;
    QTest::newRow("other value name") << kVer << u"string"_s << kVer << u"strings"_s << false;
    QTest::newRow("other key") << kVer << u"string"_s << kPath << u"string"_s << false;
    QTest::newRow("parent key only") << kVer << u"string"_s << u"Software\\Tarnwell"_s << u"string"_s
                                     << false;
}

void SettingsTest::namesCompareWithoutCase()
{
    QFETCH(QString, writeKey);
    QFETCH(QString, writeName);
    QFETCH(QString, readKey);
    QFETCH(QString, readName);
    QFETCH(bool, found);
    settings::SettingsStore store(file());
    store.regWriteString(writeKey, writeName, u"value 1"_s);
    QCOMPARE(store.regReadString(readKey, readName), found ? u"value 1"_s : QString());
}

void SettingsTest::rewriteKeepsTheFirstSpelling()
{
    settings::SettingsStore store(file());
    store.regWriteString(kId, u"String"_s, u"first"_s);
    store.regWriteString(u"SOFTWARE\\TARNWELL\\id"_s, u"STRING"_s, u"second"_s);
    QCOMPARE(store.regReadString(kId, u"string"_s), u"second"_s);
    const QByteArray bytes = readAll(file());
    QVERIFY2(bytes.contains("[Software\\Tarnwell\\ID]\nString=second\n"), bytes.constData());
    QVERIFY(!bytes.contains("first"));
    QVERIFY(!bytes.contains("TARNWELL"));
    QVERIFY(!bytes.contains("STRING"));
}

void SettingsTest::persistsAcrossStoresAndProcesses()
{
    {
        settings::SettingsStore writer(file());
        writer.regWriteString(kVer, u"string"_s, u"1.0"_s);
        writer.regWriteString(kPath, u"string"_s, u"/opt/Tarn well"_s);
    }
    settings::SettingsStore reader(file());
    QCOMPARE(reader.regReadString(kPath, u"String"_s), u"/opt/Tarn well"_s);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--read"_s, file(), kVer, u"String"_s});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("1.0"));

    child.start(QCoreApplication::applicationFilePath(),
                {u"--write"_s, file(), u"Software\\Tarnwell\\ver"_s, u"1.1"_s, u"1"_s});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(reader.regReadString(kVer, u"String"_s), u"1.1"_s);
    QCOMPARE(reader.regReadString(kPath, u"String"_s), u"/opt/Tarn well"_s);

    // Human-readable: a person can find and edit the values.
    const QByteArray bytes = readAll(file());
    QVERIFY2(bytes.contains("[Software\\Tarnwell\\path]\nstring=/opt/Tarn well\n"), bytes.constData());
}

void SettingsTest::textsSurviveTheFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("percent") << u"50% off %41 %%"_s;
    QTest::newRow("blanks at both ends") << u"  padded  "_s;
    // Blanks other than the space that a line's trimming would also take.
    QTest::newRow("wide blanks at both ends") << u"\u00A0\u3000padded\u2003\u00A0"_s;
    QTest::newRow("only blanks") << u"   "_s;
    QTest::newRow("equals and brackets") << u"a=b [c] #d ;e"_s;
    QTest::newRow("line breaks and tab") << u"one\r\ntwo\nthree\tfour"_s;
    QTest::newRow("backslashes") << u"C:\\x\\y\\"_s;
    QTest::newRow("non-ASCII") << u"ç°§£ – 日本"_s;
}

void SettingsTest::textsSurviveTheFile()
{
    QFETCH(QString, text);
    settings::SettingsStore(file()).regWriteString(kVer, u"string"_s, text);
    // The name gets the same treatment as the text.
    settings::SettingsStore(file()).regWriteString(kVer, text + u"#name=[x]"_s, u"named"_s);
    settings::SettingsStore(file()).regWriteString(u"Software\\"_s + text + u"]"_s, u"v"_s, u"keyed"_s);
    settings::SettingsStore store(file());
    QCOMPARE(store.regReadString(kVer, u"String"_s), text);
    QCOMPARE(store.regReadString(kVer, text + u"#NAME=[X]"_s), u"named"_s);
    QCOMPARE(store.regReadString(u"Software\\"_s + text + u"]"_s, u"v"_s), u"keyed"_s);
    QVERIFY(readAll(file()).count('\n') >= 8); // every item still on a line of its own
}

void SettingsTest::textIsCutAtNul_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("NUL inside") << u"abc"_s + QChar(u'\0') + u"def"_s << u"abc"_s;
    QTest::newRow("NUL first") << QChar(u'\0') + u"abc"_s << QString();
    QTest::newRow("NUL last") << u"abc"_s + QChar(u'\0') << u"abc"_s;
}

void SettingsTest::textIsCutAtNul()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    settings::SettingsStore(file()).regWriteString(kId, u"String"_s, stored);
    QCOMPARE(settings::SettingsStore(file()).regReadString(kId, u"String"_s), read);
}

void SettingsTest::handEditedFileIsRead()
{
    QDir().mkpath(dir_.filePath(u"cfg"_s));
    writeAll(file(), "\xEF\xBB\xBF; edited by hand\r\n"
                     "  [software\\tarnwell\\ID]  \r\n"
                     "  String =  Ab c!  \r\n"
                     "\r\n"
                     "[Software\\Tarnwell\\ver]\n"
                     "string=1.1\n"
                     "[SOFTWARE\\Tarnwell\\id]\n"
                     "string=z%00q\n");
    settings::SettingsStore store(file());
    QCOMPARE(store.regReadString(kId, u"String"_s), u"z"_s); // the later line wins
    QCOMPARE(store.regReadString(kVer, u"String"_s), u"1.1"_s);
}

void SettingsTest::missingReadsEmptyAndFailedWritesAreIgnored()
{
    settings::SettingsStore missing(file());
    QCOMPARE(missing.regReadString(kId, u"String"_s), QString());
    QVERIFY(!QFile::exists(file()));

    // A folder that cannot be created: its parent is a plain file.
    writeAll(dir_.filePath(u"plain"_s), "x");
    settings::SettingsStore blocked(dir_.filePath(u"plain/Tarnwell/settings.conf"_s));
    blocked.regWriteString(kId, u"String"_s, u"abc"_s);
    QCOMPARE(blocked.regReadString(kId, u"String"_s), QString());
    QCOMPARE(readAll(dir_.filePath(u"plain"_s)), QByteArray("x"));

    // A path that is a folder, not a file.
    QDir().mkpath(dir_.filePath(u"isdir"_s));
    settings::SettingsStore folder(dir_.filePath(u"isdir"_s));
    folder.regWriteString(kId, u"String"_s, u"abc"_s);
    QCOMPARE(folder.regReadString(kId, u"String"_s), QString());
    QVERIFY(QFileInfo(dir_.filePath(u"isdir"_s)).isDir());
}

void SettingsTest::unreadableLinesCostOnlyThemselves_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("id");          // the identifier that must be found and kept
    QTest::addColumn<QByteArrayList>("kept"); // lines that must stay in the file, byte for byte
    const QByteArray good = "[Software\\Tarnwell\\ID]\nString=abc\n";
    QTest::newRow("not UTF-8") << good + "[x]\nv=\xff\xfe\n" << u"abc"_s << QByteArrayList{"v=\xff\xfe"};
    QTest::newRow("line without =") << good + "garbage\n" << u"abc"_s << QByteArrayList{"garbage"};
    QTest::newRow("value before any key")
        << "String=zzz\n" + good << u"abc"_s << QByteArrayList{"String=zzz"};
    QTest::newRow("unclosed key") << good + "[Software\\x\nv=1\n"
                                  << u"abc"_s << QByteArrayList{"[Software\\x", "v=1"};
    // The values under a key that can't be read are not taken for the key before it.
    QTest::newRow("unreadable key over the ID's own name")
        << good + "[Software\\Tarnwell\\I\xff]\nString=other\n"
        << u"abc"_s << QByteArrayList{"[Software\\Tarnwell\\I\xff]", "String=other"};
    QTest::newRow("unreadable line inside the ID's key")
        << "[Software\\Tarnwell\\ID]\nb\xc3\n" + QByteArray("String=abc\n") << u"abc"_s
        << QByteArrayList{"b\xc3"};
    QTest::newRow("binary junk before the ID")
        << QByteArray("\x00\x01\x02\x03 PK\x03\x04\n", 10) + good << u"abc"_s
        << QByteArrayList{QByteArray("\x00\x01\x02\x03 PK\x03\x04", 9)};
}

// One line that can't be read costs that line only: the identifier the catalogue knows the
// user by is read and kept, the line is written back unchanged, nothing goes aside.
void SettingsTest::unreadableLinesCostOnlyThemselves()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, id);
    QFETCH(QByteArrayList, kept);
    QDir().mkpath(dir_.filePath(u"cfg"_s));
    writeAll(file(), bytes);
    settings::SettingsStore store(file());
    QCOMPARE(store.regReadString(kId, u"String"_s), id);
    QCOMPARE(readAll(file()), bytes); // reading changes nothing

    QCOMPARE(startOnce(store), id);
    QCOMPARE(store.regReadString(kVer, u"String"_s), u"1.0"_s);
    QCOMPARE(store.regReadString(kId, u"String"_s), id);
    const QByteArray after = readAll(file());
    for (const QByteArray &line : kept)
        QVERIFY2(after.contains("\n" + line + "\n"), after.toPercentEncoding().constData());
    QCOMPARE(QDir(dir_.filePath(u"cfg"_s)).entryList({u"settings.conf.*"_s}, QDir::Files), QStringList());

    // And the next write keeps them again.
    store.regWriteString(kPath, u"string"_s, u"/elsewhere"_s);
    QCOMPARE(readAll(file()).count(kept.first()), after.count(kept.first()));
    QCOMPARE(settings::SettingsStore(file()).regReadString(kId, u"String"_s), id);
}

// The identifier is made anew only when none can be found: an ID line that can't be read is
// kept as it is, and the new ID is written beside it.
void SettingsTest::unreadableIdIsReplacedAndKept()
{
    QDir().mkpath(dir_.filePath(u"cfg"_s));
    writeAll(file(), "[Software\\Tarnwell\\ID]\nString=\xff\xff\n");
    settings::SettingsStore store(file());
    const QString id = startOnce(store);
    QVERIFY2(isFreshId(id), qPrintable(id));
    QCOMPARE(settings::SettingsStore(file()).regReadString(kId, u"String"_s), id);
    QVERIFY(readAll(file()).contains("\nString=\xff\xff\n"));
    QCOMPARE(startOnce(store), id);
}

// A file this user may not read is no damaged file: it is left alone, not renamed aside and
// not replaced, and its identifier is not replaced in it. Root reads any file, so as root
// the store runs in a child process that has given up root.
void SettingsTest::fileThatCannotBeReadIsLeftAlone()
{
    const QByteArray bytes = "[Software\\Tarnwell\\ID]\nString=abc\n";
    QDir().mkpath(dir_.filePath(u"cfg"_s));
    writeAll(file(), bytes);
    QVERIFY(QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(dir_.filePath(u"cfg"_s), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(file(), QFileDevice::Permissions())); // no one may read it

    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        settings::SettingsStore store(file());
        const QString read = store.regReadString(kId, u"String"_s);
        const QString id = startOnce(store);
        const QByteArray out = (read + u'\n' + id).toUtf8();
        (void)!::write(pipeFds[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray answer;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    const QList<QByteArray> lines = answer.split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QByteArray());                // nothing could be read
    QVERIFY(isFreshId(QString::fromUtf8(lines[1]))); // an identifier for this run only
    QCOMPARE(readAll(file()), bytes);
    QCOMPARE(QDir(dir_.filePath(u"cfg"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"settings.conf"_s});
}

// A write that can't be made whole (the disk fills up) never replaces the file.
void SettingsTest::shortWriteNeverReplacesTheFile()
{
    settings::SettingsStore store(file());
    store.regWriteString(kId, u"String"_s, u"abc"_s);
    const QByteArray before = readAll(file());
    QVERIFY(before.size() < 4096);

    // A file size limit makes every write past it fail, as a full disk does.
    struct rlimit old {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    store.regWriteString(kPath, u"string"_s, QString(8000, u'x'));
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(readAll(file()), before);
    QCOMPARE(QDir(dir_.filePath(u"cfg"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"settings.conf"_s});
    QCOMPARE(store.regReadString(kId, u"String"_s), u"abc"_s);
}

// 20,000 values, half in keys of their own, half in one key: every one is found and a write
// keeps them all. (Its time, which grew with the square of the values, is measured by
// bench/settings.)
void SettingsTest::largeFileIsReadWhole()
{
    QDir().mkpath(dir_.filePath(u"cfg"_s));
    QByteArray bytes;
    for (int key = 0; key < 10000; ++key)
        bytes += "[Software\\Many\\k" + QByteArray::number(key) + "]\nvalue=text " + QByteArray::number(key) +
                 "\n";
    bytes += "[Software\\One]\n";
    for (int v = 0; v < 10000; ++v)
        bytes += "value" + QByteArray::number(v) + "=text " + QByteArray::number(v) + "\n";
    bytes += "[Software\\Tarnwell\\ID]\nString=abc\n";
    writeAll(file(), bytes);
    settings::SettingsStore store(file());
    QCOMPARE(store.regReadString(kId, u"String"_s), u"abc"_s);
    QCOMPARE(store.regReadString(u"software\\many\\K9999"_s, u"VALUE"_s), u"text 9999"_s);
    QCOMPARE(store.regReadString(u"software\\ONE"_s, u"VALUE9999"_s), u"text 9999"_s);
    store.regWriteString(kVer, u"string"_s, u"1.0"_s);
    QCOMPARE(store.regReadString(kVer, u"String"_s), u"1.0"_s);
    QCOMPARE(settings::SettingsStore(file()).regReadString(u"Software\\Many\\k0"_s, u"value"_s), u"text 0"_s);
    QCOMPARE(settings::SettingsStore(file()).regReadString(u"Software\\One"_s, u"value0"_s), u"text 0"_s);
}

// A lock that is never freed (its holder hangs): the writes give up, write nothing and say
// why; the reads still work, and writes work again as soon as it is free. (What the wait
// costs, 10 s a write before, is measured by bench/settings.)
void SettingsTest::lockThatIsNeverFreedWritesNothing()
{
    settings::SettingsStore store(file());
    store.regWriteString(kId, u"String"_s, u"abc"_s);
    const QByteArray before = readAll(file());
    QLockFile holder(file() + u".lock"_s);
    QVERIFY(holder.tryLock(0)); // held by a live process: never stale

    const QString why = u"another program holds "_s + file() + u".lock"_s;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Software\\Tarnwell\\ver\\string not written: "_s + why));
    QVERIFY(!store.regWriteString(kVer, u"string"_s, u"1.0"_s));
    QCOMPARE(store.writeError(), why);
    QCOMPARE(store.regReadString(kId, u"String"_s), u"abc"_s);
    QCOMPARE(readAll(file()), before); // nothing written without the lock

    holder.unlock();
    QVERIFY(store.regWriteString(kVer, u"string"_s, u"1.0"_s)); // writes work again at once
    QVERIFY(store.writeError().isEmpty());
    QCOMPARE(store.regReadString(kVer, u"String"_s), u"1.0"_s);
}

void SettingsTest::lockWithoutALiveOwnerIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("lockFile");
    // A program killed between making its lock file and writing who it is leaves it empty.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no owner in it") << QByteArray("\n\n\n");
    // The lock file's own format: pid, program, host; that process has ended.
    QProcess gone;
    gone.start(u"sh"_s, {u"-c"_s, u"echo $$"_s});
    QVERIFY(gone.waitForFinished());
    QTest::newRow("its owner is gone") << (gone.readAllStandardOutput().trimmed() + "\ntst_settings\n" +
                                           QSysInfo::machineHostName().toUtf8() + "\n");
}

// A lock file whose holder is no longer running holds up no write of either program, not even
// for a moment: every write of a start goes through.
void SettingsTest::lockWithoutALiveOwnerIsTakenOver()
{
    QFETCH(QByteArray, lockFile);
    QDir().mkpath(dir_.filePath(u"cfg"_s));
    writeAll(file() + u".lock"_s, lockFile);
    settings::SettingsStore store(file());
    store.regWriteString(kId, u"String"_s, u"abc"_s);
    QCOMPARE(startOnce(store), u"abc"_s);
    settings::SettingsStore again(file());
    QCOMPARE(again.regReadString(kId, u"String"_s), u"abc"_s);
    QCOMPARE(again.regReadString(kVer, u"String"_s), u"1.0"_s);
    QCOMPARE(again.regReadString(kPath, u"String"_s), u"/opt/tarnwell"_s);
    QVERIFY(store.writeError().isEmpty());
    QVERIFY(!QFile::exists(file() + u".lock"_s));
}

void SettingsTest::twoProcessesWritingAtOnceLoseNothing()
{
    const int count = 40;
    settings::SettingsStore(file()).regWriteString(kVer, u"string"_s, u"1.0"_s);
    std::unique_ptr<QProcess> a(
        startChild({u"--write"_s, file(), u"Software\\Race\\a"_s, u"A"_s, QString::number(count)}));
    std::unique_ptr<QProcess> b(
        startChild({u"--write"_s, file(), u"Software\\Race\\b"_s, u"B"_s, QString::number(count)}));
    QVERIFY(a->waitForFinished(60000));
    QVERIFY(b->waitForFinished(60000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);

    settings::SettingsStore store(file());
    for (int i = 0; i < count; ++i) {
        QCOMPARE(store.regReadString(u"Software\\Race\\a"_s + QString::number(i), u"String"_s),
                 u"A"_s + QString::number(i));
        QCOMPARE(store.regReadString(u"Software\\Race\\b"_s + QString::number(i), u"String"_s),
                 u"B"_s + QString::number(i));
    }
    QCOMPARE(store.regReadString(kVer, u"String"_s), u"1.0"_s);
    QVERIFY(QDir(dir_.filePath(u"cfg"_s)).entryList({u"*damaged*"_s}).isEmpty());
}

void SettingsTest::appVersionIsMajorPointMinor()
{
    QCOMPARE(settings::appVersion(), u"1.0"_s);
}

void SettingsTest::freshIdentifiers()
{
    QCOMPARE(kAlphabet.size(), 62);
    QSet<QString> ids;
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = settings::newInstallId();
        QVERIFY2(isFreshId(id), qPrintable(id));
        ids.insert(id);
        for (QChar c : id)
            seen.insert(c);
    }
    QCOMPARE(ids.size(), 200);
    // 8000 draws reach every one of the 62 characters, the first and last included.
    QCOMPARE(seen.size(), 62);
}

void SettingsTest::startupSequence_data()
{
    QTest::addColumn<QString>("storedId");   // null: no ID stored
    QTest::addColumn<QString>("expectedId"); // null: a fresh one
    QTest::newRow("first start") << QString() << QString();
    QTest::newRow("five characters") << u"Ab3dE"_s << u"Ab3dE"_s;
    QTest::newRow("blanks and punctuation") << u" x y!.-"_s << u" x y!.-"_s;
    QTest::newRow("NUL inside") << u"abc"_s + QChar(u'\0') + u"def"_s << u"abc"_s;
    QTest::newRow("NUL first") << QChar(u'\0') + u"abc"_s << QString();
    QTest::newRow("empty") << u""_s << QString();
}

void SettingsTest::startupSequence()
{
    QFETCH(QString, storedId);
    QFETCH(QString, expectedId);
    settings::SettingsStore store(file());
    store.regWriteString(kVer, u"string"_s, u"1.1"_s); // as engine leaves it after a patch
    if (!storedId.isNull())
        store.regWriteString(kId, u"String"_s, storedId);

    const QString id = startOnce(store);
    if (expectedId.isNull())
        QVERIFY2(isFreshId(id), qPrintable(id));
    else
        QCOMPARE(id, expectedId);

    settings::SettingsStore again(file());
    QCOMPARE(again.regReadString(kVer, u"String"_s), u"1.0"_s);
    QCOMPARE(again.regReadString(kPath, u"String"_s), u"/opt/tarnwell"_s);
    QCOMPARE(again.regReadString(kId, u"String"_s),
             expectedId.isNull() ? id : storedId.section(QChar(0), 0, 0));

    // The next start reads the same identifier back.
    QCOMPARE(startOnce(again), id);
}

// Child modes: "--read FILE KEY NAME" prints the value; "--write FILE KEYPREFIX VALUEPREFIX N"
// writes N values KEYPREFIX<i> = VALUEPREFIX<i> (N == 1: KEYPREFIX itself, value VALUEPREFIX).
static int childMain(const QStringList &args)
{
    if (args.size() == 5 && args[1] == u"--read") {
        const QString value = settings::SettingsStore(args[2]).regReadString(args[3], args[4]);
        std::fputs(value.toUtf8().constData(), stdout);
        return 0;
    }
    if (args.size() == 6 && args[1] == u"--write") {
        settings::SettingsStore store(args[2]);
        const int n = args[5].toInt();
        if (n == 1) {
            store.regWriteString(args[3], u"string"_s, args[4]);
            return 0;
        }
        for (int i = 0; i < n; ++i)
            store.regWriteString(args[3] + QString::number(i), u"String"_s, args[4] + QString::number(i));
        return 0;
    }
    return 2;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && (args[1] == u"--read" || args[1] == u"--write"))
        return childMain(args);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}
