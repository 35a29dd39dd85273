// An apply ended by SIGKILL at every moment it has (each staged file, each rename, the journal,
// the record, each cleanup step) and at random moments, in a real process (apply_victim runs the
// patcher's own workflow); then the next start of engine. After it, the targets are wholly old
// or wholly new as a set, the recorded version is the one of the files, and nothing the apply
// wrote is left behind. Prints the table of moments tried and states found.
#include "apply_kill_test.h"

#include "common/settings/settings_store.h"

#include "patch_fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <map>
#include <optional>
#include <random>
#include <sys/wait.h>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell::patch::testing;
using tarnwell::settings::SettingsStore;

namespace {

QString q(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

constexpr int kExisting = 47; // f0 ... f46 in the installation folder
const QString kVer = QString::fromLatin1(tarnwell::settings::kVerKey);

} // namespace

struct State {
    int newFiles = 0;
    int oldFiles = 0;
    QString version;
    QStringList leftovers; // files of the apply's own, and a lone signature
    bool patchThere = false;
    bool signatureThere = false;

    bool allNew() const { return oldFiles == 0; }
    bool allOld() const { return newFiles == 0; }
    QString describe() const
    {
        QString s = allNew()   ? u"all new"_s
                    : allOld() ? u"all old"_s
                               : u"MIXED %1 new / %2 old"_s.arg(newFiles).arg(oldFiles);
        s += u", ver "_s + version;
        s += patchThere ? (signatureThere ? u", patch+sig kept"_s : u", patch without sig"_s)
                        : (signatureThere ? u", lone sig"_s : u", patch gone"_s);
        if (!leftovers.isEmpty())
            s += u", %1 leftovers"_s.arg(leftovers.size());
        return s;
    }
};

std::vector<RawEntry> ApplyKillTest::entries(bool fresh)
{
    std::vector<RawEntry> e;
    for (int i = 0; i < kExisting; ++i) {
        std::string content = (fresh ? "new " : "old ") + std::to_string(i) + "\n";
        if (fresh)
            content += std::string(256 * 1024, char('a' + i % 26)); // a large apply: 12 MiB
        e.push_back({"Tarnwell", "f" + std::to_string(i), "", content});
    }
    e.push_back({"\\help", "web.htm", "", fresh ? "new help" : "old help"});
    e.push_back({"\\tools", "engine", "", fresh ? "new engine" : "old engine"});
    e.push_back({"\\tools", "added.txt", "", "new file"}); // no old one
    return e;
}

// A fresh installation at 1.0 with the signed patch to 1.1 waiting in tools/.
void ApplyKillTest::install()
{
    fs::remove_all(inst());
    fs::remove(settings());
    fs::create_directories(tools());
    fs::create_directories(inst() / "help");
    for (const RawEntry &e : entries(false)) {
        if (e.fileName == "added.txt")
            continue;
        const fs::path folder = e.folderText == "Tarnwell" ? inst() : inst() / e.folderText.substr(1);
        writeFile(folder / e.fileName, e.content);
    }
    writeFile(tools() / "Tarnwell.upd", patchBytes_);
    writeFile(tools() / "Tarnwell.upd.sig", signature_);
    tarnwell::settings::SettingsStore store(q(settings()));
    store.regWriteString(kVer, u"string"_s, u"1.0"_s);
    store.regWriteString(QString::fromLatin1(tarnwell::settings::kPathKey), u"string"_s, q(inst()));
}

State ApplyKillTest::look() const
{
    State s;
    for (const RawEntry &e : entries(true)) {
        const fs::path folder = e.folderText == "Tarnwell" ? inst() : inst() / e.folderText.substr(1);
        const fs::path p = folder / e.fileName;
        const bool isNew = fs::exists(p) && readFile(p).starts_with(e.content.substr(0, 8));
        (isNew ? s.newFiles : s.oldFiles) += 1;
    }
    s.version = tarnwell::settings::SettingsStore(q(settings())).regReadString(kVer, u"String"_s);
    for (const auto &entry : fs::recursive_directory_iterator(inst()))
        if (entry.path().filename().string().starts_with(".tarnwell-"))
            s.leftovers << q(entry.path().filename());
    s.patchThere = fs::exists(tools() / "Tarnwell.upd");
    s.signatureThere = fs::exists(tools() / "Tarnwell.upd.sig");
    if (s.signatureThere && !s.patchThere)
        s.leftovers << u"Tarnwell.upd.sig"_s;
    return s;
}

QProcess *ApplyKillTest::startVictim(const QStringList &args, const QProcessEnvironment &env)
{
    auto *p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProgram(QStringLiteral(TARNWELL_APPLY_VICTIM));
    p->setArguments(args);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

QStringList ApplyKillTest::applyArgs(const QString &phase, int index) const
{
    return {u"apply"_s,    q(inst()),
            q(settings()), QString::fromStdString(testPublicKeyHex()),
            phase,         QString::number(index)};
}

// The next start of engine, then the checks; `moment` names the row of the table.
void ApplyKillTest::nextStartAndCheck(const QString &moment, const State &atKill)
{
    std::unique_ptr<QProcess> start(
        startVictim({u"start"_s, q(inst()), q(settings()), QString::fromStdString(testPublicKeyHex())}));
    QVERIFY(start->waitForFinished(30000));
    QCOMPARE(start->exitCode(), 0);
    const QString outcome = QString::fromLatin1(start->readAllStandardOutput()).trimmed();
    const State after = look();
    table_[moment + u" | at kill: "_s + atKill.describe() + u" | after the next start: "_s +
           after.describe() + u" ("_s + outcome + u")"_s] += 1;

    QVERIFY2(after.allNew() || after.allOld(), qPrintable(moment + u": "_s + after.describe()));
    QCOMPARE(after.version, after.allNew() ? u"1.1"_s : u"1.0"_s);
    QVERIFY2(after.leftovers.isEmpty(), qPrintable(moment + u": "_s + after.leftovers.join(u' ')));
    // A finished apply took its patch with it; an undone one leaves it whole, for a retry.
    QCOMPARE(after.patchThere, after.allOld());
    QCOMPARE(after.signatureThere, after.allOld());
    QCOMPARE(outcome, after.allNew()
                          ? (atKill.allNew() && atKill.version == u"1.1"_s && atKill.leftovers.isEmpty()
                                 ? outcome // nothing was left to do
                                 : u"Recovered"_s)
                          : u"Ready"_s);
}

void ApplyKillTest::initTestCase()
{
    scratch_.emplace();
    patchBytes_ = patchBytes("1.1", entries(true));
    signature_ = sign(patchBytes_, testSecretKey());
}

void ApplyKillTest::cleanupTestCase()
{
    for (const auto &[row, count] : table_)
        qInfo("%3d x %s", count, qPrintable(row));
}

void ApplyKillTest::killAtEveryMoment_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("index");
    const int entries = kExisting + 3;
    QTest::newRow("journal 0") << u"journal"_s << 0;
    for (int i = 0; i < entries; ++i)
        QTest::newRow(qPrintable(u"stage %1"_s.arg(i))) << u"stage"_s << i;
    QTest::newRow("journal 1") << u"journal"_s << 1;
    for (int i = 0; i < entries; ++i)
        QTest::newRow(qPrintable(u"rename %1"_s.arg(i))) << u"commit"_s << i;
    QTest::newRow("record") << u"record"_s << 0;
    for (int i = 0; i < 4; ++i)
        QTest::newRow(qPrintable(u"cleanup %1"_s.arg(i))) << u"cleanup"_s << i;
}

void ApplyKillTest::killAtEveryMoment()
{
    QFETCH(QString, phase);
    QFETCH(int, index);
    install();
    std::unique_ptr<QProcess> victim(startVictim(applyArgs(phase, index)));
    QVERIFY(victim->waitForFinished(60000));
    QCOMPARE(victim->exitStatus(), QProcess::CrashExit); // ended there, by the kill
    const State atKill = look();
    nextStartAndCheck(QString::fromLatin1(QTest::currentDataTag()), atKill);
}

void ApplyKillTest::killAtRandomMoments_data()
{
    QTest::addColumn<int>("pauseUs");
    QTest::newRow("as fast as it goes") << 0;
    QTest::newRow("renames slowed down") << 2000;
}

void ApplyKillTest::killAtRandomMoments()
{
    QFETCH(int, pauseUs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TARNWELL_TEST_RENAME_PAUSE_US"_s, QString::number(pauseUs));
    // How long a whole run takes, start to end, so the kills spread over all of it.
    install();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> whole(startVictim(applyArgs(u"-"_s, 0), env));
    QVERIFY(whole->waitForFinished(60000));
    QCOMPARE(whole->exitCode(), 0);
    const qint64 span = clock.nsecsElapsed() / 1000;

    std::mt19937 random(20260101 + pauseUs);
    for (int trial = 0; trial < 30; ++trial) {
        install();
        const int delayUs = std::uniform_int_distribution<int>(0, int(span))(random);
        std::unique_ptr<QProcess> victim(startVictim(applyArgs(u"-"_s, 0), env));
        QVERIFY(victim->waitForStarted(10000));
        ::usleep(useconds_t(delayUs));
        ::kill(pid_t(victim->processId()), SIGKILL);
        QVERIFY(victim->waitForFinished(60000));
        const State atKill = look();
        const QString moment = u"random, %1"_s.arg(QString::fromLatin1(QTest::currentDataTag()));
        nextStartAndCheck(moment, atKill);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_GUILESS_MAIN(ApplyKillTest)
