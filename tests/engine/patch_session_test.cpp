// The patcher's workflow without its window: a real settings file, real signed patches in a
// scratch installation, the apply run on the event loop.
#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/patch_session.h"

#include "scratch_installation.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell::patch::testing;
using tarnwell::core::PatchSession;
using tarnwell::settings::SettingsStore;
using tarnwell::patch::PatchErrorKind;
using Outcome = PatchSession::Outcome;

Q_DECLARE_METATYPE(PatchErrorKind)

namespace {

const QString kVer = QString::fromLatin1(tarnwell::settings::kVerKey);
const QString kPath = QString::fromLatin1(tarnwell::settings::kPathKey);

// Clears the immutable flag again however the test ends, so the scratch folder can go.
struct ImmutableGuard {
    fs::path path;
    ~ImmutableGuard() { SetImmutable(path, false); }
};

} // namespace

class PatchSessionTest : public QObject {
    Q_OBJECT

  private:
    std::optional<ScratchInstallation> install_;

    fs::path inst() const { return install_->inst(); }
    fs::path tools() const { return install_->tools(); }
    fs::path patch() const { return install_->patch(); }
    fs::path sig() const { return install_->sig(); }
    tarnwell::settings::SettingsStore &store() { return install_->store(); }

    std::unique_ptr<PatchSession> Session()
    {
        return std::make_unique<PatchSession>(tarnwell::Installation(Q(inst())), store(), TestPublicKeyHex());
    }

    // Presses "Next" and waits for the one announced end. NotPrepared, which no apply can
    // end with, stands for a broken contract: an apply that ended inside Apply() (the window
    // would not paint), no announcement, or one that differs from outcome().
    static Outcome ApplyAndWait(PatchSession &session)
    {
        QSignalSpy finished(&session, &PatchSession::finished);
        session.Apply();
        if (session.outcome() != Outcome::Applying || !finished.isEmpty()) {
            qWarning("the apply ended inside Apply()");
            return Outcome::NotPrepared;
        }
        if (!finished.wait(10000) || finished.size() != 1)
            return Outcome::NotPrepared;
        const auto announced = finished.at(0).at(0).value<Outcome>();
        return announced == session.outcome() ? announced : Outcome::NotPrepared;
    }

  private slots:
    void init() { install_.emplace(); }

    void cleanup() { install_.reset(); }

    void prepareEnds_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<bool>("withPatch");
        QTest::addColumn<int>("signature");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<PatchErrorKind>("kind");
        QTest::addColumn<QString>("message");

        const auto good = QByteArray::fromStdString(PatchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}}));
        const int ok = int(Signature::Good);
        const auto none = PatchErrorKind{};
        QTest::newRow("ver empty") << QString() << true << true << ok << good << Outcome::NotInstalled << none
                                   << QString();
        QTest::newRow("path empty") << u"1.0"_s << false << true << ok << good << Outcome::NotInstalled
                                    << none << QString();
        QTest::newRow("no patch") << u"1.0"_s << true << false << ok << good << Outcome::PatchNotFound
                                  << PatchErrorKind::Unreadable << u"No such file or directory"_s;
        QTest::newRow("no signature")
            << u"1.0"_s << true << true << int(Signature::Missing) << good << Outcome::PatchNotFound
            << PatchErrorKind::BadSignature << u"no signature beside the patch"_s;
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
            << QByteArray::fromStdString(PatchBytes("1.3", {{"\\tools", "x.txt", "2k", "ok"}}))
            << Outcome::PatchNotFound << PatchErrorKind::BadSize
            << u"entry 1: size text \"2k\" is not a number"_s;
        QTest::newRow("header cut short")
            << u"1.0"_s << true << true << ok << good.left(12) << Outcome::PatchNotFound
            << PatchErrorKind::Truncated << u"the patch ends before the length of the file name of entry 1"_s;
    }

    // Every way Prepare can end before the go-ahead: nothing changed, the patch kept.
    void prepareEnds()
    {
        QFETCH(QString, version);
        QFETCH(bool, withPath);
        QFETCH(bool, withPatch);
        QFETCH(int, signature);
        QFETCH(QByteArray, bytes);
        QFETCH(Outcome, outcome);
        QFETCH(PatchErrorKind, kind);
        QFETCH(QString, message);

        install_->Installed(version, withPath);
        if (withPatch)
            install_->Publish(bytes.toStdString(), Signature(signature));
        const auto before = Snapshot(inst());

        auto session = Session();
        QCOMPARE(session->Prepare(), outcome);
        QCOMPARE(session->outcome(), outcome);
        if (outcome == Outcome::NotInstalled) {
            QVERIFY(!session->failure());
        } else {
            QVERIFY(session->failure());
            QCOMPARE(session->failure()->kind, kind);
            QVERIFY2(QString::fromStdString(session->failure()->message).endsWith(message),
                     session->failure()->message.c_str());
        }
        session->Apply(); // nothing to apply after an end
        QCOMPARE(session->outcome(), outcome);
        QCOMPARE(store().RegReadString(kVer, u"String"_s), version);
        QVERIFY(Snapshot(inst()) == before);
    }

    void alreadyPatchedRemovesThePatch()
    {
        install_->Installed(u"1.3"_s);
        // Only the version is read for this answer: a broken rest does not matter.
        std::string bytes = PatchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}});
        bytes[4] = 9;
        install_->Publish(bytes);
        const auto before = Snapshot(inst() / "help");

        auto session = Session();
        QCOMPARE(session->Prepare(), Outcome::AlreadyPatched);
        QCOMPARE(session->patchVersion(), u"1.3"_s);
        QVERIFY(!session->failure());
        QVERIFY(!fs::exists(patch()));
        QVERIFY(!fs::exists(sig()));
        QVERIFY(!fs::exists(tools() / "x.txt"));
        QVERIFY(Snapshot(inst() / "help") == before);
        QCOMPARE(store().RegReadString(kVer, u"String"_s), u"1.3"_s);
    }

    void olderPatchIsRefused_data()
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
    void olderPatchIsRefused()
    {
        QFETCH(QString, installed);
        QFETCH(QByteArray, patchVersion);
        QFETCH(Outcome, expected);
        QFETCH(QString, shown);
        install_->Installed(installed);
        install_->Publish(
            PatchBytes(patchVersion.toStdString(), {{"Tarnwell", "Tarnwell", "", "older program"},
                                                    {"\\tools", "engine", "", "older engine"}}));
        const auto before = Snapshot(inst() / "help");
        const QByteArray settingsBefore = QByteArray::fromStdString(ReadFile(install_->settingsFile()));

        auto session = Session();
        const Outcome outcome = session->Prepare();
        QVERIFY2(outcome != Outcome::Ready, "the older patch was offered for applying");
        QCOMPARE(outcome, expected);
        QCOMPARE(session->patchVersion(), shown);
        QCOMPARE(session->installedVersion(), installed);
        session->Apply(); // nothing to apply
        QCOMPARE(session->outcome(), outcome);
        QCOMPARE(ReadFile(inst() / "Tarnwell"), std::string("old program"));
        QCOMPARE(ReadFile(tools() / "engine"), std::string("old engine"));
        QVERIFY(Snapshot(inst() / "help") == before);
        QCOMPARE(QByteArray::fromStdString(ReadFile(install_->settingsFile())), settingsBefore);
        QVERIFY(!fs::exists(patch()));
        QVERIFY(!fs::exists(sig()));
    }

    // "1.0" and "1.00" are one version: the patch is taken as applied already.
    void sameVersionInAnotherFormIsAlreadyPatched()
    {
        install_->Installed(u"1.0"_s);
        install_->Publish(PatchBytes("1.00", {{"Tarnwell", "Tarnwell", "", "new program"}}));
        auto session = Session();
        QCOMPARE(session->Prepare(), Outcome::AlreadyPatched);
        QCOMPARE(ReadFile(inst() / "Tarnwell"), std::string("old program"));
        QCOMPARE(store().RegReadString(kVer, u"String"_s), u"1.0"_s);
        QVERIFY(!fs::exists(patch()));
        QVERIFY(!fs::exists(sig()));
    }

    void appliesOnTheEventLoop()
    {
        install_->Installed(u"1.0"_s);
        install_->Publish(PatchBytes("1.10", {{"Tarnwell", "Tarnwell", "", "new program"},
                                              {"\\tools", "engine", "", "new engine"},
                                              {"C:\\Tarnwell\\help", "web.htm", "", "new help"}}));
        auto session = Session();
        QCOMPARE(session->Prepare(), Outcome::Ready);
        QCOMPARE(session->patchVersion(), u"1.10"_s);
        // Ready waits for the go-ahead: nothing written yet.
        QCOMPARE(ReadFile(inst() / "Tarnwell"), std::string("old program"));

        QCOMPARE(ApplyAndWait(*session), Outcome::Applied);
        QVERIFY(!session->failure());
        QCOMPARE(ReadFile(inst() / "Tarnwell"), std::string("new program"));
        QCOMPARE(ReadFile(tools() / "engine"), std::string("new engine"));
        QCOMPARE(ReadFile(inst() / "help" / "web.htm"), std::string("new help"));
        QCOMPARE(store().RegReadString(kVer, u"String"_s), u"1.10"_s);
        QVERIFY(!fs::exists(patch()));
        QVERIFY(!fs::exists(sig()));

        session->Apply(); // a second go-ahead does nothing
        QCOMPARE(session->outcome(), Outcome::Applied);
    }

    void refusedPatchChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PatchErrorKind>("kind");
        QTest::newRow("traversal in the second entry")
            << QByteArray::fromStdString(PatchBytes(
                   "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\tools", "..", "", "evil"}}))
            << PatchErrorKind::UnsafeName;
        QTest::newRow("second entry's folder missing")
            << QByteArray::fromStdString(PatchBytes(
                   "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\gone", "x", "", "data"}}))
            << PatchErrorKind::MissingFolder;
        QTest::newRow("negative size")
            << QByteArray::fromStdString(PatchBytes(
                   "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\tools", "x", "-4", ""}}))
            << PatchErrorKind::NegativeSize;
        QTest::newRow("contents shorter than the sizes")
            << QByteArray::fromStdString(PatchBytes("1.3", {{"Tarnwell", "Tarnwell", "40", "new program"}}))
            << PatchErrorKind::ContentTruncated;
    }

    void refusedPatchChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(PatchErrorKind, kind);
        install_->Installed(u"1.0"_s);
        install_->Publish(bytes.toStdString());
        const auto before = Snapshot(inst());

        auto session = Session();
        QCOMPARE(session->Prepare(), Outcome::Ready);
        QCOMPARE(ApplyAndWait(*session), Outcome::NotApplied);
        QVERIFY(session->failure());
        QCOMPARE(session->failure()->kind, kind);
        QCOMPARE(store().RegReadString(kVer, u"String"_s), u"1.0"_s);
        QVERIFY(Snapshot(inst()) == before); // patch and signature included: both kept
    }

    // The store never reports a failed write; the session reads the version back, and a
    // version that did not stick puts the old files back.
    void versionTheStoreCannotKeepRestoresTheFiles()
    {
        install_->Installed(u"1.0"_s);
        install_->Publish(PatchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}}));
        const auto before = Snapshot(inst());
        ImmutableGuard guard{install_->settingsFile()};
        if (!SetImmutable(install_->settingsFile(), true))
            QSKIP("the file system cannot make the settings file immutable");

        auto session = Session();
        QCOMPARE(session->Prepare(), Outcome::Ready);
        QCOMPARE(ApplyAndWait(*session), Outcome::NotApplied);
        QVERIFY(session->failure());
        QCOMPARE(session->failure()->kind, PatchErrorKind::RecordFailed);
        QCOMPARE(store().RegReadString(kVer, u"String"_s), u"1.0"_s);
        QVERIFY(Snapshot(inst()) == before);
    }
};

QTEST_GUILESS_MAIN(PatchSessionTest)
#include "patch_session_test.moc"
