// The patcher's workflow without its window: a real settings file, real signed patches in a
// scratch installation, the apply run on the event loop.
#include "patch_session_test.h"

#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/patch_session.h"
#include "patch/patch_journal.h"

#include "scratch_installation.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell::patch::testing;
using tarnwell::core::PatchSession;
using tarnwell::patch::PatchErrorKind;
using tarnwell::settings::SettingsStore;
using Outcome = PatchSession::Outcome;

Q_DECLARE_METATYPE(PatchErrorKind)

namespace {

const QString kVer = QString::fromLatin1(tarnwell::settings::kVerKey);
const QString kPath = QString::fromLatin1(tarnwell::settings::kPathKey);

// Clears the immutable flag again however the test ends, so the scratch folder can go.
struct ImmutableGuard {
    fs::path path;
    ~ImmutableGuard() { setImmutable(path, false); }
};

} // namespace

std::unique_ptr<PatchSession> PatchSessionTest::makeSession()
{
    return std::make_unique<PatchSession>(tarnwell::Installation(q(inst())), store(), testPublicKeyHex());
}

// Presses "Next" and waits for the one announced end. NotPrepared, which no apply can
// end with, stands for a broken contract: an apply that ended inside Apply() (the window
// would not paint), no announcement, or one that differs from outcome().
Outcome PatchSessionTest::applyAndWait(PatchSession &session)
{
    QSignalSpy finished(&session, &PatchSession::finished);
    session.apply();
    if (session.outcome() != Outcome::Applying || !finished.isEmpty()) {
        qWarning("the apply ended inside Apply()");
        return Outcome::NotPrepared;
    }
    if (!finished.wait(10000) || finished.size() != 1)
        return Outcome::NotPrepared;
    const auto announced = finished.at(0).at(0).value<Outcome>();
    return announced == session.outcome() ? announced : Outcome::NotPrepared;
}

void PatchSessionTest::prepareEnds_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<bool>("withPatch");
    QTest::addColumn<int>("signature");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<PatchErrorKind>("kind");
    QTest::addColumn<QString>("message");

    const auto good = QByteArray::fromStdString(patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}}));
    const int ok = int(Signature::Good);
    const auto none = PatchErrorKind{};
    QTest::newRow("ver empty") << QString() << true << true << ok << good << Outcome::NotInstalled << none
                               << QString();
    QTest::newRow("path empty") << u"1.0"_s << false << true << ok << good << Outcome::NotInstalled << none
                                << QString();
    QTest::newRow("no patch") << u"1.0"_s << true << false << ok << good << Outcome::PatchNotFound
                              << PatchErrorKind::Unreadable << u"No such file or directory"_s;
    QTest::newRow("no signature") << u"1.0"_s << true << true << int(Signature::Missing) << good
                                  << Outcome::PatchNotFound << PatchErrorKind::BadSignature
                                  << u"no signature beside the patch"_s;
    QTest::newRow("signed with another key")
        << u"1.0"_s << true << true << int(Signature::OtherKey) << good << Outcome::PatchNotFound
        << PatchErrorKind::BadSignature << u"the signature does not match the patch"_s;
    // The version of an unsigned patch is not even read: it is not taken as "already patched"
    // and not deleted.
    QTest::newRow("unsigned patch of the installed version")
        << u"1.3"_s << true << true << int(Signature::Missing) << good << Outcome::PatchNotFound
        << PatchErrorKind::BadSignature << u"no signature beside the patch"_s;
    QTest::newRow("size text no number")
        << u"1.0"_s << true << true << ok
        << QByteArray::fromStdString(patchBytes("1.3", {{"\\tools", "x.txt", "2k", "ok"}}))
        << Outcome::PatchNotFound << PatchErrorKind::BadSize
        << u"entry 1: size text \"2k\" is not a number"_s;
    QTest::newRow("header cut short")
        << u"1.0"_s << true << true << ok << good.left(12) << Outcome::PatchNotFound
        << PatchErrorKind::Truncated << u"the patch ends before the length of the file name of entry 1"_s;
}

// Every way Prepare can end before the go-ahead: nothing changed, the patch kept.
void PatchSessionTest::prepareEnds()
{
    QFETCH(QString, version);
    QFETCH(bool, withPath);
    QFETCH(bool, withPatch);
    QFETCH(int, signature);
    QFETCH(QByteArray, bytes);
    QFETCH(Outcome, outcome);
    QFETCH(PatchErrorKind, kind);
    QFETCH(QString, message);

    install_->installed(version, withPath);
    if (withPatch)
        install_->publish(bytes.toStdString(), Signature(signature));
    const auto before = snapshot(inst());

    auto session = makeSession();
    QCOMPARE(session->prepare(), outcome);
    QCOMPARE(session->outcome(), outcome);
    if (outcome == Outcome::NotInstalled) {
        QVERIFY(!session->failure());
    } else {
        QVERIFY(session->failure());
        QCOMPARE(session->failure()->kind, kind);
        QVERIFY2(QString::fromStdString(session->failure()->message).endsWith(message),
                 session->failure()->message.c_str());
    }
    session->apply(); // nothing to apply after an end
    QCOMPARE(session->outcome(), outcome);
    QCOMPARE(store().regReadString(kVer, u"String"_s), version);
    QVERIFY(snapshot(inst()) == before);
}

void PatchSessionTest::alreadyPatchedRemovesThePatch()
{
    install_->installed(u"1.3"_s);
    // Only the version is read for this answer: a broken rest does not matter.
    std::string bytes = patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}});
    bytes[4] = 9;
    install_->publish(bytes);
    const auto before = snapshot(inst() / "help");

    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::AlreadyPatched);
    QCOMPARE(session->patchVersion(), u"1.3"_s);
    QVERIFY(!session->failure());
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(!fs::exists(tools() / "x.txt"));
    QVERIFY(snapshot(inst() / "help") == before);
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.3"_s);
}

void PatchSessionTest::olderPatchIsRefused_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QByteArray>("patchVersion");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QString>("shown"); // the patch's version as the window shows it
    QTest::newRow("0.9 over 1.0") << u"1.0"_s << "0.9"_ba << Outcome::Older << u"0.9"_s;
    QTest::newRow("1.9 over 1.10") << u"1.10"_s << "1.9"_ba << Outcome::Older << u"1.9"_s;
    QTest::newRow("1.0 over 1.0.1") << u"1.0.1"_s << "1.0"_ba << Outcome::Older << u"1.0"_s;
    // Windows-1252 on the wire: "2.0 bèta".
    QTest::newRow("no dotted number")
        << u"1.0"_s << "2.0 b\xE8ta"_ba << Outcome::Unordered << u"2.0 b\u00E8ta"_s;
}

// An old patch, validly signed as it is, never moves the installation back (issue 11, item 2):
// the installation and the settings stay as they were, the patch and its signature go.
void PatchSessionTest::olderPatchIsRefused()
{
    QFETCH(QString, installed);
    QFETCH(QByteArray, patchVersion);
    QFETCH(Outcome, expected);
    QFETCH(QString, shown);
    install_->installed(installed);
    install_->publish(patchBytes(patchVersion.toStdString(), {{"Tarnwell", "Tarnwell", "", "older program"},
                                                              {"\\tools", "engine", "", "older engine"}}));
    const auto before = snapshot(inst() / "help");
    const QByteArray settingsBefore = QByteArray::fromStdString(readFile(install_->settingsFile()));

    auto session = makeSession();
    const Outcome outcome = session->prepare();
    QVERIFY2(outcome != Outcome::Ready, "the older patch was offered for applying");
    QCOMPARE(outcome, expected);
    QCOMPARE(session->patchVersion(), shown);
    QCOMPARE(session->installedVersion(), installed);
    session->apply(); // nothing to apply
    QCOMPARE(session->outcome(), outcome);
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("old program"));
    QCOMPARE(readFile(tools() / "engine"), std::string("old engine"));
    QVERIFY(snapshot(inst() / "help") == before);
    QCOMPARE(QByteArray::fromStdString(readFile(install_->settingsFile())), settingsBefore);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
}

// "1.0" and "1.00" are one version: the patch is taken as applied already.
void PatchSessionTest::sameVersionInAnotherFormIsAlreadyPatched()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes("1.00", {{"Tarnwell", "Tarnwell", "", "new program"}}));
    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::AlreadyPatched);
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("old program"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.0"_s);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
}

void PatchSessionTest::appliesOnTheEventLoop()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes("1.10", {{"Tarnwell", "Tarnwell", "", "new program"},
                                          {"\\tools", "engine", "", "new engine"},
                                          {"C:\\Tarnwell\\help", "web.htm", "", "new help"}}));
    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::Ready);
    QCOMPARE(session->patchVersion(), u"1.10"_s);
    // Ready waits for the go-ahead: nothing written yet.
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("old program"));

    QCOMPARE(applyAndWait(*session), Outcome::Applied);
    QVERIFY(!session->failure());
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("new program"));
    QCOMPARE(readFile(tools() / "engine"), std::string("new engine"));
    QCOMPARE(readFile(inst() / "help" / "web.htm"), std::string("new help"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.10"_s);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));

    session->apply(); // a second go-ahead does nothing
    QCOMPARE(session->outcome(), Outcome::Applied);
}

void PatchSessionTest::patchThatCannotBeAppliedIsRefusedBeforeNext_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PatchErrorKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("traversal in the second entry")
        << QByteArray::fromStdString(patchBytes(
               "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\tools", "..", "", "evil"}}))
        << PatchErrorKind::UnsafeName << u"entry 2: file name \"..\" is not a plain name"_s;
    QTest::newRow("second entry's folder missing")
        << QByteArray::fromStdString(
               patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\gone", "x", "", "data"}}))
        << PatchErrorKind::MissingFolder << u"entry 2: folder \"%1/gone\" does not exist"_s;
    QTest::newRow("second entry's folder a link out of the installation")
        << QByteArray::fromStdString(patchBytes(
               "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\linked", "x", "", "data"}}))
        << PatchErrorKind::UnsafeLink
        << u"entry 2: folder \"%1/linked\" is a link to \"%1/../outside\", out of the installation"_s;
    QTest::newRow("negative size") << QByteArray::fromStdString(
                                          patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"},
                                                             {"\\tools", "x", "-4", ""}}))
                                   << PatchErrorKind::NegativeSize << u"entry 2: size -4 is negative"_s;
    QTest::newRow("contents shorter than the sizes")
        << QByteArray::fromStdString(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "40", "new program"}}))
        << PatchErrorKind::ContentTruncated << u"entry 1: content ends past the end of the patch"_s;
}

// Refused as soon as it is read, and removed as an older patch is, so it is not offered
// again; nothing else changes.
void PatchSessionTest::patchThatCannotBeAppliedIsRefusedBeforeNext()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PatchErrorKind, kind);
    QFETCH(QString, message);
    const fs::path outside = inst() / ".." / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, inst() / "linked");
    install_->installed(u"1.0"_s);
    install_->publish(bytes.toStdString());
    auto before = snapshot(inst());
    before.erase("tools/Tarnwell.upd");
    before.erase("tools/Tarnwell.upd.sig");

    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::Refused);
    QVERIFY(session->failure());
    QCOMPARE(session->failure()->kind, kind);
    QCOMPARE(QString::fromStdString(session->failure()->message),
             message.contains(u"%1"_s) ? message.arg(q(inst())) : message);
    QCOMPARE(session->patchVersion(), u"1.3"_s);
    session->apply(); // nothing to apply
    QCOMPARE(session->outcome(), Outcome::Refused);
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.0"_s);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(snapshot(inst()) == before);
    QVERIFY(fs::is_empty(outside));
}

// The installation changes while the window waits for Next: the apply checks again, refuses
// and removes the patch, and writes nothing.
void PatchSessionTest::installationThatChangedSinceIsRefusedAtNext()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes(
        "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\help", "web.htm", "", "new help"}}));
    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::Ready);
    fs::remove_all(inst() / "help");
    auto before = snapshot(inst());
    before.erase("tools/Tarnwell.upd");
    before.erase("tools/Tarnwell.upd.sig");

    QCOMPARE(applyAndWait(*session), Outcome::Refused);
    QCOMPARE(session->failure()->kind, PatchErrorKind::MissingFolder);
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.0"_s);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(snapshot(inst()) == before);
}

// A kill can leave the settings store's lock file behind, empty: the version is recorded
// at once all the same, and the apply is not rolled back for it.
void PatchSessionTest::lockLeftByAKillDoesNotHoldUpTheApply()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}}));
    writeFile(install_->settingsFile().string() + ".lock", "");
    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::Ready);
    QCOMPARE(applyAndWait(*session), Outcome::Applied);
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("new program"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.3"_s);
}

// A journal that can't be read is set aside; the update waiting behind it goes on.
void PatchSessionTest::damagedJournalIsSetAsideAndTheUpdateGoesOn()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}}));
    const fs::path journal = tarnwell::patch::journalPathIn(tools());
    writeFile(journal, "tarnwell-apply-journal 1\nmode commit\n");

    auto session = makeSession();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"an interrupted update could not be repaired: the journal .* "
                                            u"is damaged; it is kept as .*\\.damaged.*"_s));
    QCOMPARE(session->prepare(), Outcome::Ready);
    QCOMPARE(applyAndWait(*session), Outcome::Applied);
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("new program"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.3"_s);
    QCOMPARE(readFile(journal.string() + ".damaged"), std::string("tarnwell-apply-journal 1\nmode commit\n"));
    QVERIFY(!fs::exists(journal));
}

// The store never reports a failed write; the session reads the version back, and a
// version that did not stick puts the old files back.
void PatchSessionTest::versionTheStoreCannotKeepRestoresTheFiles()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}}));
    const auto before = snapshot(inst());
    ImmutableGuard guard{install_->settingsFile()};
    if (!setImmutable(install_->settingsFile(), true))
        QSKIP("the file system cannot make the settings file immutable");

    auto session = makeSession();
    QCOMPARE(session->prepare(), Outcome::Ready);
    QCOMPARE(applyAndWait(*session), Outcome::NotApplied);
    QVERIFY(session->failure());
    QCOMPARE(session->failure()->kind, PatchErrorKind::RecordFailed);
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.0"_s);
    QVERIFY(snapshot(inst()) == before);
}

QTEST_GUILESS_MAIN(PatchSessionTest)
